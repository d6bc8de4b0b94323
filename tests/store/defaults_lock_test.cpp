// Another program holding the store's write lock: the main thread never
// waits for it, reads give the run's values, the disk gets the last value
// the user chose soon after the lock goes, and each new episode is told.

#include "defaults_fixture.h"

#include "support/wait_until.h"

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using nlohmann::json;

namespace {

const QString kFontSize = QStringLiteral("fontSize");
const QString kSessions = QStringLiteral("sessions");

// Another connection holds the write lock until the test lets it go, or,
// should the test's own thread wait for the lock instead of going on, until
// a long time passed; heldUntilLetGo() tells which.
class LockUntilLetGo {
public:
    explicit LockUntilLetGo(const QString& path)
        : m_lock(path), m_thread([this] {
              std::unique_lock lock(m_mutex);
              m_timedOut = !m_letGo.wait_for(lock, std::chrono::seconds(30), [this] { return m_done; });
              m_lock.release();
          }) {}
    ~LockUntilLetGo() { letGo(); }
    void letGo() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_letGo.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    bool heldUntilLetGo() {
        std::lock_guard lock(m_mutex);
        return !m_timedOut;
    }

private:
    HeldWriteLock m_lock;
    std::mutex m_mutex;
    std::condition_variable m_letGo;
    bool m_done = false;
    bool m_timedOut = false;
    std::thread m_thread;
};

// The entry as a store of its own reads it from the file now, without
// waiting for this run's writes.
json onDiskNow(const QString& path, const QString& name) {
    platform::MemoryKeychain keychain;
    Defaults store(path, keychain);
    return store.get(Defaults::Key<json>{name, nullptr});
}

} // namespace

// Clicks on a setting while another program holds the store (the lock
// held far longer than any wait): each change returns at once, every read
// gives the run's last value, a read of what only the disk holds is not
// held up behind the held writes, and once the lock goes the disk holds
// the last value chosen, with no further change and no quit.
TEST_F(DefaultsFixture, AChangeNeverWaitsForAnotherProgramsLockAndReachesTheDiskOnceItGoes) {
    BusyWaitFor longWait(600000);
    const json sessionA = {{"fileName", "a"}, {"n", 1}};
    const json sessionB = {{"fileName", "b"}, {"n", 1}};
    defaults().setValue(kFontSize, 14);
    defaults().setValue(QStringLiteral("onlyOnDisk"), QStringLiteral("stored"));
    defaults().set(Defaults::Key<std::vector<json>>{kSessions, {}}, {sessionA});
    defaults().waitForWrites();
    reopen();
    (void)defaults().number(kFontSize); // the store is open
    ToldWriteProblems told;
    {
        LockUntilLetGo lock(path);
        for (int size : {12, 16, 18, 16})
            defaults().setValue(kFontSize, size);
        defaults().set(Defaults::Key<std::vector<int>>{QStringLiteral("list"), {}}, {1, 2});
        EXPECT_EQ(defaults().setListElement(kSessions, QStringLiteral("b"), Defaults::elementText(sessionB), true),
                  Defaults::ElementWrite::appended);
        defaults().waitForTries();
        EXPECT_EQ(defaults().lastElementWrite(kSessions, QStringLiteral("b")), Defaults::ElementWriteState::waiting);
        EXPECT_EQ(defaults().number(kFontSize), 16.0) << "the run's last value";
        EXPECT_EQ(defaults().get(Defaults::Key<std::vector<int>>{QStringLiteral("list"), {}}), (std::vector<int>{1, 2}));
        EXPECT_EQ(defaults().string(QStringLiteral("onlyOnDisk")), QStringLiteral("stored"));
        EXPECT_TRUE(lock.heldUntilLetGo()) << "the test's thread waited for the other program's lock";
        lock.letGo();
    }
    // Nothing else is asked of the store: its own thread writes what waited.
    ASSERT_TRUE(waitUntil([&] { return defaults().notWrittenYet().isEmpty(); }, 20000))
        << defaults().notWrittenYet().join(' ').toStdString();
    EXPECT_EQ(defaults().lastElementWrite(kSessions, QStringLiteral("b")), Defaults::ElementWriteState::onDisk);
    EXPECT_EQ(onDiskNow(path, kFontSize), 16);
    EXPECT_EQ(onDiskNow(path, QStringLiteral("list")), json::array({1, 2}));
    EXPECT_EQ(onDiskNow(path, kSessions), json::array({sessionA, sessionB}));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(told.problems.empty()) << "nothing held past the busy wait";
}

// A lock held past the busy wait is told; once a write reached the disk
// after it, the next time a lock holds a change back is news again.
TEST_F(DefaultsFixture, EachNewEpisodeOfAProblemIsToldOnce) {
    BusyWaitFor shortWait(200);
    (void)defaults().number(kFontSize);
    ToldWriteProblems told;
    for (size_t episode = 1; episode <= 2; ++episode) {
        SCOPED_TRACE(episode);
        HeldWriteLock lock(path);
        for (int size = 0; size < 3; ++size)
            defaults().setValue(kFontSize, int(10 * episode) + size);
        ASSERT_TRUE(waitUntil([&] { return told.problems.size() >= episode; }));
        lock.release();
        ASSERT_TRUE(waitUntil([&] { return defaults().notWrittenYet().isEmpty(); }));
        EXPECT_EQ(onDiskNow(path, kFontSize), int(10 * episode) + 2);
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(told.problems, (std::vector{Defaults::WriteProblem::busy, Defaults::WriteProblem::busy}));
}

// A removal, or a plain value, the disk did not take yet, then an element
// appended to the same name: the run reads the list that element makes,
// before and after the disk takes it, and the disk holds that list.
TEST_F(DefaultsFixture, AnElementAppendedAfterAChangeTheDiskDidNotTakeReadsAsTheList) {
    BusyWaitFor shortWait(200);
    const json sessionA = {{"fileName", "a"}, {"n", 1}};
    const json sessionB = {{"fileName", "b"}, {"n", 2}};
    struct Case {
        const char* what;
        std::function<void(const QString& name)> change;
    };
    const Case cases[] = {
        {"a removal", [&](const QString& name) { defaults().removeObject(name); }},
        {"a plain value", [&](const QString& name) { defaults().setValue(name, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = kSessions + QString::number(&c - cases);
        const Defaults::Key<json> list{name, nullptr};
        defaults().set(Defaults::Key<std::vector<json>>{name, {}}, {sessionA});
        defaults().waitForWrites();
        {
            HeldWriteLock lock(path);
            c.change(name);
            EXPECT_EQ(defaults().setListElement(name, QStringLiteral("b"), Defaults::elementText(sessionB), true),
                      Defaults::ElementWrite::appended);
            EXPECT_EQ(defaults().get(list), json::array({sessionB})) << "while the lock holds";
        }
        defaults().waitForWrites();
        EXPECT_EQ(defaults().get(list), json::array({sessionB})) << "once the disk took it";
        EXPECT_EQ(onDiskNow(path, name), json::array({sessionB})) << "on disk";
    }
}

// A value changed again just after the store's thread wrote its earlier
// content, before this run looked at what was written: the change is
// written too, and reads give it (it was forgotten with the earlier
// content, so a list saved right after a removal read back empty).
TEST_F(DefaultsFixture, AChangeMadeJustAfterTheEarlierOneWasWrittenIsWrittenToo) {
    const json sessionA = {{"fileName", "a"}, {"n", 1}};
    const json sessionB = {{"fileName", "b"}, {"n", 2}};
    struct Case {
        const char* what;
        std::function<void(const QString& name)> earlier;
    };
    const Case cases[] = {
        {"after a removal", [&](const QString& name) { defaults().removeObject(name); }},
        {"after a plain value", [&](const QString& name) { defaults().setValue(name, 1); }},
        {"after another list", [&](const QString& name) {
             defaults().set(Defaults::Key<std::vector<json>>{name, {}}, {sessionB});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = kSessions + QStringLiteral("-again-") + QString::number(&c - cases);
        c.earlier(name);
        // Waits behind the earlier write on the store's thread without
        // looking at what was written.
        (void)defaults().keptUndecodable(QStringLiteral("nothing"));
        defaults().set(Defaults::Key<std::vector<json>>{name, {}}, {sessionA, sessionB});
        EXPECT_EQ(defaults().get(Defaults::Key<json>{name, nullptr}), json::array({sessionA, sessionB}));
        defaults().waitForWrites();
        EXPECT_EQ(onDiskNow(path, name), json::array({sessionA, sessionB})) << "on disk";
    }
}

// A list made by an element written one at a time, read while another
// program's lock holds that write back: once the disk takes it, the list
// reads as that element makes it (a read that found nothing on disk while
// the write waited is not kept as the list's value).
TEST_F(DefaultsFixture, AListMadeByAnElementTheLockHeldBackReadsOnceWritten) {
    BusyWaitFor longWait(600000);
    const QString name = QStringLiteral("madeByAnElement");
    const json session = {{"fileName", "b"}, {"n", 1}};
    (void)defaults().number(kFontSize); // the store is open
    {
        HeldWriteLock lock(path);
        EXPECT_EQ(defaults().setListElement(name, QStringLiteral("b"), Defaults::elementText(session), true),
                  Defaults::ElementWrite::appended);
        defaults().waitForTries();
        ASSERT_EQ(defaults().lastElementWrite(name, QStringLiteral("b")), Defaults::ElementWriteState::waiting);
        (void)defaults().get(Defaults::Key<json>{name, nullptr});
    }
    ASSERT_TRUE(waitUntil([&] { return defaults().notWrittenYet().isEmpty(); }, 20000));
    EXPECT_EQ(onDiskNow(path, name), json::array({session}));
    EXPECT_EQ(defaults().get(Defaults::Key<json>{name, nullptr}), json::array({session}));
    EXPECT_EQ(defaults().get(Defaults::Key<std::vector<json>>{name, {}}), std::vector<json>{session});
}

