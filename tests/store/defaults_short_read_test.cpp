// A log cut short under a store another copy of the program still has open:
// SQLite trusts the log's index the other copy keeps, and the first read of
// this start asks for a page past the log's end, a short read. That is the
// file's damage, as a page SQLite finds damaged is: said, and the store
// made again from what its file and the whole part of its log hold, not
// read as it stands for the run as for a read-only folder.

#include "store_pages.h"
#include "written_sessions_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>

#include <algorithm>
#include <string>
#include <vector>

using nlohmann::json;
using namespace storepages;

namespace {
class ShortReadTest : public WrittenSessionsFixture {};
} // namespace

TEST_F(ShortReadTest, ALogCutShortUnderAnotherCopyIsDamageMadeAgainAtOpen) {
    for (int n = 0; n < 30; ++n) {
        const QString name = QStringLiteral("setting%1").arg(n);
        plain[name] = std::string(40 + n, char('a' + n % 26));
        defaults().set(Defaults::Key<json>{name, nullptr}, plain[name]);
    }
    for (int n = 0; n < 10; ++n) {
        written.push_back(sessionOf(n, 40));
        defaults().setListElement(kHistory, QStringLiteral("s%1").arg(n), Defaults::elementText(written.back()), true);
    }
    defaults().waitForWrites();
    Defaults::setShared(nullptr);
    ASSERT_TRUE(!QFileInfo::exists(path + "-wal") || QFileInfo(path + "-wal").size() == 0) << "the file holds all";
    const std::vector<json> inTheFile = written;

    // Another copy of the program has the store open; a second one writes
    // sessions and ends. The log stays (the first still has the store
    // open), its index kept by the copy that has it open.
    SQLite::Database otherCopy(path.toStdString(), SQLite::OPEN_READWRITE);
    ASSERT_EQ(otherCopy.execAndGet("SELECT count(*) FROM entries WHERE name = 'setting0'").getInt(), 1);
    {
        platform::MemoryKeychain otherKeychain;
        Defaults writing(path, otherKeychain);
        for (int n = 10; n < 16; ++n) {
            written.push_back(sessionOf(n, 40));
            writing.setListElement(kHistory, QStringLiteral("s%1").arg(n), Defaults::elementText(written.back()), true);
        }
        writing.waitForWrites();
    }
    const qint64 logSize = QFileInfo(path + "-wal").size();
    ASSERT_GT(logSize, 32 + 1024) << "the later sessions in the log";
    // The log cut in the middle of its frames (a disk that lost its tail).
    ASSERT_TRUE(QFile::resize(path + "-wal", logSize / 2));

    DamageNotices notices;
    ToldWriteProblems writeProblems;
    reopen().waitForStartCheck();
    const std::vector<std::string> listed = historyListed();
    std::vector<std::string> missing;
    for (const json& session : inTheFile) {
        const std::string name = session.at("fileName");
        if (std::find(listed.begin(), listed.end(), name) == listed.end())
            missing.push_back(name);
    }
    EXPECT_TRUE(missing.empty()) << "sessions the file held, lost: " << ::testing::PrintToString(missing);
    for (const auto& [name, value] : plain)
        EXPECT_EQ(defaults().get(Defaults::Key<json>{name, nullptr}), value) << name.toStdString();
    ASSERT_EQ(notices.told().size(), 1) << "the damage said at the start";
    EXPECT_TRUE(writeProblems.problems.empty()) << "the store is written, not read as it stands";

    // Written, and read by the next start.
    defaults().set(Defaults::Key<json>{QStringLiteral("fontSize"), nullptr}, 22);
    defaults().waitForWrites();
    DamageNotices next;
    reopen().waitForStartCheck();
    EXPECT_EQ(defaults().get(Defaults::Key<json>{QStringLiteral("fontSize"), nullptr}), 22);
    EXPECT_TRUE(next.told().isEmpty()) << next.told().join('\n').toStdString();
}
