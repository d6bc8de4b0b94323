#pragma once

#include "api/defaults.h"

#include <QString>

namespace ui {
class View;
}

// What the user is told when the preferences store cannot keep changes on
// disk: once per kind of problem, in an alert over the window in front,
// saying that changes made now last until the program ends, why, and that
// what was saved before is untouched. The program hands this to
// Defaults::setWriteProblemHandler.
void showStoreWriteProblem(Defaults::WriteProblem problem, const QString& detail);

// A live session stopped whose sentences did not reach the saved history:
// the user is told so in an alert over `page`'s window, and where the
// session's recording stays (`recordingPath`, empty when it has none).
void showSessionNotSaved(ui::View* page, const QString& recordingPath);
