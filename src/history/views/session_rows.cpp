#include "history/views/session_rows.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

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

void removeSavedLater(const SavedSessionRow& row, QObject* receiver,
                      std::function<void(SavedSessionList::SessionRemoval)> done) {
    using Removal = SavedSessionList::SessionRemoval;
    QPointer<QObject> alive(receiver);
    SavedSessionList::removeSessionLater(row, receiver, [row, alive, done](Removal removal) {
        if (removal != Removal::gone || !row.session.fileName.isEmpty()) return done(removal);
        // Looked for again among the list's rows, and removed by what they
        // name now.
        SavedSessionList::loadRowsLater(alive, [alive, row, done](std::vector<SavedSessionRow> now) {
            const auto same = std::find_if(now.begin(), now.end(), [&row](const SavedSessionRow& one) {
                return isSameSession(one.session, row.session);
            });
            if (same == now.end()) return done(Removal::gone);
            SavedSessionList::removeSessionLater(*same, alive, [done](Removal again) {
                done(again == Removal::removed ? Removal::removedFromRewrittenList : again);
            });
        });
    });
}

QString deleteFailedMessage() { return QStringLiteral("删除失败，请稍后重试"); }

QString damagedMessage() { return QStringLiteral("该记录已损坏，无法打开"); }

QString goneMessage() { return QStringLiteral("该记录已不存在，列表已刷新"); }

QString unfinishedTitle() { return QStringLiteral("未正常结束的录音"); }

namespace {

// The taking-in under way, and those asked meanwhile (started once it ended).
bool adopting = false;
std::vector<std::function<void()>> askedWhileAdopting;

void adoptionEnded() {
    adopting = false;
    for (auto& next : std::exchange(askedWhileAdopting, {})) next();
}

}  // namespace

void adoptUnfinishedRecordingsLater(RecordingTool& recording, std::function<bool(const QString&)> inStore,
                                    QObject* receiver, std::function<void()> then) {
    QPointer<QObject> alive(receiver);
    if (adopting) {
        askedWhileAdopting.push_back([&recording, inStore = std::move(inStore), alive, then = std::move(then)] {
            if (alive) adoptUnfinishedRecordingsLater(recording, inStore, alive, then);
        });
        return;
    }
    const QString owner = SQLiteDataManager::currentOwner();
    if (owner.isEmpty()) return then();
    const QStringList names = recording.unfinishedRecordings(owner);
    if (names.isEmpty()) return then();
    adopting = true;
    const QString key = SavedSessionList::currentKeyName();
    // The steps answer to the application, not to `receiver`, so that the
    // taking-in always ends; what touches the page or its recording tool
    // asks whether it is still there.
    SavedSessionList::loadRowsLater(
        key, QCoreApplication::instance(),
        [&recording, inStore, alive, then, names, key](std::vector<SavedSessionRow> rows) {
            if (!alive) return adoptionEnded();  // its recordings wait for the next listing
            QSet<QString> listed;
            for (const SavedSessionRow& row : rows) listed.insert(row.session.fileName);
            struct Tally {
                int asked = 0, answered = 0, saved = 0;
            };
            auto tally = std::make_shared<Tally>();
            const auto finish = [tally, alive, then] {
                if (tally->saved > 0)
                    printLog({QStringLiteral("未正常结束的录音已加入历史记录：%1 条").arg(tally->saved)});
                adoptionEnded();
                if (alive) then();
            };
            for (const QString& name : names) {
                if (listed.contains(name) || (inStore && inStore(name))) {
                    recording.settleUnfinished(name);
                    continue;
                }
                // The name is the recording's start in seconds since 1970.
                const qint64 seconds = name.toLongLong();
                VtHistoryListModel entry;
                entry.timeStr = double(seconds);
                entry.title = unfinishedTitle();
                entry.time = QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                entry.fileName = name;
                entry.type = 0;
                // Saved first, then the marker goes: a crash in between only
                // repeats the check, and a name already listed is not added
                // twice. A session the disk did not take keeps its marker
                // and is tried again at the next listing.
                ++tally->asked;
                SavedSessionList::appendSessionLater(
                    key, entry, QCoreApplication::instance(),
                    [&recording, alive, tally, finish, name](bool appended) {
                        if (appended) {
                            ++tally->saved;
                            if (alive) recording.settleUnfinished(name);
                        }
                        if (++tally->answered == tally->asked) finish();
                    });
            }
            if (tally->asked == 0) finish();
        });
}

}  // namespace session_rows
