#include "defaults_fixture.h"

#include "support/private_mounts.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>

#include <SQLiteCpp/Statement.h>

#include <map>
#include <utility>
#include <vector>

using nlohmann::json;

namespace {

const QString kList = QStringLiteral("historysu7");
const Defaults::Key<int> kFontSize{QStringLiteral("fontSize"), 14};

Defaults::ElementText session(const char* fileName, int sentences) {
    json models = json::array();
    for (int i = 0; i < sentences; ++i)
        models.push_back({{"index", i}, {"sourceText", "第" + std::to_string(i) + "句，和平常的一句话差不多长。"},
                          {"resultText", "Sentence " + std::to_string(i) + ", about as long as usual."}});
    return Defaults::elementText(json{{"fileName", fileName}, {"models", std::move(models)}});
}

// A store whose folder the disk takes no writes into, and what the program
// hears of it through the write-problem handler.
class UnwritableStoreTest : public DefaultsFixture {
protected:
    void SetUp() override {
        DefaultsFixture::SetUp();
        folder = QFileInfo(path).absolutePath();
        Defaults::setWriteProblemHandler(
            [this](Defaults::WriteProblem problem, const QString& detail) { told.emplace_back(problem, detail); });
    }
    void TearDown() override {
        Defaults::setWriteProblemHandler(nullptr);
        DefaultsFixture::TearDown();
        // The temporary folder goes away whole.
        QString error;
        if (mounted && !unmount(folder, &error)) ADD_FAILURE() << error.toStdString();
    }

    void storeSomething() {
        defaults().set(kFontSize, 20);
        defaults().setValue(QStringLiteral("userId"), QStringLiteral("u7"));
        defaults().setListElement(kList, QStringLiteral("f1"), session("f1", 3), true);
        defaults().setListElement(kList, QStringLiteral("f2"), session("f2", 5), true);
        defaults().waitForWrites();
    }
    void expectStored() {
        EXPECT_EQ(defaults().get(kFontSize), 20);
        EXPECT_EQ(defaults().string(QStringLiteral("userId")), QStringLiteral("u7"));
        const json list = defaults().get(Defaults::Key<json>{kList, nullptr});
        ASSERT_TRUE(list.is_array()) << list.dump();
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[1]["models"].size(), 5u);
    }
    // A run whose folder is on a small disk of its own (400 KB).
    void startOnASmallDisk() {
        Defaults::setShared(nullptr);
        ASSERT_TRUE(QDir().mkpath(folder));
        QString error;
        mounted = mountSmallDisk(folder, 400 * 1024, &error);
        ASSERT_TRUE(mounted) << error.toStdString();
        reopen();
    }
    // A signed-in user's store closed cleanly on a small disk, which is then
    // filled to its last byte, and a new run started.
    void startOnAFullDisk() {
        ASSERT_NO_FATAL_FAILURE(startOnASmallDisk());
        QString error;
        storeSomething();
        defaults().set(Defaults::OptionalKey<json>{QStringLiteral("userInfo")}, json{{"userId", "u7"}});
        Defaults::setShared(nullptr);
        ASSERT_FALSE(QFileInfo::exists(path + QStringLiteral("-shm"))) << "a clean close leaves no index";
        ASSERT_TRUE(fillUp(folder, &error)) << error.toStdString();
        reopen();
    }
    // Every file of the folder with its bytes.
    QMap<QString, QByteArray> folderBytes() const {
        QMap<QString, QByteArray> files;
        for (const QString& name : QDir(folder).entryList(QDir::Files)) {
            QFile file(QDir(folder).filePath(name));
            if (file.open(QIODevice::ReadOnly)) files.insert(name, file.readAll());
        }
        return files;
    }
    // What the handler heard, once the main thread had it.
    std::vector<Defaults::WriteProblem> problemsTold() {
        QCoreApplication::sendPostedEvents();
        std::vector<Defaults::WriteProblem> problems;
        for (const auto& [problem, detail] : told) problems.push_back(problem);
        return problems;
    }

    QString folder;
    bool mounted = false;
    std::vector<std::pair<Defaults::WriteProblem, QString>> told;
};

struct ReadOnlyCase {
    const char* name;
    // As a run killed while the store was open leaves it: the write-ahead
    // log and its index beside the file, the last writes only in the log.
    bool leftByAKilledRun;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out) { *out << c.name; }

class ReadOnlyFolderTest : public UnwritableStoreTest, public ::testing::WithParamInterface<ReadOnlyCase> {};

} // namespace

// The folder is mounted read-only: everything stored still reads, the user
// is told once that changes cannot be kept, a session written now is not
// said to be on disk, and no stored byte changes.
TEST_P(ReadOnlyFolderTest, EverythingStoredReadsAndTheUserIsToldOnce) {
    if (!runsInPrivateMounts()) return;
    storeSomething();
    if (GetParam().leftByAKilledRun) {
        QMap<QString, QByteArray> asKilled = folderBytes();
        ASSERT_TRUE(asKilled.contains(QStringLiteral("preferences.sqlite-wal")));
        Defaults::setShared(nullptr);
        for (const QString& name : QDir(folder).entryList(QDir::Files)) QFile::remove(QDir(folder).filePath(name));
        for (auto file = asKilled.begin(); file != asKilled.end(); ++file) {
            QFile out(QDir(folder).filePath(file.key()));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(file.value());
        }
    } else {
        Defaults::setShared(nullptr);
        ASSERT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal"))) << "a clean close leaves no log";
    }
    const QMap<QString, QByteArray> before = folderBytes();
    QString error;
    mounted = mountReadOnly(folder, &error);
    ASSERT_TRUE(mounted) << error.toStdString();

    reopen();
    expectStored();
    EXPECT_EQ(problemsTold(), std::vector{Defaults::WriteProblem::readOnly});
    ASSERT_FALSE(told.empty());
    EXPECT_FALSE(told[0].second.isEmpty()) << "the database's own words";

    defaults().set(kFontSize, 24);
    defaults().setListElement(kList, QStringLiteral("f3"), session("f3", 2), true);
    defaults().waitForWrites();
    EXPECT_EQ(defaults().lastElementWrite(kList, QStringLiteral("f3")), Defaults::ElementWriteState::notWritten);
    EXPECT_EQ(problemsTold(), std::vector{Defaults::WriteProblem::readOnly}) << "told once";

    Defaults::setShared(nullptr);
    EXPECT_EQ(folderBytes(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOnlyFolderTest,
                         ::testing::Values(ReadOnlyCase{"closedCleanly", false}, ReadOnlyCase{"leftByAKilledRun", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The folder's disk fills up under a session's write: the write is not said
// to be on disk, the user is told once that the disk is full, and what was
// stored before still reads in the next run.
TEST_F(UnwritableStoreTest, AFullDiskIsToldOnceAndLosesNothingStoredBefore) {
    if (!runsInPrivateMounts()) return;
    ASSERT_NO_FATAL_FAILURE(startOnASmallDisk());
    storeSomething();
    EXPECT_EQ(defaults().lastElementWrite(kList, QStringLiteral("f2")), Defaults::ElementWriteState::onDisk);
    EXPECT_TRUE(problemsTold().empty());

    // About 1 MB of sentences on a disk of 400 KB: kept to be written once
    // the disk takes it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        defaults().setListElement(kList, QStringLiteral("f3"), session("f3", 8000), true);
        defaults().waitForWrites();
        EXPECT_EQ(defaults().lastElementWrite(kList, QStringLiteral("f3")), Defaults::ElementWriteState::waiting);
        EXPECT_EQ(defaults().lastElementProblem(kList, QStringLiteral("f3")), Defaults::WriteProblem::diskFull);
    }
    ASSERT_TRUE(waitUntil([&] { return !told.empty(); }));
    EXPECT_EQ(problemsTold(), std::vector{Defaults::WriteProblem::diskFull}) << "told once";
    EXPECT_TRUE(told[0].second.contains(QStringLiteral("full"))) << told[0].second.toStdString();
    EXPECT_EQ(defaults().lastElementWrite(kList, QStringLiteral("f2")), Defaults::ElementWriteState::onDisk) << "an element written before stays written";

    Defaults::setShared(nullptr);
    reopen();
    expectStored();
}

// A read-only folder without a store (a new user's): nothing can be kept,
// and the user hears why instead of finding the settings gone next time.
TEST_F(UnwritableStoreTest, AReadOnlyFolderWithoutAStoreIsToldOnce) {
    if (!runsInPrivateMounts()) return;
    Defaults::setShared(nullptr);
    ASSERT_TRUE(QDir().mkpath(folder));
    QString error;
    mounted = mountReadOnly(folder, &error);
    ASSERT_TRUE(mounted) << error.toStdString();
    reopen();
    defaults().set(kFontSize, 24);
    EXPECT_EQ(defaults().get(kFontSize), 24) << "the run's value";
    defaults().setListElement(kList, QStringLiteral("f1"), session("f1", 2), true);
    defaults().waitForWrites();
    EXPECT_EQ(defaults().lastElementWrite(kList, QStringLiteral("f1")), Defaults::ElementWriteState::notWritten) << "kept in memory is not on disk";
    EXPECT_EQ(problemsTold(), std::vector{Defaults::WriteProblem::readOnly});
    EXPECT_TRUE(QDir(folder).isEmpty());
}

// The disk of the folder is full when the program starts, holding a
// signed-in user's store closed cleanly: the store's log and its index
// cannot be made, so it is read as it stands (signed in, every session)
// and the user is told once that the disk is full. What the run changes is
// kept, to be written once space comes back.
TEST_F(UnwritableStoreTest, AFullDiskAtStartReadsTheStoreAsItStands) {
    if (!runsInPrivateMounts()) return;
    ASSERT_NO_FATAL_FAILURE(startOnAFullDisk());
    expectStored();
    EXPECT_EQ(defaults().get(Defaults::OptionalKey<json>{QStringLiteral("userInfo")}), (json{{"userId", "u7"}}))
        << "still signed in";
    EXPECT_EQ(problemsTold(), std::vector{Defaults::WriteProblem::diskFull});
    defaults().set(kFontSize, 24);
    defaults().setListElement(kList, QStringLiteral("f3"), session("f3", 2), true);
    defaults().waitForWrites();
    EXPECT_EQ(defaults().get(kFontSize), 24) << "the run's value";
    EXPECT_EQ(defaults().lastElementWrite(kList, QStringLiteral("f3")), Defaults::ElementWriteState::waiting);
    EXPECT_EQ(defaults().lastElementProblem(kList, QStringLiteral("f3")), Defaults::WriteProblem::diskFull);
    EXPECT_EQ(problemsTold(), std::vector{Defaults::WriteProblem::diskFull}) << "told once";
}

// The same start, then space comes back: with no further call, the store
// is opened for writing and the disk holds what the run kept (a value, a
// removal, a session's element), in the order the run made them, as the
// user was told; the session is said to be saved.
TEST_F(UnwritableStoreTest, AFullDiskAtStartWritesWhatTheRunKeptOnceSpaceComesBack) {
    if (!runsInPrivateMounts()) return;
    ASSERT_NO_FATAL_FAILURE(startOnAFullDisk());
    defaults().set(kFontSize, 24);
    defaults().removeObject(QStringLiteral("userId"));
    defaults().setListElement(kList, QStringLiteral("f3"), session("f3", 2), true);
    defaults().setListElement(kList, QStringLiteral("f3"), session("f3", 4), true);
    // A list written whole, and an element added to it before that reached
    // the disk: written with the list.
    const QString other = QStringLiteral("historysu8");
    defaults().set(Defaults::Key<std::vector<json>>{other, {}}, {json{{"fileName", "g1"}}});
    defaults().setListElement(other, QStringLiteral("g2"), session("g2", 1), true);
    defaults().waitForWrites();
    EXPECT_EQ(defaults().lastElementWrite(kList, QStringLiteral("f3")), Defaults::ElementWriteState::waiting);
    EXPECT_EQ(defaults().lastElementWrite(other, QStringLiteral("g2")), Defaults::ElementWriteState::waiting);

    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/filler")));
    // Read by a connection of its own, straight from the file.
    const auto onDisk = [&] {
        try {
            SQLite::Database db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READWRITE);
            const auto text = [&](const char* sql) {
                SQLite::Statement query(db, sql);
                return query.executeStep() ? query.getColumn(0).getString() : std::string("(none)");
            };
            const auto fileNames = [&](const std::string& list) {
                return text(("SELECT group_concat(fileName) FROM (SELECT fileName FROM elements WHERE list = '" + list +
                             "' AND kept = 0 ORDER BY position)")
                                .c_str());
            };
            return text("SELECT CAST(value AS TEXT) FROM entries WHERE name = 'fontSize'") + " " +
                   text("SELECT count(*) FROM entries WHERE name = 'userId'") + " " + fileNames("historysu7") + " " +
                   fileNames("historysu8");
        } catch (const SQLite::Exception& error) {
            return std::string(error.what());
        }
    };
    std::string last;
    EXPECT_TRUE(waitUntil([&] { return (last = onDisk()) == "24 0 f1,f2,f3 g1,g2"; }, 20000)) << last;
    EXPECT_TRUE(waitUntil([&] {
        return defaults().lastElementWrite(kList, QStringLiteral("f3")) == Defaults::ElementWriteState::onDisk &&
               defaults().lastElementWrite(other, QStringLiteral("g2")) == Defaults::ElementWriteState::onDisk;
    }));
    EXPECT_EQ(problemsTold(), std::vector{Defaults::WriteProblem::diskFull}) << "told once";

    Defaults::setShared(nullptr);
    reopen();
    EXPECT_EQ(defaults().get(kFontSize), 24);
    EXPECT_FALSE(defaults().string(QStringLiteral("userId"))) << "the removal written";
    const json list = defaults().get(Defaults::Key<json>{kList, nullptr});
    ASSERT_TRUE(list.is_array() && list.size() == 3u) << list.dump();
    EXPECT_EQ(list[2]["models"].size(), 4u) << "the run's last write of the session";
}

namespace {

// What the program prints while it lives (the log goes to standard output).
class CapturedLog {
public:
    CapturedLog() { testing::internal::CaptureStdout(); }
    ~CapturedLog() {
        if (!m_taken) (void)testing::internal::GetCapturedStdout();
    }
    // The lines printed so far; the capture ends.
    QStringList lines() {
        m_taken = true;
        return QString::fromStdString(testing::internal::GetCapturedStdout()).split('\n');
    }

private:
    bool m_taken = false;
};

} // namespace

// A full disk under a running session and a setting changed again and
// again: the log says the problem once for the episode, as the user is
// told, however many writes the disk refuses, and says once when what was
// kept is written; the next episode is said again.
TEST_F(UnwritableStoreTest, AFullDiskIsSaidOnceAnEpisodeInTheLog) {
    if (!runsInPrivateMounts()) return;
    ASSERT_NO_FATAL_FAILURE(startOnAFullDisk());
    for (int episode = 1; episode <= 2; ++episode) {
        SCOPED_TRACE(episode);
        QString error;
        QStringList refused;
        QStringList written;
        {
            CapturedLog log;
            if (episode == 2) {
                EXPECT_TRUE(fillUp(folder, &error)) << error.toStdString();
            }
            // A store opened as it stood refuses every write; one opened for
            // writing, a session too long for the disk (then one that fits,
            // as it was when saved).
            const QString file = episode == 1 ? QStringLiteral("f3") : QStringLiteral("f4");
            for (int write = 0; write < 20; ++write) {
                if (episode == 1) {
                    defaults().setListElement(kList, file, session("f3", 2 + write), true);
                    defaults().set(kFontSize, 30 + write);
                } else {
                    defaults().setListElement(kList, file, session("f4", 8000 + write), true);
                }
                defaults().waitForTries();
                EXPECT_EQ(defaults().lastElementWrite(kList, file), Defaults::ElementWriteState::waiting);
            }
            if (episode == 2) defaults().setListElement(kList, file, session("f4", 2), true);
            EXPECT_TRUE(QFile::remove(folder + QStringLiteral("/filler")));
            EXPECT_TRUE(waitUntil([&] { return defaults().notWrittenYet().isEmpty(); }, 20000));
            defaults().waitForWrites();
            const QStringList lines = log.lines();
            refused = lines.filter(QStringLiteral("cannot write"));
            written = lines.filter(QStringLiteral("every change this run kept"));
        }
        EXPECT_EQ(refused.size(), 1) << refused.join('\n').toStdString();
        EXPECT_EQ(written.size(), 1) << written.join('\n').toStdString();
    }
    EXPECT_EQ(defaults().get(kFontSize), 49);
    EXPECT_EQ(defaults().get(Defaults::Key<json>{kList, nullptr}).size(), 4u);
    EXPECT_EQ(problemsTold(), (std::vector{Defaults::WriteProblem::diskFull, Defaults::WriteProblem::diskFull}))
        << "as the user is told";
}

// The same start, then the folder becomes read-only (mounted so): the store
// cannot come back, the user is told so, and the session waiting for the
// disk is said not to be saved instead of waiting for ever.
TEST_F(UnwritableStoreTest, AFullDiskAtStartThatTurnsReadOnlyIsToldAndWaitsNoMore) {
    if (!runsInPrivateMounts()) return;
    ASSERT_NO_FATAL_FAILURE(startOnAFullDisk());
    defaults().set(kFontSize, 24); // tried first, and stops the tries after it
    defaults().setListElement(kList, QStringLiteral("f3"), session("f3", 2), true);
    defaults().waitForWrites();
    ASSERT_EQ(defaults().lastElementWrite(kList, QStringLiteral("f3")), Defaults::ElementWriteState::waiting);

    QString error;
    ASSERT_TRUE(mountReadOnly(folder, &error)) << error.toStdString();
    EXPECT_TRUE(waitUntil([&] {
        return defaults().lastElementWrite(kList, QStringLiteral("f3")) == Defaults::ElementWriteState::notWritten;
    }));
    EXPECT_EQ(defaults().lastElementProblem(kList, QStringLiteral("f3")), Defaults::WriteProblem::readOnly);
    EXPECT_TRUE(waitUntil([&] {
        return problemsTold() == std::vector{Defaults::WriteProblem::diskFull, Defaults::WriteProblem::readOnly};
    }));
    Defaults::setShared(nullptr);
    QString unmounted;
    EXPECT_TRUE(unmount(folder, &unmounted)) << unmounted.toStdString(); // the read-only mount; the disk's stays
}

// Another copy of the program writes the store in its folder, which is
// seen here read-only (a read-only bind mount): the store read here reads
// what that copy writes, in its log and after, not the file as it stood.
TEST_F(UnwritableStoreTest, AStoreAnotherCopyWritesReadsItsNewRows) {
    if (!runsInPrivateMounts()) return;
    Defaults::setShared(nullptr);
    const QString writerFolder = dir.filePath(QStringLiteral("written-there"));
    ASSERT_TRUE(QDir().mkpath(writerFolder));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString writerPath = writerFolder + QStringLiteral("/preferences.sqlite");
    platform::MemoryKeychain writerKeychain;
    auto writer = std::make_unique<Defaults>(writerPath, writerKeychain);
    writer->setListElement(kList, QStringLiteral("f1"), session("f1", 3), true);
    writer->setListElement(kList, QStringLiteral("f2"), session("f2", 5), true);
    writer.reset(); // closed cleanly: no log, no index
    QString error;
    mounted = bindReadOnly(writerFolder, folder, &error);
    ASSERT_TRUE(mounted) << error.toStdString();

    const auto sessionsRead = [&] {
        std::vector<std::string> names;
        defaults().forEachElementEnds(kList, 1024, [&](const Defaults::ElementEnds& ends) {
            names.push_back(json::parse(ends.whole ? ends.head : std::string(ends.head) + std::string(ends.tail), nullptr,
                                        false)
                                .value("fileName", std::string("?")));
            return Defaults::EndsAnswer::next;
        });
        return names;
    };
    reopen();
    EXPECT_EQ(sessionsRead(), (std::vector<std::string>{"f1", "f2"}));
    EXPECT_EQ(problemsTold(), std::vector{Defaults::WriteProblem::readOnly});

    writer = std::make_unique<Defaults>(writerPath, writerKeychain);
    writer->setListElement(kList, QStringLiteral("f3"), session("f3", 2), true);
    writer->waitForWrites();
    ASSERT_TRUE(QFileInfo::exists(writerPath + QStringLiteral("-wal")));
    EXPECT_EQ(sessionsRead(), (std::vector<std::string>{"f1", "f2", "f3"})) << "a session in the writer's log";
    writer.reset();
    EXPECT_EQ(sessionsRead(), (std::vector<std::string>{"f1", "f2", "f3"})) << "the log written into the file";
}

// Element ids past what a piece's key holds (a hostile file) in a folder
// that takes no writes, where they cannot be numbered again: such an
// element reads as no element, never as another's pieces, and nothing
// reaches past a key's range.
TEST_F(UnwritableStoreTest, ElementIdsPastAKeysRangeReadAsNoElementWhereTheyStay) {
    if (!runsInPrivateMounts()) return;
    storeSomething();
    Defaults::setShared(nullptr);
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        // 2^44 + the first element's id: its pieces' keys, counted past
        // the end of the numbers, would be the first element's.
        db.exec("INSERT INTO elements(id, list, kept, position, fileName) "
                "SELECT (1 << 44) + MIN(id), list, 0, 1000, 'alias' FROM elements WHERE list = 'historysu7'");
        db.exec("INSERT INTO elements(id, list, kept, position, fileName) "
                "VALUES(9223372036854775807, 'historysu7', 0, 1001, 'last')");
    }
    QString error;
    mounted = mountReadOnly(folder, &error);
    ASSERT_TRUE(mounted) << error.toStdString();

    reopen();
    expectStored();
    std::vector<int64_t> read;
    defaults().forEachElementEnds(kList, 1024, [&](const Defaults::ElementEnds& ends) {
        read.push_back(ends.element);
        return Defaults::EndsAnswer::next;
    });
    EXPECT_EQ(read.size(), 2u) << "each element once, none of the others";
    defaults().setListElement(kList, QStringLiteral("alias"), session("alias", 1), false);
    defaults().waitForWrites();
    EXPECT_EQ(defaults().lastElementWrite(kList, QStringLiteral("alias")), Defaults::ElementWriteState::notWritten);
}

// Two sessions appended on a full disk, then room made for the first one
// only: it lands, the second stays held back. Each row the history took
// while both were held back keeps its own session's text, the first one's
// from the disk now, never the second's.
TEST_F(UnwritableStoreTest, OnlyTheFirstOfTwoHeldBackSessionsLandingKeepsEachRowItsOwnText) {
    if (!runsInPrivateMounts()) return;
    ASSERT_NO_FATAL_FAILURE(startOnAFullDisk());
    defaults().setListElement(kList, QStringLiteral("f3"), session("f3", 2), true);
    defaults().setListElement(kList, QStringLiteral("f4"), session("f4", 4000), true); // larger than the disk
    defaults().waitForWrites();
    ASSERT_EQ(defaults().lastElementWrite(kList, QStringLiteral("f3")), Defaults::ElementWriteState::waiting);
    ASSERT_EQ(defaults().lastElementWrite(kList, QStringLiteral("f4")), Defaults::ElementWriteState::waiting);
    std::map<std::string, int64_t> rows; // the history's rows: each session's name as read now
    defaults().forEachElementEnds(kList, 1 << 20, [&](const Defaults::ElementEnds& ends) {
        if (!ends.whole)
            return Defaults::EndsAnswer::whole;
        rows[json::parse(ends.head).value("fileName", "?")] = ends.element;
        return Defaults::EndsAnswer::next;
    });
    ASSERT_EQ(rows.size(), 4u);
    const auto sessionOfRow = [&](const char* fileName) {
        const std::optional<std::string> text = defaults().listElementText(kList, rows.at(fileName));
        return text ? json::parse(*text).value("fileName", "?") : std::string("no text");
    };

    // Room for the first session, not for the second: 128 KB.
    QString error;
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/filler")));
    {
        QFile spare(folder + QStringLiteral("/spare"));
        ASSERT_TRUE(spare.open(QIODevice::WriteOnly));
        ASSERT_EQ(spare.write(QByteArray(128 * 1024, '\0')), 128 * 1024);
    }
    ASSERT_TRUE(fillUp(folder, &error)) << error.toStdString();
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/spare")));
    ASSERT_TRUE(waitUntil([&] {
        return defaults().lastElementWrite(kList, QStringLiteral("f3")) == Defaults::ElementWriteState::onDisk;
    }, 20000));
    EXPECT_EQ(defaults().lastElementWrite(kList, QStringLiteral("f4")), Defaults::ElementWriteState::waiting);
    for (const char* fileName : {"f1", "f2", "f3", "f4"})
        EXPECT_EQ(sessionOfRow(fileName), fileName);
}
