#pragma once

#include <QString>
#include <functional>

class QObject;

#include "history/saved_session_list.h"
#include "history/vt_history_list_model.h"

class RecordingTool;

// What the history pages share about the rows they list and delete.
namespace session_rows {

// Whether a stored session is the one a row showed. A session is known by
// its recording's name, which never changes while it runs (its `timeStr`
// does, each time the running session writes); a session without a name is
// known by name and `timeStr` together.
bool isSameSession(const VtHistoryListModel& stored, const VtHistoryListModel& shown);

// Said instead of deleting a session that is still running.
QString stillRunningMessage();

// The saved session a row showed, sentences and all, read now. When the
// list was written whole since it was listed, the session is looked for
// again among the list's rows (isSameSession).
SavedSessionList::SessionRead readSaved(const SavedSessionRow& row, VtHistoryListModel& session);
// Removes the saved session a row showed, that session's element alone
// (SavedSessionList::removeSessionLater), on the preferences store's thread;
// `done` has the outcome on the main thread's event loop, unless `receiver`
// is gone by then. A session without a recording name in a list written
// whole since it was listed is looked for again among the list's rows
// (isSameSession).
void removeSavedLater(const SavedSessionRow& row, QObject* receiver,
                      std::function<void(SavedSessionList::SessionRemoval)> done);
// Said when a delete did not reach the disk: the session stays.
QString deleteFailedMessage();

// Said when a row's session cannot be opened: its stored text is damaged,
// or it is no longer stored (the list is listed again then).
QString damagedMessage();
QString goneMessage();

// Recordings of the signed-in account that were cut short (the program
// crashed or was killed) and that no stored session names are added to the
// account's saved list, titled unfinishedTitle(), so that they show in the
// history instead of lying unseen in the documents folder. `inStore` tells
// whether the database holds a session of the signed-in account with that
// recording name; it is asked only when there are such recordings. Each is
// added as one element of the list, the others untouched; a recording's
// marker goes once its session is on disk.
// The list is read and written on the preferences store's thread, so the
// caller never waits: `then` runs on the main thread once what was added is
// on disk (or refused), before this returns when there is nothing to take
// in, and not at all when `receiver` is gone by then; a read of the list
// asked from it sees what was added. One taking-in runs at a time: one
// asked meanwhile starts once it ended, so no recording is added twice.
void adoptUnfinishedRecordingsLater(RecordingTool& recording, std::function<bool(const QString&)> inStore,
                                    QObject* receiver, std::function<void()> then);
QString unfinishedTitle();

}  // namespace session_rows
