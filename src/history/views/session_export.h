#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>

#include "history/vt_history_list_model.h"
#include "platform/appkit/view.h"

class RecordingTool;

// The two exports of a saved session, shared by the history popup and the
// subtitle export page: the sentences as a text file and the recording as a
// WAV file, each to a path the user picks in a save panel. On success the
// chosen file's URL goes on the pasteboard and `successMessage` shows in an
// alert on `anchor` a quarter of a second later; a failure is shown there
// instead and leaves the pasteboard alone. A cancelled panel does nothing.
namespace session_export {

// The text file: per sentence its time, source and translation, one per
// line, lines joined by single line feeds with none after the last; UTF-8.
QByteArray text(const VtHistoryListModel& session);

// Proposed names: the whole seconds of a finite `timeStr` + ".txt", and the
// recording's digit name + ".wav"; a neutral name otherwise.
QString textFileName(const VtHistoryListModel& session);
QString audioFileName(const VtHistoryListModel& session);

void exportText(const VtHistoryListModel& session, QPointer<ui::View> anchor, const QString& successMessage);
// A session without a recording, with one that cannot be read, or with one
// that holds no sound yet shows a message at once: no panel, no file, no
// success. A running session's recording exports what it holds so far. The
// file is written off the main thread (a long recording takes a while), and
// its outcome is reported back on the main thread.
void exportAudio(const VtHistoryListModel& session, RecordingTool& recording, QPointer<ui::View> anchor,
                 const QString& successMessage);

// The messages of the failures.
QString missingRecordingMessage();
QString writeFailedMessage();
QString emptyRecordingMessage();
QString unreadableRecordingMessage();

}  // namespace session_export
