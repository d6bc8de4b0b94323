#pragma once

#include "store/defaults.h"
#include "platform/keychain/memory_keychain.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// A second connection to a store's database holding its write lock, as
// another copy of the program in the middle of a write does.
class HeldWriteLock {
public:
    explicit HeldWriteLock(const QString& path) : m_db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READWRITE) {
        // The store's thread may still be writing what the test changed just
        // before (changes are queued, not waited for): the lock is taken once
        // that write ends.
        m_db.setBusyTimeout(30000);
        m_db.exec("BEGIN IMMEDIATE");
    }
    ~HeldWriteLock() { release(); }
    // May be called from another thread than the one that took the lock.
    void release() {
        if (m_held.exchange(false))
            m_db.exec("ROLLBACK");
    }

private:
    SQLite::Database m_db;
    std::atomic<bool> m_held = true;
};

// Holds the store's own thread (in a read of a list on disk, whose callback
// runs there and waits), so that nothing of that store runs, no retry
// either, until let go. The read is asked from a thread of its own: the
// test's thread leaves `store` alone until letGo() returned.
class HeldStoreThread {
public:
    HeldStoreThread(Defaults& store, const QString& list)
        : m_thread([this, &store, list] {
              store.forEachElementEnds(list, 64, [this](const Defaults::ElementEnds&) {
                  std::unique_lock lock(m_mutex);
                  m_holding = true;
                  m_changed.notify_all();
                  m_changed.wait(lock, [this] { return m_letGo; });
                  return Defaults::EndsAnswer::stop;
              });
          }) {}
    ~HeldStoreThread() { letGo(); }
    bool holding() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_holding; });
    }
    void letGo() {
        {
            std::lock_guard lock(m_mutex);
            m_letGo = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_letGo = false;
    std::thread m_thread;
};

// How long the store waits for another connection's lock before a write
// counts as held back, for one test.
class BusyWaitFor {
public:
    explicit BusyWaitFor(int ms) : m_before(Defaults::busyWaitMs()) { Defaults::setBusyWaitMs(ms); }
    ~BusyWaitFor() { Defaults::setBusyWaitMs(m_before); }
    BusyWaitFor(const BusyWaitFor&) = delete;
    BusyWaitFor& operator=(const BusyWaitFor&) = delete;

private:
    int m_before;
};

// What the store tells the program of writes the disk did not take, in order.
class ToldWriteProblems {
public:
    ToldWriteProblems() {
        Defaults::setWriteProblemHandler(
            [this](Defaults::WriteProblem problem, const QString&) { problems.push_back(problem); });
    }
    ~ToldWriteProblems() { Defaults::setWriteProblemHandler(nullptr); }
    std::vector<Defaults::WriteProblem> problems;
};

// What the store tells the program of damage it found, from the helper's
// making to its end.
class DamageNotices {
public:
    DamageNotices() {
        // What earlier stores told goes nowhere.
        QCoreApplication::processEvents();
        Defaults::setDamageHandler([](Defaults::DamageLoss, const QString&) {});
        Defaults::setDamageHandler([this](Defaults::DamageLoss loss, const QString& message) {
            m_told << message;
            m_losses.push_back(loss);
        });
    }
    ~DamageNotices() { Defaults::setDamageHandler({}); }
    // What was told so far (a tell comes through the event loop).
    const QStringList& told() {
        QCoreApplication::processEvents();
        return m_told;
    }
    // How much each tell says was lost, in the same order.
    const std::vector<Defaults::DamageLoss>& losses() {
        QCoreApplication::processEvents();
        return m_losses;
    }

private:
    QStringList m_told;
    std::vector<Defaults::DamageLoss> m_losses;
};

// A store over a fresh database in a temporary folder and an in-memory
// keychain, installed as Defaults::shared() for the test.
class DefaultsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Defaults::setStartCheckAwaited(true);
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("prefs/preferences.sqlite"));
        documentPath = Defaults::earlierDocumentPath(path);
        reopen();
    }
    void TearDown() override {
        Defaults::setShared(nullptr);
        Defaults::setStartCheckAwaited(false);
    }

    // A new store over the same database, as after a restart. Its first
    // use waits for the start's check of the whole file: what the check
    // finds is handled then, not at some point of the test.
    Defaults& reopen() {
        Defaults::setShared(std::make_unique<Defaults>(path, keychain));
        return Defaults::shared();
    }
    Defaults& defaults() { return Defaults::shared(); }

    // What the store keeps on disk: the database and its write-ahead log,
    // once every write started is there.
    QByteArray storedBytes() const {
        Defaults::shared().waitForWrites();
        QByteArray bytes;
        for (const QString& name : {path, path + QStringLiteral("-wal")}) {
            QFile file(name);
            if (file.open(QIODevice::ReadOnly))
                bytes += file.readAll();
        }
        return bytes;
    }
    // The entry as the store keeps it (a list as one array; null when
    // absent), read by a store of its own.
    nlohmann::json storedValue(const QString& name) const {
        Defaults::shared().waitForWrites();
        platform::MemoryKeychain other;
        Defaults store(path, other);
        return store.get(Defaults::Key<nlohmann::json>{name, nullptr});
    }
    // Puts a document as the earlier version kept it in place of the store,
    // as before the first start of this version; the next store carries it.
    void writeDocument(const QByteArray& bytes) {
        placeDocument(bytes);
        reopen();
    }
    // The same with no store left open: the next store made carries it.
    void placeDocument(const QByteArray& bytes) {
        Defaults::setShared(nullptr);
        for (const char* companion : {"", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(companion));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(documentPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    QStringList filesBeside(const QString& pattern) const {
        return QDir(QFileInfo(path).absolutePath()).entryList({pattern}, QDir::Files);
    }

    QTemporaryDir dir;
    QString path;
    QString documentPath;
    platform::MemoryKeychain keychain;
};
