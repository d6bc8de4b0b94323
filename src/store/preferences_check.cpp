#include "store/preferences_store.h"
#include "store/read_ahead_vfs.h"
#include "store/store_audit.h"

#include <QFile>
#include <QUrl>

#include <SQLiteCpp/Statement.h>

#include <optional>
#include <system_error>
#include <utility>

#include <sys/stat.h>

using namespace prefs;

// ---- the start's check of the whole file -------------------------------------------------

std::optional<std::pair<dev_t, ino_t>> prefs::identityOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return std::pair{info.st_dev, info.st_ino};
}

// What the first window reads (every setting, the signed-in user's id, the
// name of a history list) goes through the settings' table and its index:
// read through a damaged index, every setting reads as absent with nothing
// said (the user signed out, with default settings, for the whole run).
// Those few pages are checked before anything is read, here on the store's
// thread (SQLite's check of one table compares its indexes with it), and a
// damaged part makes the store again before the first read is answered.
void prefs::Store::checkSettings() {
    if (!m_db || !m_diskBacked || m_readOnly || m_damageSaid)
        return;
    std::string found;
    try {
        SQLite::Statement check(*m_db, "PRAGMA integrity_check(entries)");
        if (check.executeStep() && check.getColumn(0).getString() != "ok")
            found = "the start's check of the settings: " + check.getColumn(0).getString();
    } catch (const SQLite::Exception& error) {
        if (refusesFile(error))
            found = std::string("the start's check of the settings: ") + error.what();
    }
    if (!found.empty())
        damaged(found.c_str());
    else
        m_settingsWholeIn = m_identity;
}

// Damage past the settings (a page of the history) is made again on the
// store's thread, which a large history keeps a second or two: the settings,
// known whole in that file, are read from it meanwhile on a connection of
// their own, so the first window comes as soon as without the damage. The
// history's own reads wait for the store made again (their pages say they
// are loading).
void prefs::Store::openSettingsAside() {
    if (!m_identity || m_settingsWholeIn != m_identity || forked())
        return;
    try {
        const QString file = QUrl::fromLocalFile(m_path).toString(QUrl::FullyEncoded);
        auto db = std::make_unique<SQLite::Database>((file + QStringLiteral("?mode=ro")).toStdString(),
                                                     SQLite::OPEN_READONLY | SQLite::OPEN_URI);
        // The file and its log are kept aside as they are.
        sqlite3_db_config(db->getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        std::lock_guard lock(m_asideMutex);
        m_settingsAside = std::move(db);
        m_answeredAside.clear();
        m_asideOpen = true;
    } catch (const SQLite::Exception& error) {
        diagnostic(QStringLiteral("%1: the settings are not read while the store is made again (%2)")
                       .arg(m_path, QString::fromUtf8(error.what())));
    }
}

std::map<std::string, std::optional<std::string>> prefs::Store::closeSettingsAside() {
    std::lock_guard lock(m_asideMutex);
    m_asideOpen = false;
    m_settingsAside.reset();
    return std::exchange(m_answeredAside, {});
}

std::optional<std::optional<std::string>> prefs::Store::settingWhileMadeAgain(const std::string& name) {
    if (!m_asideOpen || std::this_thread::get_id() == m_thread.get_id())
        return std::nullopt;
    {
        // An element this run writes may make the entry a list: read after
        // that write, on the store's thread.
        std::lock_guard lock(m_sync->mutex);
        for (auto element = m_elements.lower_bound({name, std::string()});
             element != m_elements.end() && element->first.first == name; ++element) {
            if (element->second.queued > 0 || m_keptElements.contains(element->first))
                return std::nullopt;
        }
    }
    std::lock_guard lock(m_asideMutex);
    if (!m_settingsAside)
        return std::nullopt;
    try {
        SQLite::Statement query(*m_settingsAside, "SELECT list, value FROM entries WHERE name = ?");
        query.bind(1, name);
        std::optional<std::string> answer;
        if (query.executeStep()) {
            if (query.getColumn(0).getInt() != 0 || query.getColumn(1).isNull())
                return std::nullopt;
            answer = std::string(blobOf(query.getColumn(1)));
        }
        // The store made again holds what was answered (Store::rebuild).
        m_answeredAside.insert_or_assign(name, answer);
        return answer;
    } catch (const SQLite::Exception&) {
        return std::nullopt; // read on the store's thread, as any read
    }
}

// Damage the start's own reads never reach (an index whose leaf another
// page took, a page under a session not opened yet) would hide data with
// nothing said, until a later start folded the log into the damaged file.
// Once a start, the whole file is checked on a thread of its own, on a
// connection of its own for reading (SQLite's integrity check compares
// every index with its table), so that the first window waits for none of
// it; what it finds is handed to the store's thread as damage met there.
// Until it ended, nothing is written into the file: a write into a damaged
// file would change what is kept aside of it (the writes wait in memory, as
// for a lock, and are tried once it ended).
void prefs::Store::startCheck() {
    if (!m_diskBacked || m_readOnly) {
        onThread([this] { fitIdsOnceChecked(); });
        return;
    }
    {
        std::lock_guard lock(m_sync->mutex);
        m_writesHeld = true;
        m_heldFile = identityOf(m_path);
    }
    try {
        m_check = std::thread([this] { checkWholeFile(); });
    } catch (const std::system_error& error) {
        // No thread to be had (memory, a limit on processes): the store
        // serves as it would without the check, and the next start checks.
        {
            std::lock_guard lock(m_sync->mutex);
            m_writesHeld = false;
        }
        diagnostic(QStringLiteral("%1: the whole file is not checked this start (%2)")
                       .arg(m_path, QString::fromUtf8(error.what())));
        onThread([this] { fitIdsOnceChecked(); });
    }
}

void prefs::Store::checkWholeFile() {
    std::string found;
    // The file checked: a finding is about that file only. Another copy of
    // the program may make the store again meanwhile and put a new file in
    // its place, which this store opens; a finding about the file set aside
    // is no news of the new one.
    std::optional<std::pair<dev_t, ino_t>> checked = identityOf(m_path);
    {
        std::unique_ptr<SQLite::Database> db;
        try {
            const QString file = QUrl::fromLocalFile(m_path).toString(QUrl::FullyEncoded);
            // Read one page at a time, two thirds of the check's CPU went to
            // the reads' system calls: the file is read ahead in blocks
            // (never memory-mapped: on a disk that fails a read, a mapped
            // page would end the program with a signal, where a read is an
            // error this check reports).
            db = std::make_unique<SQLite::Database>(
                (file + QStringLiteral("?mode=ro&vfs=") + QString::fromLatin1(readAheadVfs())).toStdString(),
                SQLite::OPEN_READONLY | SQLite::OPEN_URI);
            // Its log is left as it is, for the damaged file to be kept
            // aside with it.
            sqlite3_db_config(db->getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            // Put in place while the connection opened: which file it read
            // is not known, and nothing found is said.
            if (identityOf(m_path) != checked)
                checked.reset();
            {
                std::lock_guard lock(m_sync->mutex);
                if (m_checkStop)
                    throw SQLite::Exception("the store closes", SQLITE_INTERRUPT);
                m_checking = db->getHandle();
            }
            SQLite::Statement check(*db, "PRAGMA integrity_check(1)");
            if (check.executeStep() && check.getColumn(0).getString() != "ok")
                found = "the start's check of the whole file: " + check.getColumn(0).getString();
            if (found.empty()) {
                // What SQLite's check takes as any other rows: values no
                // store of ours writes, and rows the program would not show
                // as the file holds them (an element its list does not
                // reach, pieces of no element), the audit's look at a file
                // that reads whole (store_audit.h).
                const std::string unshown = audit::unshownInFile(*db);
                if (!unshown.empty())
                    found = "the start's check of the whole file: " + unshown;
            }
        } catch (const SQLite::Exception& error) {
            if (refusesFile(error))
                found = std::string("the start's check of the whole file: ") + error.what();
        }
        std::lock_guard lock(m_sync->mutex);
        m_checking = nullptr; // closed below, never interrupted after
    }
    // What it found is acted on, and writes let go, in one job on the
    // store's thread: a write queued while the check ran looks at the gate
    // on that thread, in the job that commits it, and finds it shut until
    // the finding was acted on (the damaged file kept aside as it was, the
    // write going into the store made again). The job waits its turn: the
    // reads asked before it are answered first, not after the store is made
    // again.
    std::lock_guard lock(m_sync->mutex);
    m_jobs.push_back({[this, found, checked] { endCheck(found, checked); }, std::nullopt});
    m_checkHandedOver = true;
    m_sync->wake.notify_all();
    m_sync->idle.notify_all();
}

void prefs::Store::endCheck(const std::string& found, std::optional<std::pair<dev_t, ino_t>> checked) {
    bool stopped = false;
    {
        std::lock_guard lock(m_sync->mutex);
        stopped = m_checkStop || m_stopping;
    }
    // Met already by the store's own work, the store no longer the file's,
    // or closing (the next start finds the damage again).
    if (!found.empty() && !stopped && !m_damageSaid && m_db && m_diskBacked && !m_readOnly) {
        if (!checked || m_identity != checked) {
            // The file checked is not the one open now (another copy made
            // the store again): the file open now was never checked, and is
            // not set aside for another's damage.
            diagnostic(QStringLiteral("%1: what the start's check found (%2) is about a file "
                                      "another copy of the program has set aside since; "
                                      "the file in its place is not touched")
                           .arg(m_path, QString::fromStdString(found)));
        } else {
            damaged(found.c_str());
        }
    }
    std::lock_guard lock(m_sync->mutex);
    // What waited for the check is tried now, after what it found.
    m_writesHeld = false;
    m_jobs.push_back({[this] { fitIdsOnceChecked(); }, std::nullopt});
    for (auto& [work, failed] : std::exchange(m_afterCheck, {}))
        m_jobs.push_back({laterJob(std::move(work), std::move(failed)), std::nullopt});
    if (!m_values.empty() || !m_keptElements.empty())
        queueTryOfKept();
    m_checkDone = true;
    m_sync->wake.notify_all();
    m_sync->idle.notify_all();
}

bool prefs::Store::commitRefused() const {
    // Every write looks at the gate before it writes; this is where it would
    // go into the file, looked at again (a forked child has no check).
    return replaced() || (m_writesHeld && ::getpid() == m_pid && m_identity && m_identity == m_heldFile);
}

bool prefs::Store::writesWaitForCheck() {
    if (::getpid() != m_pid)
        return false; // a forked child has no check of its own
    std::lock_guard lock(m_sync->mutex);
    return m_writesHeld;
}

void prefs::Store::waitStartCheck() {
    if (forked() || !m_check.joinable())
        return;
    {
        std::unique_lock lock(m_sync->mutex);
        m_sync->idle.wait(lock, [this] { return m_checkDone; });
    }
    waitIdle();
}

void prefs::Store::waitCheckRead() {
    if (forked() || !m_check.joinable())
        return;
    std::unique_lock lock(m_sync->mutex);
    m_sync->idle.wait(lock, [this] { return m_checkHandedOver; });
}

void prefs::Store::stopCheck() {
    if (!m_check.joinable())
        return;
    {
        std::lock_guard lock(m_sync->mutex);
        m_checkStop = true;
        if (m_checking)
            sqlite3_interrupt(m_checking);
    }
    m_check.join();
}

void prefs::Store::waitCheckBeforeWriting() {
    if (forked() || std::this_thread::get_id() == m_thread.get_id())
        return;
    std::unique_lock lock(m_sync->mutex);
    ++m_callersHeld;
    m_sync->idle.notify_all();
    m_sync->idle.wait(lock, [this] { return !m_writesHeld; });
    --m_callersHeld;
}

int prefs::Store::callersWaitingForCheck() {
    std::lock_guard lock(m_sync->mutex);
    return m_callersHeld;
}

void prefs::Store::laterWrite(std::function<void(SQLite::Database&)> work,
                              std::function<void(const SQLite::Exception&)> failed) {
    if (!forked()) {
        std::lock_guard lock(m_sync->mutex);
        if (m_writesHeld) {
            m_afterCheck.emplace_back(std::move(work), std::move(failed));
            return;
        }
    }
    later(std::move(work), std::move(failed));
}
