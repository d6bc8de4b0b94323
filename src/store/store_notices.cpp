/*
 * Carries news of the store out to the program through handlers held in function-local statics.
 * Write problems, the all-written notice and damage are posted to the application object's event
 * loop, so handlers run later, from that loop, and not inside the failing call; with no
 * application object the news is dropped. Write notices are tied to the handler pair installed
 * when they were told, while damage waits for whichever handler comes. The list of owners is
 * shared between threads under a mutex instead.
 */
#include "store/preferences_tables.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <atomic>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

using namespace prefs;

// ---- what the store tells the program ----------------------------------------------------

namespace {
prefs::WriteProblemHandler& writeProblemHandler() {
    static prefs::WriteProblemHandler handler;
    return handler;
}
// Counts the handlers installed: a problem told under one handler is not
// delivered to a later one (a test's handler never hears of an earlier
// test's store).
std::atomic<uint64_t>& writeProblemHandlerGeneration() {
    static std::atomic<uint64_t> generation{0};
    return generation;
}
std::function<void()>& allWrittenHandler() {
    static std::function<void()> handler;
    return handler;
}
} // namespace

void prefs::setWriteProblemHandler(WriteProblemHandler handler, std::function<void()> allWritten) {
    writeProblemHandler() = std::move(handler);
    allWrittenHandler() = std::move(allWritten);
    // One count covers both handlers, so replacing or clearing the pair also drops all-written
    // notices still queued.
    ++writeProblemHandlerGeneration();
}

prefs::WriteProblem prefs::writeProblemOf(int sqliteErrorCode) {
    // The low byte is SQLite's primary code; extended codes add detail above it.
    // SQLITE_BUSY_SNAPSHOT, 517, masks to 5, SQLITE_BUSY, and so maps to busy.
    switch (sqliteErrorCode & 0xff) {
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return WriteProblem::readOnly;
    case SQLITE_FULL:
        return WriteProblem::diskFull;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return WriteProblem::busy;
    default:
        return WriteProblem::failed;
    }
}

void prefs::tellWriteProblem(std::set<prefs::WriteProblem>& told, prefs::WriteProblem problem,
                             const QString& detail) {
    // The caller owns `told`: a kind of problem is passed on once for as long as it stays in that
    // set, whatever its detail.
    if (!told.insert(problem).second)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Queued to the main thread: a write may fail on the store's thread.
    QMetaObject::invokeMethod(
        app,
        [problem, detail, generation = writeProblemHandlerGeneration().load()] {
            // Compared on delivery: a notice queued at generation 1 is dropped if a second handler
            // raised the count to 2 before the loop ran it.
            if (writeProblemHandler() && generation == writeProblemHandlerGeneration().load())
                writeProblemHandler()(problem, detail);
        },
        Qt::QueuedConnection);
}

void prefs::tellAllWritten() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [generation = writeProblemHandlerGeneration().load()] {
            if (allWrittenHandler() && generation == writeProblemHandlerGeneration().load())
                allWrittenHandler()();
        },
        Qt::QueuedConnection);
}

namespace {
struct DamageNotices {
    prefs::DamageHandler handler;
    std::vector<std::pair<prefs::DamageLoss, QString>> waiting; // told before a handler was set
};
DamageNotices& damageNotices() {
    static DamageNotices notices;
    return notices;
}
} // namespace

void prefs::setDamageHandler(DamageHandler handler) {
    DamageNotices& notices = damageNotices();
    notices.handler = std::move(handler);
    if (!notices.handler)
        return;
    // The list is emptied before the first call, so each waiting notice is handed over once, in
    // the order it was told.
    for (const auto& [loss, message] : std::exchange(notices.waiting, {}))
        notices.handler(loss, message);
}

void prefs::tellDamage(const QString& message, prefs::DamageLoss loss) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Queued to the main thread: damage is found on the store's thread.
    QMetaObject::invokeMethod(
        app,
        [message, loss] {
            // The handler is looked up on delivery, so one installed after the damage was told
            // still hears of it.
            DamageNotices& notices = damageNotices();
            if (notices.handler)
                notices.handler(loss, message);
            else
                notices.waiting.emplace_back(loss, message);
        },
        Qt::QueuedConnection);
}

QString prefs::earlierDocumentPath(const QString& storePath) {
    // Only the directory of the store's path counts: /data/a.db gives /data/preferences.json.
    // Whether that file exists is not checked.
    return QFileInfo(storePath).absolutePath() + QStringLiteral("/preferences.json");
}

namespace {
struct ListOwners {
    std::mutex mutex; // set on the main thread, read on the store's
    std::vector<prefs::ListOwner> owners;
};
ListOwners& listOwnersSet() {
    static ListOwners added;
    return added;
}
} // namespace

void prefs::setListOwners(std::vector<ListOwner> owners) {
    ListOwners& added = listOwnersSet();
    std::lock_guard lock(added.mutex);
    // Replaces the whole earlier list; nothing is merged.
    added.owners = std::move(owners);
}

std::vector<prefs::ListOwner> prefs::listOwners() {
    ListOwners& added = listOwnersSet();
    std::lock_guard lock(added.mutex);
    // The copy is made while the lock is held, so callers can walk it without the lock.
    return added.owners;
}
