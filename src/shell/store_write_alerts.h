#pragma once

#include "store/defaults.h"

#include <QString>

namespace ui {
class View;
}

// What the user is told when the preferences store cannot keep changes on
// disk: once per episode of each kind of problem, in an alert over the
// window in front that blocks no window, saying why in the program's words
// (the database's words go to the log), what becomes of the changes made
// now (written once the disk takes them, or kept until the program ends),
// and that what was saved before is untouched. The program hands this to
// Defaults::setWriteProblemHandler.
// One box at a time for each kind of problem: a newer one (this, or a
// session's "not saved yet") takes the place of the one shown. A problem
// that holds for the rest of the run (a read-only folder, a failed write)
// closes the boxes that promise a save once a lock or a full disk passes,
// and its box does not call itself temporary.
void showStoreWriteProblem(Defaults::WriteProblem problem, const QString& detail);

// The store wrote everything it held back: the boxes that say it cannot
// save are taken away (the news that a session was saved after all stays).
// The program hands this to Defaults::setWriteProblemHandler with the above.
void closeStoreWriteProblems();

// A live session stopped whose sentences did not reach the saved history:
// the user is told so in an alert over `page`'s window, and where the
// session's recording stays (`recordingPath`, empty when it has none).
void showSessionNotSaved(ui::View* page, const QString& recordingPath);

// A live session stopped whose entry `fileName` in the saved list
// `listName` is not on disk: when the store keeps it to write once the disk
// takes it (another program's lock, a full disk), the user is told it waits
// to be saved, and told again once it is; when the disk refuses it for this
// run, showSessionNotSaved. Nothing when it is on disk.
void showSessionSaveState(ui::View* page, const QString& recordingPath, const QString& listName,
                          const QString& fileName);
