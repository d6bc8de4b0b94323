// A store opened for reading because its disk was full, another program held
// it or the disk failed a moment: opened for writing again once it can be,
// so that what the run kept reaches the disk as the user was told.

#include "store/preferences_store.h"

#include <QFile>
#include <QFileInfo>

#include <SQLiteCpp/Exception.h>

using namespace prefs;

bool prefs::Store::reopenForWriting(bool now) {
    if (!m_reopenable || !m_readOnly || m_working || m_forked)
        return false;
    const auto at = std::chrono::steady_clock::now();
    if (!now && m_reopenTriedAt && at - *m_reopenTriedAt < std::chrono::milliseconds(kReopenGapMs))
        return false;
    m_reopenTriedAt = at;
    std::unique_ptr<SQLite::Database> db;
    try {
        db = std::make_unique<SQLite::Database>(QFile::encodeName(m_path).toStdString(), SQLite::OPEN_READWRITE);
        // The write lock and the log first, not waiting for a lock: where
        // the cause has not passed, this fails at once.
        db->setBusyTimeout(0);
        if (sqlite3_db_readonly(db->getHandle(), "main") == 1)
            throw SQLite::Exception("the store opens for reading only", SQLITE_READONLY);
        db->exec("BEGIN IMMEDIATE");
        db->exec("ROLLBACK");
        prepare(*db);
    } catch (const SQLite::Exception& error) {
        const QString folder = QFileInfo(m_path).absolutePath();
        const bool cannotPass = isDamage(error) || (problemAtOpen(error) == WriteProblem::readOnly &&
                                                    (!QFileInfo(folder).isWritable() || !QFileInfo(m_path).isWritable()));
        if (!cannotPass)
            return false; // tried again at the next write or retry
        // What kept it read-only changed into what does not pass: this run's
        // changes stay in memory, and the user hears so.
        m_reopenable = false;
        diagnostic(QStringLiteral("%1 cannot be opened for writing again (%2); changes are kept for this run only")
                       .arg(m_path, QString::fromUtf8(error.what())));
        {
            std::lock_guard lock(m_sync->mutex);
            m_told.erase(WriteProblem::readOnly);
            // A session waiting for the disk is said not to be saved now.
            for (const auto& [element, job] : m_keptElements) {
                ElementRecord& record = m_elements[element];
                record.last = ElementWriteState::notWritten;
                record.problem = WriteProblem::readOnly;
            }
        }
        tell(WriteProblem::readOnly, QString::fromUtf8(error.what()));
        return false;
    }
    m_db = std::move(db);
    watchIdentity();
    m_readingSince.reset();
    m_written.clear();
    m_writtenVersion = -1;
    m_readOnly = false;
    m_reopenable = false;
    diagnostic(QStringLiteral("%1 can be written again (it could not be at the start: %2); what this run kept is "
                              "written now")
                   .arg(m_path, m_whyNotWritable));
    return true;
}

prefs::WriteProblem prefs::Store::problemOfWrite(const std::exception& error) const {
    const auto* database = dynamic_cast<const SQLite::Exception*>(&error);
    const WriteProblem problem = database ? writeProblemOf(database->getErrorCode()) : WriteProblem::failed;
    // Refused by the connection opened for reading: the cause is what kept
    // the store from opening for writing.
    return problem == WriteProblem::readOnly && m_readOnly && m_reopenable ? m_openProblem : problem;
}
