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
#include <optional>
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

namespace {

// The list under `name` as each read of this run gives it: whole, element
// by element, by its elements' ends (as the history reads them, each
// element's text then asked by the name the ends gave it).
struct ListReads {
    json whole;
    json elements = json::array();
    json ends = json::array();
    json texts = json::array();
};
ListReads readList(Defaults& store, const QString& name) {
    ListReads reads;
    reads.whole = store.get(Defaults::Key<json>{name, nullptr});
    for (const json& element : store.get(Defaults::Key<std::vector<json>>{name, {}})) reads.elements.push_back(element);
    std::vector<int64_t> named;
    store.forEachElementEnds(name, 64, [&](const Defaults::ElementEnds& ends) {
        if (!ends.whole) return Defaults::EndsAnswer::whole;
        reads.ends.push_back(parseJson(ends.head));
        named.push_back(ends.element);
        return Defaults::EndsAnswer::next;
    });
    for (int64_t element : named) {
        const std::optional<std::string> text = store.listElementText(name, element);
        reads.texts.push_back(text ? parseJson(*text) : json("no text for " + std::to_string(element)));
    }
    return reads;
}

void expectReads(Defaults& store, const QString& name, const json& expected) {
    const ListReads reads = readList(store, name);
    EXPECT_EQ(reads.whole, expected) << "the whole list";
    EXPECT_EQ(reads.elements, expected) << "element by element";
    EXPECT_EQ(reads.ends, expected) << "by the elements' ends";
    EXPECT_EQ(reads.texts, expected) << "each element's text";
}

// The name forEachElementEnds gives the element of `name` named `fileName`.
int64_t elementNamed(Defaults& store, const QString& name, const std::string& fileName) {
    int64_t found = 0;
    store.forEachElementEnds(name, 64, [&](const Defaults::ElementEnds& ends) {
        if (!ends.whole) return Defaults::EndsAnswer::whole;
        if (parseJson(ends.head).value("fileName", "") != fileName) return Defaults::EndsAnswer::next;
        found = ends.element;
        return Defaults::EndsAnswer::stop;
    });
    return found;
}

} // namespace

// Sessions written one at a time while another program holds the store:
// every read of the list gives what the run wrote (an element rewritten,
// one appended), while the lock holds and once the disk took them.
TEST_F(DefaultsFixture, EveryReadOfAListGivesTheElementWritesTheLockHoldsBack) {
    BusyWaitFor longWait(600000);
    // Long enough that the history reads them by their ends.
    const json a1 = {{"fileName", "a"}, {"text", std::string(300, 'x')}};
    const json a2 = {{"fileName", "a"}, {"text", std::string(400, 'y')}};
    const json b = {{"fileName", "b"}, {"n", 1}};
    const json c = {{"fileName", "c"}, {"text", std::string(300, 'z')}};
    defaults().set(Defaults::Key<std::vector<json>>{kSessions, {}}, {a1, c});
    defaults().waitForWrites();
    const json written = json::array({a2, c, b});
    {
        HeldWriteLock lock(path);
        EXPECT_EQ(defaults().setListElement(kSessions, QStringLiteral("a"), Defaults::elementText(a2), false),
                  Defaults::ElementWrite::replaced);
        EXPECT_EQ(defaults().setListElement(kSessions, QStringLiteral("b"), Defaults::elementText(b), true),
                  Defaults::ElementWrite::appended);
        defaults().waitForTries();
        ASSERT_EQ(defaults().lastElementWrite(kSessions, QStringLiteral("a")), Defaults::ElementWriteState::waiting);
        ASSERT_EQ(defaults().lastElementWrite(kSessions, QStringLiteral("b")), Defaults::ElementWriteState::waiting);
        SCOPED_TRACE("while the lock holds");
        expectReads(defaults(), kSessions, written);
    }
    ASSERT_TRUE(waitUntil([&] { return onDiskNow(path, kSessions) == written; }, 20000));
    SCOPED_TRACE("once on disk");
    expectReads(defaults(), kSessions, written);
}

// A session deleted while a write of it the lock held back waits for its
// retry (the lock gone a moment before): it stays deleted, in the run and
// on disk, whether it was on disk before or only appended in this run.
TEST_F(DefaultsFixture, ASessionDeletedWhileItsWriteWaitsStaysDeleted) {
    BusyWaitFor shortWait(300);
    const json a1 = {{"fileName", "a"}, {"n", 1}};
    const json a2 = {{"fileName", "a"}, {"n", 2}};
    const json b = {{"fileName", "b"}, {"n", 1}};
    const json c = {{"fileName", "c"}, {"n", 1}};
    struct Case {
        const char* what;
        json written;  // the write the lock holds back
        json expected; // on disk, once the session is deleted
    };
    const Case cases[] = {
        {"a session on disk, rewritten", a2, json::array({c})},
        {"a session appended in this run", b, json::array({a1, c})},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        const QString name = kSessions + QString::number(&row - cases);
        const std::string fileName = row.written["fileName"];
        const QString file = QString::fromStdString(fileName);
        defaults().set(Defaults::Key<std::vector<json>>{name, {}}, {a1, c});
        defaults().waitForWrites();
        ToldWriteProblems told;
        int64_t element = 0;
        {
            HeldWriteLock lock(path);
            (void)defaults().setListElement(name, file, Defaults::elementText(row.written), true);
            // Told once held past the busy wait: the retries are far apart by then.
            ASSERT_TRUE(waitUntil([&] { return !told.problems.empty(); }, 20000));
            element = elementNamed(defaults(), name, fileName);
            ASSERT_NE(element, 0) << "the run reads the session it wrote";
            lock.release();
            EXPECT_EQ(defaults().removeListElement(name, element, file), Defaults::ElementRemoval::removed);
        }
        EXPECT_EQ(defaults().lastElementWrite(name, file), Defaults::ElementWriteState::missing)
            << "its writer writes it no more";
        defaults().waitForWrites();
        EXPECT_TRUE(defaults().notWrittenYet().isEmpty()) << defaults().notWrittenYet().join(' ').toStdString();
        EXPECT_EQ(onDiskNow(path, name), row.expected);
        expectReads(defaults(), name, row.expected);
    }
}

// An element written and then the list set whole without it, while the
// disk takes neither yet: the list set last is the list, in the run and on
// disk, whether the element's write was held back already (another
// program's lock) or still queued when the list was set (the store's thread
// held, behind the try of a change asked before it).
TEST_F(DefaultsFixture, AListSetWholeAfterAnElementWriteIsTheListOnceTheLockGoes) {
    BusyWaitFor longWait(600000);
    const json a = {{"fileName", "a"}, {"n", 1}};
    const json b = {{"fileName", "b"}, {"n", 1}};
    for (const bool triedFirst : {true, false}) {
        SCOPED_TRACE(triedFirst ? "the element's write held back" : "the element's write still queued");
        const QString name = kSessions + (triedFirst ? QStringLiteral("-tried") : QStringLiteral("-queued"));
        defaults().set(Defaults::Key<std::vector<json>>{name, {}}, {a});
        defaults().waitForWrites();
        if (!triedFirst) { // known to be on disk: its next write is queued with no read first
            defaults().setListElement(name, QStringLiteral("b"), Defaults::elementText({{"fileName", "b"}}), true);
            defaults().waitForWrites();
        }
        {
            std::optional<HeldWriteLock> lock;
            std::optional<HeldStoreThread> held;
            if (triedFirst) {
                lock.emplace(path);
            } else {
                held.emplace(defaults(), name);
                ASSERT_TRUE(held->holding());
                defaults().setValue(kFontSize, 15); // its write is queued first, the list's goes with it
            }
            EXPECT_EQ(defaults().setListElement(name, QStringLiteral("b"), Defaults::elementText(b), true),
                      triedFirst ? Defaults::ElementWrite::appended : Defaults::ElementWrite::replaced);
            if (triedFirst) {
                defaults().waitForTries();
                ASSERT_EQ(defaults().lastElementWrite(name, QStringLiteral("b")), Defaults::ElementWriteState::waiting);
            }
            defaults().set(Defaults::Key<std::vector<json>>{name, {}}, {a});
            if (triedFirst) {
                EXPECT_EQ(defaults().get(Defaults::Key<json>{name, nullptr}), json::array({a})) << "while the lock holds";
            }
        }
        ASSERT_TRUE(waitUntil([&] { return defaults().notWrittenYet().isEmpty(); }, 20000))
            << defaults().notWrittenYet().join(' ').toStdString();
        defaults().waitForWrites();
        EXPECT_EQ(onDiskNow(path, name), json::array({a})) << "on disk";
        expectReads(defaults(), name, json::array({a}));
        EXPECT_NE(defaults().lastElementWrite(name, QStringLiteral("b")), Defaults::ElementWriteState::waiting);
    }
}

// Sessions appended while another program's lock holds their writes back
// (one appended, one on disk rewritten, a running one appended), then the
// running one written again once the lock went, before the retry of the
// held ones: they land in the order they were appended, in the run and on
// disk (the running one was written at once and landed before the first).
TEST_F(DefaultsFixture, HeldBackAppendsLandInTheOrderTheyWereMade) {
    BusyWaitFor longWait(600000);
    const json f1 = {{"fileName", "f1"}, {"n", 1}};
    const json f1Again = {{"fileName", "f1"}, {"n", 2}};
    const json f2 = {{"fileName", "f2"}, {"n", 1}};
    const json f3 = {{"fileName", "f3"}, {"n", 1}};
    const json f3Again = {{"fileName", "f3"}, {"n", 2}};
    const json f5 = {{"fileName", "f5"}, {"n", 1}};
    defaults().set(Defaults::Key<std::vector<json>>{kSessions, {}}, {f1, f2});
    defaults().waitForWrites();
    {
        HeldWriteLock lock(path);
        EXPECT_EQ(defaults().setListElement(kSessions, QStringLiteral("f5"), Defaults::elementText(f5), true),
                  Defaults::ElementWrite::appended);
        EXPECT_EQ(defaults().setListElement(kSessions, QStringLiteral("f1"), Defaults::elementText(f1Again), true),
                  Defaults::ElementWrite::replaced);
        EXPECT_EQ(defaults().setListElement(kSessions, QStringLiteral("f3"), Defaults::elementText(f3), true),
                  Defaults::ElementWrite::appended);
        defaults().waitForTries();
        for (const char* file : {"f5", "f1", "f3"})
            ASSERT_EQ(defaults().lastElementWrite(kSessions, QString::fromLatin1(file)),
                      Defaults::ElementWriteState::waiting) << file;
        // The lock goes while the store's thread is busy: the running
        // session's next write is the first thing it does after.
        HeldStoreThread held(defaults(), kSessions);
        ASSERT_TRUE(held.holding());
        lock.release();
        defaults().setListElement(kSessions, QStringLiteral("f3"), Defaults::elementText(f3Again), true);
    }
    ASSERT_TRUE(waitUntil([&] { return defaults().notWrittenYet().isEmpty(); }, 20000))
        << defaults().notWrittenYet().join(' ').toStdString();
    defaults().waitForWrites();
    const json written = json::array({f1Again, f2, f5, f3Again});
    EXPECT_EQ(onDiskNow(path, kSessions), written);
    expectReads(defaults(), kSessions, written);
    reopen();
    expectReads(defaults(), kSessions, written);
}

// An element whose write the lock held back, written again while the
// store's thread is busy: until that write lands the element is among
// what is not on disk yet (the held write was dropped for the queued one,
// and the list said nothing was waiting).
TEST_F(DefaultsFixture, AnElementWrittenAgainIsNotWrittenYetUntilItsWriteLands) {
    BusyWaitFor longWait(600000);
    const json a = {{"fileName", "a"}, {"n", 1}};
    const json b1 = {{"fileName", "b"}, {"n", 1}};
    const json b2 = {{"fileName", "b"}, {"n", 2}};
    defaults().set(Defaults::Key<std::vector<json>>{kSessions, {}}, {a});
    defaults().waitForWrites();
    {
        HeldWriteLock lock(path);
        defaults().setListElement(kSessions, QStringLiteral("b"), Defaults::elementText(b1), true);
        defaults().waitForTries();
        ASSERT_EQ(defaults().lastElementWrite(kSessions, QStringLiteral("b")), Defaults::ElementWriteState::waiting);
        EXPECT_EQ(defaults().notWrittenYet(), QStringList{QStringLiteral("sessions/b")}) << "held back";
        HeldStoreThread held(defaults(), kSessions);
        ASSERT_TRUE(held.holding());
        lock.release();
        defaults().setListElement(kSessions, QStringLiteral("b"), Defaults::elementText(b2), true);
        EXPECT_EQ(defaults().notWrittenYet(), QStringList{QStringLiteral("sessions/b")}) << "its new write queued";
        EXPECT_EQ(onDiskNow(path, kSessions), json::array({a}));
    }
    ASSERT_TRUE(waitUntil([&] { return defaults().notWrittenYet().isEmpty(); }, 20000))
        << defaults().notWrittenYet().join(' ').toStdString();
    EXPECT_EQ(onDiskNow(path, kSessions), json::array({a, b2}));
    EXPECT_EQ(defaults().lastElementWrite(kSessions, QStringLiteral("b")), Defaults::ElementWriteState::onDisk);
}
