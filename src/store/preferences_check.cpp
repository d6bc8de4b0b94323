#include "store/preferences_store.h"
#include "store/read_ahead_vfs.h"

#include <QFile>
#include <QUrl>

#include <SQLiteCpp/Statement.h>

#include <system_error>

using namespace prefs;

// ---- the start's check of the whole file -------------------------------------------------

// Damage the start's own reads never reach (an index whose leaf another
// page took, a page under a session not opened yet) would hide data with
// nothing said, until a later start folded the log into the damaged file.
// Once a start, the whole file is checked on a thread of its own, on a
// connection of its own for reading (SQLite's integrity check compares
// every index with its table), so that the first window waits for none of
// it; what it finds is handed to the store's thread as damage met there.
void prefs::Store::startCheck() {
    if (!m_diskBacked || m_readOnly)
        return;
    try {
        m_check = std::thread([this] { checkWholeFile(); });
    } catch (const std::system_error& error) {
        // No thread to be had (memory, a limit on processes): the store
        // serves as it would without the check, and the next start checks.
        diagnostic(QStringLiteral("%1: the whole file is not checked this start (%2)")
                       .arg(m_path, QString::fromUtf8(error.what())));
    }
}

void prefs::Store::checkWholeFile() {
    std::string found;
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
            {
                std::lock_guard lock(m_sync->mutex);
                if (m_checkStop)
                    throw SQLite::Exception("the store closes", SQLITE_INTERRUPT);
                m_checking = db->getHandle();
            }
            SQLite::Statement check(*db, "PRAGMA integrity_check(1)");
            if (check.executeStep() && check.getColumn(0).getString() != "ok")
                found = "the start's check of the whole file: " + check.getColumn(0).getString();
        } catch (const SQLite::Exception& error) {
            if (refusesFile(error))
                found = std::string("the start's check of the whole file: ") + error.what();
        }
        std::lock_guard lock(m_sync->mutex);
        m_checking = nullptr; // closed below, never interrupted after
    }
    std::lock_guard lock(m_sync->mutex);
    if (!found.empty() && !m_stopping) {
        m_jobs.push_back({[this, found] {
                              // Met already by the store's own work, the
                              // store no longer the file's, or closing (the
                              // next start finds the damage again).
                              {
                                  std::lock_guard stopping(m_sync->mutex);
                                  if (m_checkStop)
                                      return;
                              }
                              if (m_damageSaid || !m_db || !m_diskBacked || m_readOnly)
                                  return;
                              damaged(found.c_str());
                          },
                          std::nullopt});
        m_sync->wake.notify_all();
    }
    m_checkDone = true;
    m_sync->idle.notify_all();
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
