#include "history/views/session_rows.h"

#include <QDateTime>
#include <algorithm>

#include "common/print_log.h"
#include "history/saved_session_list.h"
#include "history/sqlite_data_manager.h"
#include "voice/recording_tool.h"

namespace session_rows {

bool isSameSession(const VtHistoryListModel& stored, const VtHistoryListModel& shown) {
    if (!shown.fileName.isEmpty()) return stored.fileName == shown.fileName;
    return stored.fileName.isEmpty() && stored.timeStr == shown.timeStr && stored.title == shown.title;
}

QString stillRunningMessage() { return QStringLiteral("该记录的会话仍在进行，请先结束会话再删除"); }

SavedSessionList::SessionRead readSaved(const SavedSessionRow& row, VtHistoryListModel& session) {
    const auto read = SavedSessionList::loadSession(row, session);
    if (read != SavedSessionList::SessionRead::gone) return read;
    for (const SavedSessionRow& now : SavedSessionList::loadRows())
        if (isSameSession(now.session, row.session)) return SavedSessionList::loadSession(now, session);
    return read;
}

QString damagedMessage() { return QStringLiteral("该记录已损坏，无法打开"); }

QString goneMessage() { return QStringLiteral("该记录已不存在，列表已刷新"); }

QString unfinishedTitle() { return QStringLiteral("未正常结束的录音"); }

int adoptUnfinishedRecordings(RecordingTool& recording, const std::function<bool(const QString&)>& inStore) {
    const QString owner = SQLiteDataManager::currentOwner();
    if (owner.isEmpty()) return 0;
    const QStringList names = recording.unfinishedRecordings(owner);
    if (names.isEmpty()) return 0;
    SavedSessionList list = SavedSessionList::load();
    int added = 0;
    for (const QString& name : names) {
        const bool listed = std::any_of(list.sessions.begin(), list.sessions.end(),
                                        [&name](const VtHistoryListModel& s) { return s.fileName == name; });
        if (!listed && !(inStore && inStore(name))) {
            // The name is the recording's start in seconds since 1970.
            const qint64 seconds = name.toLongLong();
            VtHistoryListModel entry;
            entry.timeStr = double(seconds);
            entry.title = unfinishedTitle();
            entry.time = QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            entry.fileName = name;
            entry.type = 0;
            list.sessions.push_back(std::move(entry));
            ++added;
        }
    }
    if (added > 0) list.save();
    // Saved first, then the markers go: a crash in between only repeats the
    // check, and a name already listed is not added twice.
    for (const QString& name : names) recording.settleUnfinished(name);
    if (added > 0) printLog({QStringLiteral("未正常结束的录音已加入历史记录：%1 条").arg(added)});
    return added;
}

}  // namespace session_rows
