// A store file that SQLite refuses to open (cut short, one byte of its
// header, its schema): every refusal is damage, and the store is made again
// from what its pages hold; only a file whose pages hold no table of the
// store's is another program's, kept aside whole.

#include "written_sessions_fixture.h"
#include "store_pages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/file.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using nlohmann::json;
using namespace storepages;

namespace {

constexpr int kSessions = 30;
constexpr int kSentences = 60;
constexpr int kSettingsPerSession = 4;

class OpenDamageTest : public WrittenSessionsFixture {
protected:
    // Sessions and settings written in turn, so that the settings' leaves
    // lie all through the file; closed, so that the file holds all of it.
    void storeSessionsAndSettings(int sessions = kSessions, int sentences = kSentences) {
        for (int n = 0; n < sessions; ++n) {
            for (int s = 0; s < kSettingsPerSession; ++s) {
                const QString name = QStringLiteral("setting%1").arg(n * kSettingsPerSession + s);
                plain[name] = std::string(60 + (n * 7 + s * 13) % 90, char('a' + (n + s) % 26));
                defaults().set(Defaults::Key<json>{name, nullptr}, plain[name]);
            }
            written.push_back(sessionOf(n, sentences));
            defaults().setListElement(kHistory, QStringLiteral("s%1").arg(n), Defaults::elementText(written.back()), true);
            defaults().waitForWrites();
        }
        Defaults::setShared(nullptr);
        ASSERT_TRUE(QFileInfo(path + "-wal").size() == 0 || !QFileInfo::exists(path + "-wal"));
        readSessionIds();
        ASSERT_EQ(idOf.size(), size_t(sessions));
    }

};

// The lines the store printed while `run` ran that say the file is damaged
// or not a store.
int damageLines(const std::function<void()>& run, std::string* said = nullptr) {
    ::testing::internal::CaptureStdout();
    run();
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (said)
        *said = out;
    int lines = 0;
    size_t at = 0;
    while ((at = out.find("[Defaults]", at)) != std::string::npos) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        if (line.find("damaged") != std::string::npos || line.find("not a preferences store") != std::string::npos)
            ++lines;
        at = end;
    }
    return lines;
}

void setBigEndian32(QByteArray& bytes, qsizetype at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (24 - 8 * i)) & 0xff);
}

} // namespace

// A file SQLite refuses as it opens it: cut in half (a copy or a disk that
// stopped mid-file), one byte of its header that holds no row (the read
// version, the payload fraction, the schema format number), one byte of a
// leaf of its schema past page 1. Each is damage: the store is made again
// from its pages, keeping every session and setting none of whose pages was
// lost, said once (one notice, one line in the log), the damaged file kept
// aside byte for byte; the next start finds a whole store and says nothing.
TEST_F(OpenDamageTest, EveryRefusalAtOpenIsMadeAgainFromThePages) {
    storeSessionsAndSettings();
    const QByteArray whole = readFile(path);
    const StoredPages pages(path);
    const int size = pages.pageSize();
    const int64_t count = pages.pageCount();
    const std::vector<int64_t> schemaLeaves = pages.pages("sqlite_schema", "leaf");
    ASSERT_FALSE(schemaLeaves.empty()) << "a schema past page 1";
    const int64_t half = count / 2;

    struct Case {
        const char* what;
        std::function<QByteArray()> damage;
        std::set<int64_t> lostPages; // the pages whose rows may be lost
    };
    std::set<int64_t> secondHalf;
    for (int64_t page = half + 1; page <= count; ++page)
        secondHalf.insert(page);
    const auto withByte = [&](qsizetype at, char value) {
        return [&, at, value] {
            QByteArray bytes = whole;
            bytes[at] = value;
            return bytes;
        };
    };
    // A byte of the schema's leaf in the SQL of its last cell: the text that
    // made a table or index no longer parses.
    const qsizetype schemaByte = (schemaLeaves.back() - 1) * size + size - 40;
    const Case cases[] = {
        {"cut in half", [&] { return whole.left(half * size); }, secondHalf},
        {"the read version (offset 19) set to 3", withByte(19, 3), {}},
        {"the payload fraction (offset 21) changed", withByte(21, 0x41), {}},
        {"the schema format number (offsets 44-47) set to 9",
         [&] {
             QByteArray bytes = whole;
             setBigEndian32(bytes, 44, 9);
             return bytes;
         },
         {}},
        {"one byte of a schema leaf past page 1: in the text that made a table", withByte(schemaByte, '\x01'), {}},
        {"one byte of a schema leaf SQLite still reads: a column's type in the text that made a table",
         [&] {
             QByteArray bytes = whole;
             const qsizetype at = bytes.indexOf("value BLOB, PRIMARY KEY");
             EXPECT_GT(at, 0);
             bytes[at + 9] = 'C';
             return bytes;
         },
         {}},
        {"one byte of a schema leaf past page 1: its count of cells",
         withByte((schemaLeaves.back() - 1) * size + 4, char(uint8_t(whole.at((schemaLeaves.back() - 1) * size + 4)) ^ 0x01)), {}},
    };

    Watchdog watchdog(std::chrono::seconds(60));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        watchdog.step(c.what);
        Defaults::setShared(nullptr);
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QByteArray damaged = c.damage();
        writeFile(path, damaged);

        DamageNotices notices;
        std::vector<std::string> listed;
        std::vector<std::string> settingsLost;
        std::string said;
        const int lines = damageLines([&] {
            reopen();
            listed = historyListed();
            for (const auto& [name, value] : plain) {
                const json stored = defaults().get(Defaults::Key<json>{name, nullptr});
                if (stored != value && !onAny(pages.entries().at(name.toStdString()), c.lostPages))
                    settingsLost.push_back(name.toStdString());
            }
            defaults().waitForWrites();
        }, &said);
        std::vector<std::string> missing;
        for (const json& session : written) {
            const std::string name = session.at("fileName");
            if (!onAny(pages.sessionPages(idOf.at(name)), c.lostPages) &&
                std::find(listed.begin(), listed.end(), name) == listed.end())
                missing.push_back(name);
        }
        EXPECT_TRUE(missing.empty()) << "sessions none of whose pages was lost, lost: " << ::testing::PrintToString(missing);
        EXPECT_TRUE(settingsLost.empty()) << "settings none of whose pages was lost, lost: "
                                          << ::testing::PrintToString(settingsLost);
        if (!c.lostPages.empty()) {
            EXPECT_LT(listed.size(), size_t(kSessions)) << "what the lost half held is not made up";
        }
        EXPECT_EQ(lines, 1) << "one line in the log: " << said;
        ASSERT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
        EXPECT_FALSE(notices.told().front().contains(QStringLiteral("无法读取"))) << said;
        ASSERT_EQ(keptAside().size(), 1);
        EXPECT_TRUE(readFile(QFileInfo(path).absolutePath() + "/" + keptAside().front()) == damaged)
            << "the damaged file kept byte for byte";

        // The next start finds a whole store, the same, and says nothing.
        DamageNotices next;
        reopen();
        EXPECT_EQ(historyListed(), listed);
        const QString name = plain.begin()->first;
        defaults().set(Defaults::Key<json>{name, nullptr}, json("changed"));
        defaults().waitForWrites();
        EXPECT_EQ(reopen().get(Defaults::Key<json>{name, nullptr}), json("changed")) << "a change is kept on disk";
        EXPECT_TRUE(next.told().isEmpty()) << next.told().join('\n').toStdString();
        EXPECT_EQ(keptAside().size(), 1);
    }
}

// A store of 50 long sessions cut in half (a copy or a disk that stopped
// mid-file): every session all of whose pieces lay before the cut is kept
// as it was written, though its own row lay past it (the indexes and the
// pieces' own keys say whose each piece is), and a count the notice gives is
// the count missing.
TEST_F(OpenDamageTest, ACutStoreKeepsEverySessionWhosePiecesLayBeforeTheCut) {
    storeSessionsAndSettings(50, 100);
    const QByteArray whole = readFile(path);
    const StoredPages pages(path);
    const int size = pages.pageSize();
    const int64_t half = pages.pageCount() / 2;
    std::set<int64_t> lostPages;
    for (int64_t page = half + 1; page <= pages.pageCount(); ++page)
        lostPages.insert(page);
    std::set<std::string> mustKeep;
    size_t rowPastTheCut = 0; // of those: sessions whose own row lay past the cut
    for (const json& session : written) {
        const std::string name = session.at("fileName");
        if (onAny(pages.piecePages(idOf.at(name)), lostPages))
            continue;
        mustKeep.insert(name);
        rowPastTheCut += onAny(pages.sessionPages(idOf.at(name)), lostPages) ? 1 : 0;
    }
    ASSERT_GT(rowPastTheCut, 0u) << "a session whose pieces lay before the cut and its row past it";
    writeFile(path, whole.left(half * size));

    Watchdog watchdog(std::chrono::seconds(60));
    watchdog.step("the store cut in half");
    DamageNotices notices;
    reopen().waitForStartCheck();
    const std::vector<std::string> listed = historyListed();
    std::vector<std::string> missing;
    for (const std::string& name : mustKeep) {
        if (std::find(listed.begin(), listed.end(), name) == listed.end())
            missing.push_back(name);
    }
    EXPECT_TRUE(missing.empty()) << "sessions whose pieces all lay before the cut, lost: "
                                 << ::testing::PrintToString(missing);
    ASSERT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
    const QString told = notices.told().front();
    EXPECT_FALSE(told.contains(QStringLiteral("所有设置和记录都已恢复"))) << told.toStdString();
    const QRegularExpressionMatch count = QRegularExpression(QStringLiteral("会话记录中的 (\\d+) 项")).match(told);
    if (count.hasMatch()) {
        EXPECT_EQ(count.captured(1).toULongLong(), written.size() - listed.size()) << told.toStdString();
    }
}

// A database of another program (no table of the store's in its pages) is
// kept aside whole and the store starts empty, said once: whether SQLite
// reads it, or refuses it as it refuses a store whose header is damaged.
TEST_F(OpenDamageTest, AnotherProgramsDatabaseIsKeptAsideWhole) {
    Defaults::setShared(nullptr);
    QDir(QFileInfo(path).absolutePath()).removeRecursively();
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        SQLite::Database other(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        other.exec("PRAGMA page_size = 1024");
        other.exec("CREATE TABLE notes(title TEXT, body TEXT, at INTEGER)");
        other.exec("CREATE INDEX notes_by_title ON notes(title)");
        other.exec("PRAGMA user_version = 1");
        for (int n = 0; n < 200; ++n)
            other.exec("INSERT INTO notes VALUES('note " + std::to_string(n) + "', '" + std::string(100, 'x') + "', " +
                       std::to_string(n) + ")");
    }
    const QByteArray foreign = readFile(path);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    QByteArray refused = foreign;
    refused[19] = 3;
    const Case cases[] = {
        {"read by SQLite", foreign},
        {"refused by SQLite (its read version 3)", refused},
        {"no database at all", QByteArray(8192, 'z')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Defaults::setShared(nullptr);
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, c.bytes);

        DamageNotices notices;
        int lines = 0;
        lines = damageLines([&] {
            Defaults& store = reopen();
            EXPECT_EQ(store.get(Defaults::Key<int>{QStringLiteral("fontSize"), 14}), 14) << "started empty";
            store.set(Defaults::Key<int>{QStringLiteral("fontSize"), 14}, 20);
            store.waitForWrites();
        });
        EXPECT_EQ(lines, 1);
        EXPECT_EQ(reopen().get(Defaults::Key<int>{QStringLiteral("fontSize"), 14}), 20) << "the new store keeps changes";
        ASSERT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
        EXPECT_TRUE(notices.told().front().contains(QStringLiteral("无法读取"))) << notices.told().front().toStdString();
        ASSERT_EQ(keptAside().size(), 1);
        EXPECT_TRUE(readFile(QFileInfo(path).absolutePath() + "/" + keptAside().front()) == c.bytes)
            << "kept byte for byte";
    }
}

// Another copy of the program making a damaged store again (its lock beside
// the file held) is never raced: a start that meets the damage meanwhile
// leaves the file in place as it is, says once that it is damaged, and the
// next start, the lock let go, makes it again. SQLite's own lock cannot be
// had on a file whose header it refuses: the store's lock holds for it.
TEST_F(OpenDamageTest, AStoreAnotherCopyMakesAgainIsLeftToIt) {
    storeSessionsAndSettings();
    QByteArray damaged = readFile(path);
    damaged[19] = 3; // the read version: SQLite refuses the file
    writeFile(path, damaged);
    const BusyWaitFor shortWait(200);
    {
        // As another copy in the middle of making it again holds it.
        QFile lock(path + ".rebuild-lock");
        ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
        ASSERT_EQ(::flock(lock.handle(), LOCK_EX | LOCK_NB), 0);
        DamageNotices notices;
        reopen();
        EXPECT_EQ(defaults().get(Defaults::Key<json>{plain.begin()->first, nullptr}), nullptr);
        ASSERT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
        EXPECT_TRUE(notices.told().front().contains(QStringLiteral("按未设置处理"))) << notices.told().front().toStdString();
        Defaults::setShared(nullptr);
        EXPECT_TRUE(readFile(path) == damaged) << "the file in place as it was";
        EXPECT_FALSE(QFileInfo::exists(path + ".rebuilding"));
    }
    DamageNotices notices;
    reopen();
    EXPECT_EQ(historyListed().size(), size_t(kSessions));
    EXPECT_EQ(defaults().get(Defaults::Key<json>{plain.begin()->first, nullptr}), plain.begin()->second);
    ASSERT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
    EXPECT_TRUE(notices.told().front().contains(QStringLiteral("所有设置和记录都已恢复"))) << notices.told().front().toStdString();
}

// One byte of the header changed, each of its hundred bytes in turn (and the
// values a damaged header may hold that SQLite takes for another file: a
// page size, reserved bytes, a text encoding, a user version of a new
// file), and the file cut short (just past its first page, mid-page, at a
// page boundary, in half, within its last page), with and without the log a
// run that was killed leaves. What the pages before the cut (and the log's)
// hold is kept, judged against the pages each row lay on before the damage;
// whatever was lost is said once, never as "all recovered"; nothing is said
// twice, and the store is written as before.
TEST_F(OpenDamageTest, OneHeaderByteOrACutKeepsWhatThePagesHold) {
    // Small enough for a hundred and more starts, with trees of two levels.
    constexpr int kFewSessions = 10;
    storeSessionsAndSettings(kFewSessions, 30);
    struct Case {
        std::string what;
        std::function<void(std::map<std::string, QByteArray>&)> harm;
        int64_t cutAt = -1; // the file's bytes kept, where it is cut
    };
    std::vector<Case> cases;
    const auto byte = [](int at, uint8_t value) {
        return [at, value](std::map<std::string, QByteArray>& files) { files[""][at] = char(value); };
    };
    const QByteArray closed = readFile(path);
    for (int at = 0; at < 100; ++at)
        cases.push_back({"header byte " + std::to_string(at) + " xor 0x01", byte(at, uint8_t(closed.at(at)) ^ 0x01)});
    for (const uint8_t size : {0x02, 0x08, 0x10, 0x80})
        cases.push_back({"the page size (offset 16) set to " + std::to_string(size * 256), byte(16, size)});
    cases.push_back({"the page size (offsets 16-17) set to 65536", [](std::map<std::string, QByteArray>& files) {
                         files[""][16] = 0;
                         files[""][17] = 1;
                     }});
    for (const uint8_t reserved : {0x20, 0xff})
        cases.push_back({"the reserved bytes (offset 20) set to " + std::to_string(reserved), byte(20, reserved)});
    for (const uint8_t encoding : {2, 3})
        cases.push_back({"the text encoding (offset 59) set to " + std::to_string(encoding), byte(59, encoding)});
    cases.push_back({"the user version (offset 63) set to 0", byte(63, 0)});
    cases.push_back({"the schema format (offset 47) set to 9 and the user version (offset 63) to 7",
                     [](std::map<std::string, QByteArray>& files) {
                         files[""][47] = 9;
                         files[""][63] = 7;
                     }});
    const auto cuts = [&](qsizetype size, qsizetype length) {
        std::vector<std::pair<std::string, int64_t>> at = {
            {"just past the first page", size + 1},       {"two pages and a part", 2 * size + 517},
            {"at a page boundary", (length / size) * 2 / 3 * size}, {"in half", length / 2},
            {"one page short", length - size},             {"within the last page", length - 10}};
        return at;
    };

    const auto run = [&](const std::map<std::string, QByteArray>& before, const std::vector<Case>& table) {
        // The reference: the pages each row lay on in the whole file.
        for (const auto& [companion, bytes] : before)
            writeFile(path + QLatin1String(companion.c_str()), bytes);
        const StoredPages pages(path);
        const int size = pages.pageSize();
        const std::set<int64_t> inLog = before.contains("-wal") ? pagesInLog(before.at("-wal")) : std::set<int64_t>{};
        Watchdog watchdog(std::chrono::seconds(60));
        for (const Case& c : table) {
            SCOPED_TRACE(c.what);
            watchdog.step(c.what);
            std::set<int64_t> lostPages;
            for (int64_t page = 1; c.cutAt >= 0 && page <= pages.pageCount(); ++page) {
                if (page * size > c.cutAt && !inLog.contains(page))
                    lostPages.insert(page);
            }
            std::map<std::string, QByteArray> damaged = before;
            c.harm(damaged);
            Defaults::setShared(nullptr);
            QDir(QFileInfo(path).absolutePath()).removeRecursively();
            QDir().mkpath(QFileInfo(path).absolutePath());
            for (const auto& [companion, bytes] : damaged)
                writeFile(path + QLatin1String(companion.c_str()), bytes);

            DamageNotices notices;
            ToldWriteProblems writeProblems;
            std::vector<std::string> listed;
            std::vector<std::string> settingsLost;
            std::vector<QString> settingsGone;
            damageLines([&] {
                reopen().waitForStartCheck();
                listed = historyListed();
                for (const auto& [name, value] : plain) {
                    if (defaults().get(Defaults::Key<json>{name, nullptr}) == value)
                        continue;
                    settingsGone.push_back(name);
                    if (!onAny(pages.entries().at(name.toStdString()), lostPages))
                        settingsLost.push_back(name.toStdString());
                }
                defaults().waitForWrites();
            });
            std::vector<std::string> missing;
            for (const json& session : written) {
                const std::string name = session.at("fileName");
                if (!onAny(pages.sessionPages(idOf.at(name)), lostPages) &&
                    std::find(listed.begin(), listed.end(), name) == listed.end())
                    missing.push_back(name);
            }
            EXPECT_TRUE(missing.empty()) << "sessions none of whose pages was lost, lost: " << ::testing::PrintToString(missing);
            EXPECT_TRUE(settingsLost.empty()) << "settings none of whose pages was lost, lost: "
                                              << ::testing::PrintToString(settingsLost);
            EXPECT_LE(notices.told().size(), 1) << notices.told().join('\n').toStdString();
            EXPECT_TRUE(writeProblems.problems.empty()) << "the store is written again, never read-only for a byte of its header";
            if (listed.size() < written.size() || !settingsGone.empty()) {
                ASSERT_EQ(notices.told().size(), 1) << "what was lost is said";
                const QString told = notices.told().front();
                EXPECT_FALSE(told.contains(QStringLiteral("所有设置和记录都已恢复"))) << told.toStdString();
                // Each setting lost is named, or said to be among what may
                // be lost besides, or everything is said lost.
                for (const QString& name : settingsGone) {
                    if (notices.losses().front() == Defaults::DamageLoss::everything)
                        break;
                    EXPECT_TRUE(told.contains(QStringLiteral("“%1”").arg(name)) ||
                                told.contains(QStringLiteral("可能还有其他内容未能恢复")))
                        << name.toStdString() << " lost, not said: " << told.toStdString();
                }
                // The title says something was lost only where the notice names it.
                EXPECT_EQ(notices.losses().front() == Defaults::DamageLoss::some,
                          told.contains(QStringLiteral("以下内容未能恢复")))
                    << "the title's loss against the notice: " << told.toStdString();
            }
            // A count the notice gives is the count missing.
            const QRegularExpression counted(QStringLiteral("会话记录中的 (\\d+) 项"));
            for (const QString& told : notices.told()) {
                const QRegularExpressionMatch count = counted.match(told);
                if (count.hasMatch()) {
                    EXPECT_EQ(count.captured(1).toULongLong(), written.size() - listed.size()) << told.toStdString();
                }
            }
        }
        Defaults::setShared(nullptr);
    };

    // The file as a closed store leaves it.
    std::vector<Case> table = cases;
    for (const auto& [what, at] : cuts(1024, closed.size()))
        table.push_back({"cut " + what, [at](std::map<std::string, QByteArray>& files) { files[""].truncate(at); }, at});
    run({{"", closed}}, table);

    // The file with the log of a run that was killed: settings and
    // sessions written since the last time the log went into the file.
    Defaults::setShared(nullptr);
    QDir(QFileInfo(path).absolutePath()).removeRecursively();
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeFile(path, closed);
    reopen();
    for (int n = kFewSessions; n < kFewSessions + 3; ++n) {
        const QString name = QStringLiteral("late%1").arg(n);
        plain[name] = std::string(80, char('a' + n % 26));
        defaults().set(Defaults::Key<json>{name, nullptr}, plain[name]);
        written.push_back(sessionOf(n, 30));
        defaults().setListElement(kHistory, QStringLiteral("s%1").arg(n), Defaults::elementText(written.back()), true);
    }
    defaults().waitForWrites();
    std::map<std::string, QByteArray> killed;
    for (const char* companion : {"", "-wal", "-shm"})
        killed[companion] = readFile(path + QLatin1String(companion));
    Defaults::setShared(nullptr);
    ASSERT_GT(killed["-wal"].size(), 0);
    readSessionIds();
    table.clear();
    for (const auto& [what, at, value] : {std::tuple{"the page size", 16, 0x08}, {"the read version", 19, 0x03},
                                          {"the reserved bytes", 20, 0x20}, {"the text encoding", 59, 0x02},
                                          {"the user version", 63, 0x00}})
        table.push_back({std::string(what) + " (offset " + std::to_string(at) + ") set to " + std::to_string(value) +
                             ", with its log",
                         byte(at, uint8_t(value))});
    for (const auto& [what, at] : cuts(1024, killed[""].size()))
        table.push_back({"cut " + what + ", with its log",
                         [at](std::map<std::string, QByteArray>& files) { files[""].truncate(at); }, at});
    run(killed, table);
}
