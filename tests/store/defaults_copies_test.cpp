// Two copies of the program on one store: a change one of them kept
// through a full disk or another program's lock is written only over what
// the disk held when the change was held back, so that the last change
// wins across copies as within one; and a copy whose file another copy set
// aside and made again reads the new file.

#include "defaults_fixture.h"

#include "support/private_mounts.h"
#include "support/wait_until.h"

#include <functional>

using nlohmann::json;

namespace {

const QString kList = QStringLiteral("historysu7");
const Defaults::Key<int> kFontSize{QStringLiteral("fontSize"), 14};
const QString kUserId = QStringLiteral("userId");
const Defaults::OptionalKey<json> kUserInfo{QStringLiteral("userInfo")};

Defaults::ElementText session(const char* fileName, int sentences) {
    json models = json::array();
    for (int i = 0; i < sentences; ++i)
        models.push_back({{"index", i}, {"sourceText", "第" + std::to_string(i) + "句。"}});
    return Defaults::elementText(json{{"fileName", fileName}, {"models", std::move(models)}});
}

// The sentences of each session of the list, by name, as `store` reads it.
json sessions(Defaults& store) {
    json read = json::object();
    for (const json& element : store.get(Defaults::Key<std::vector<json>>{kList, {}}))
        read[element.value("fileName", "?")] = element.value("models", json::array()).size();
    return read;
}

// An entry this run changes while the disk does not take it, and what the
// other copy changes after that, before this run's retry.
struct Change {
    const char* what;
    std::function<void(Defaults&)> here;
    std::function<void(Defaults&)> there; // none: the other copy leaves it alone
    std::function<json(Defaults&)> read;
    json expected;
};

std::vector<Change> changes() {
    const auto fontSize = [](Defaults& store) { return json(store.get(kFontSize)); };
    const auto userId = [](Defaults& store) {
        const std::optional<QString> id = store.string(kUserId);
        return id ? json(id->toStdString()) : json();
    };
    const auto session = [](const char* fileName) {
        return [fileName](Defaults& store) { return sessions(store).value(fileName, json("absent")); };
    };
    return {
        {"a value the other copy changed since", [](Defaults& store) { store.set(kFontSize, 24); },
         [](Defaults& store) { store.set(kFontSize, 30); }, fontSize, 30},
        {"a removal the other copy undid since", [](Defaults& store) { store.removeObject(kUserId); },
         [](Defaults& store) { store.setValue(kUserId, QStringLiteral("u8")); }, userId, "u8"},
        {"a session the other copy changed since",
         [](Defaults& store) { store.setListElement(kList, QStringLiteral("f2"), ::session("f2", 7), true); },
         [](Defaults& store) { store.setListElement(kList, QStringLiteral("f2"), ::session("f2", 9), false); },
         session("f2"), 9},
        {"a session the other copy removed since",
         [](Defaults& store) { store.setListElement(kList, QStringLiteral("f1"), ::session("f1", 4), true); },
         [](Defaults& store) {
             int64_t element = 0;
             store.forEachElementEnds(kList, 64, [&](const Defaults::ElementEnds& ends) {
                 if (!ends.whole) return Defaults::EndsAnswer::whole;
                 if (json::parse(ends.head).value("fileName", "") != "f1") return Defaults::EndsAnswer::next;
                 element = ends.element;
                 return Defaults::EndsAnswer::stop;
             });
             EXPECT_EQ(store.removeListElement(kList, element, QStringLiteral("f1")),
                       Defaults::ElementRemoval::removed);
         },
         session("f1"), "absent"},
        {"a value the other copy left alone", [](Defaults& store) { store.set(kUserInfo, json{{"userId", "u9"}}); },
         nullptr, [](Defaults& store) { return store.get(kUserInfo).value_or(json()); }, json{{"userId", "u9"}}},
    };
}

// What a store of its own reads from the file now.
void expectOnDisk(const QString& path, const std::vector<Change>& rows) {
    platform::MemoryKeychain keychain;
    Defaults store(path, keychain);
    for (const Change& row : rows)
        EXPECT_EQ(row.read(store), row.expected) << row.what << ", on disk";
}

// Every change of `rows` made here while the disk does not take it; then,
// with this store's thread held (no retry of it can run), `letTheDiskTakeIt`
// and the other copy's changes, written at once; then this run's retry.
void lastChangeWins(Defaults& here, const QString& path, const std::vector<Change>& rows,
                    const std::function<void()>& letTheDiskTakeIt) {
    for (const Change& row : rows)
        row.here(here);
    here.waitForTries();
    ASSERT_EQ(here.lastElementWrite(kList, QStringLiteral("f2")), Defaults::ElementWriteState::waiting);
    ASSERT_EQ(here.notWrittenYet().size(), 5) << here.notWrittenYet().join(' ').toStdString();
    {
        HeldStoreThread held(here, kList);
        ASSERT_TRUE(held.holding());
        letTheDiskTakeIt();
        platform::MemoryKeychain otherKeychain;
        Defaults other(path, otherKeychain);
        for (const Change& row : rows) {
            if (row.there)
                row.there(other);
        }
        other.waitForWrites();
        EXPECT_TRUE(other.notWrittenYet().isEmpty()) << "the other copy wrote its changes at once";
    }
    ASSERT_TRUE(waitUntil([&] { return here.notWrittenYet().isEmpty(); }, 20000))
        << here.notWrittenYet().join(' ').toStdString();
    for (const Change& row : rows)
        EXPECT_EQ(row.read(here), row.expected) << row.what << ", as this run reads it";
    EXPECT_EQ(here.lastElementWrite(kList, QStringLiteral("f2")), Defaults::ElementWriteState::onDisk)
        << "the disk holds the session's newest change";
    EXPECT_EQ(here.lastElementWrite(kList, QStringLiteral("f1")), Defaults::ElementWriteState::missing)
        << "removed by the other copy: its writer writes it no more";
    expectOnDisk(path, rows);
}

// What both roads start from: a signed-in user's store with two sessions.
void storeSomething(Defaults& store) {
    store.set(kFontSize, 20);
    store.setValue(kUserId, QStringLiteral("u7"));
    store.setListElement(kList, QStringLiteral("f1"), session("f1", 3), true);
    store.setListElement(kList, QStringLiteral("f2"), session("f2", 5), true);
    store.waitForWrites();
}

class TwoCopiesTest : public DefaultsFixture {
protected:
    void TearDown() override {
        DefaultsFixture::TearDown();
        QString error;
        if (mounted && !unmount(QFileInfo(path).absolutePath(), &error)) ADD_FAILURE() << error.toStdString();
    }
    bool mounted = false;
};

} // namespace

// This copy starts on a full disk (a store closed cleanly, the disk then
// filled to its last byte) and keeps its changes; space comes back, the
// other copy changes some of the same entries and writes them at once:
// this copy's retry writes what the other did not change since, and leaves
// the other's newer changes, which this copy then reads.
TEST_F(TwoCopiesTest, AChangeKeptThroughAFullDiskIsNotWrittenOverANewerOne) {
    if (!runsInPrivateMounts()) return;
    const QString folder = QFileInfo(path).absolutePath();
    Defaults::setShared(nullptr);
    ASSERT_TRUE(QDir().mkpath(folder));
    QString error;
    mounted = mountSmallDisk(folder, 400 * 1024, &error);
    ASSERT_TRUE(mounted) << error.toStdString();
    storeSomething(reopen());
    Defaults::setShared(nullptr);
    ASSERT_TRUE(fillUp(folder, &error)) << error.toStdString();
    reopen();
    ASSERT_NO_FATAL_FAILURE(lastChangeWins(defaults(), path, changes(), [&] {
        ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/filler")));
    }));
}

// The same where another program's lock held this copy's changes back:
// the lock goes and the other copy writes within the retry's second.
TEST_F(TwoCopiesTest, AChangeKeptThroughAnotherProgramsLockIsNotWrittenOverANewerOne) {
    BusyWaitFor longWait(600000);
    storeSomething(defaults());
    reopen();
    auto lock = std::make_unique<HeldWriteLock>(path);
    ASSERT_NO_FATAL_FAILURE(lastChangeWins(defaults(), path, changes(), [&] { lock.reset(); }));
}

// The other copy's change came before this run's, which the lock then held
// back: this run's change is the newer one and is written over it.
TEST_F(TwoCopiesTest, AChangeKeptThroughALockIsWrittenOverAnOlderOne) {
    BusyWaitFor longWait(600000);
    storeSomething(defaults());
    reopen();
    (void)defaults().get(kFontSize); // read before the other copy's change
    platform::MemoryKeychain otherKeychain;
    Defaults other(path, otherKeychain);
    other.set(kFontSize, 30);
    other.setListElement(kList, QStringLiteral("f2"), session("f2", 9), false);
    other.waitForWrites();
    {
        HeldWriteLock lock(path);
        defaults().set(kFontSize, 24);
        defaults().setListElement(kList, QStringLiteral("f2"), session("f2", 7), false);
        defaults().waitForTries();
        ASSERT_EQ(defaults().notWrittenYet().size(), 2);
    }
    ASSERT_TRUE(waitUntil([&] { return defaults().notWrittenYet().isEmpty(); }, 20000));
    EXPECT_EQ(defaults().get(kFontSize), 24);
    EXPECT_EQ(sessions(defaults()), (json{{"f1", 3}, {"f2", 7}}));
    platform::MemoryKeychain keychain;
    Defaults fresh(path, keychain);
    EXPECT_EQ(fresh.get(kFontSize), 24);
    EXPECT_EQ(sessions(fresh), (json{{"f1", 3}, {"f2", 7}}));
}

// Another copy of the program made the store again while this copy had it
// open: the file set aside with its log, a new file put in its place. This
// copy's next read, before any write of its own, reads the new file, not
// the one set aside.
TEST_F(TwoCopiesTest, AReadAfterAnotherCopyMadeTheStoreAgainReadsTheNewFile) {
    storeSomething(defaults());
    reopen();
    EXPECT_EQ(defaults().get(kFontSize), 20); // the store is open
    const QString made = dir.filePath(QStringLiteral("made/preferences.sqlite"));
    {
        platform::MemoryKeychain keychain;
        Defaults again(made, keychain);
        storeSomething(again);
        again.setListElement(kList, QStringLiteral("f3"), session("f3", 2), true);
        again.setValue(kUserId, QStringLiteral("u8"));
        again.waitForWrites();
    }
    const QString aside = path + QStringLiteral(".corrupt-test");
    for (const char* companion : {"", "-wal", "-shm"}) {
        if (QFileInfo::exists(path + QLatin1String(companion))) {
            ASSERT_TRUE(QFile::rename(path + QLatin1String(companion), aside + QLatin1String(companion)));
        }
    }
    ASSERT_TRUE(QFile::rename(made, path));

    EXPECT_EQ(sessions(defaults()), (json{{"f1", 3}, {"f2", 5}, {"f3", 2}}));
    EXPECT_EQ(defaults().string(kUserId), QStringLiteral("u8"));
}
