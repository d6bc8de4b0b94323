// The start's check of the whole file held at its first step (a disk slow
// to read a large store): the first window's reads are answered meanwhile,
// and what they meet of the damage is said by them, not left to the check.

#include "held_start_check.h"
#include "store_pages.h"
#include "written_sessions_fixture.h"

#include <QDir>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;
using namespace storepages;

namespace {

class HeldCheckTest : public WrittenSessionsFixture {
protected:
    // Reads from here on do not wait for the start's check, as the program's do.
    void SetUp() override {
        WrittenSessionsFixture::SetUp();
        Defaults::setStartCheckAwaited(false);
    }
};

} // namespace

// A store of settings and sessions, the start's check held: the first read
// (the window's settings, then its history) is answered while the check has
// not ended; the check, let go, finds nothing and says nothing.
TEST_F(HeldCheckTest, TheFirstReadsAreAnsweredWhileTheStartsCheckRuns) {
    plain[QStringLiteral("userInfo")] = json{{"userId", "u7"}, {"name", "七"}};
    plain[QStringLiteral("fontSize")] = 20;
    for (const auto& [name, value] : plain)
        defaults().set(Defaults::Key<json>{name, nullptr}, value);
    for (int n = 0; n < 5; ++n) {
        written.push_back(sessionOf(n, 20));
        defaults().setListElement(kHistory, QStringLiteral("s%1").arg(n), Defaults::elementText(written.back()), true);
    }
    defaults().waitForWrites();
    Defaults::setShared(nullptr);

    HeldStartCheck held;
    DamageNotices notices;
    reopen();
    // The first reads, from a thread of their own: where they wait for the
    // check, this thread still lets it go.
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<json> profile;
    std::vector<json> history;
    std::thread window([&] {
        const json read = defaults().get(Defaults::Key<json>{QStringLiteral("userInfo"), nullptr});
        std::vector<json> sessions = defaults().get(Defaults::Key<std::vector<json>>{kHistory, {}});
        std::lock_guard lock(mutex);
        profile = read;
        history = std::move(sessions);
        changed.notify_all();
    });
    const bool checkHeld = held.holding();
    bool answered = false;
    {
        std::unique_lock lock(mutex);
        answered = changed.wait_for(lock, std::chrono::seconds(30), [&] { return profile.has_value(); });
    }
    // Held and never let go until here, the check cannot have ended: the
    // answer came before it did.
    const bool checkStillHeld = held.stillHolding();
    held.letGo();
    window.join();
    EXPECT_TRUE(checkHeld) << "the start's check never began";
    EXPECT_TRUE(answered) << "the first read waits for the start's check";
    EXPECT_TRUE(checkStillHeld);
    EXPECT_EQ(profile, plain[QStringLiteral("userInfo")]);
    EXPECT_EQ(history, written);

    defaults().waitForStartCheck();
    EXPECT_EQ(held.held(), 1) << "one check a start";
    EXPECT_TRUE(notices.told().isEmpty()) << notices.told().join('\n').toStdString();
}

// Two users' histories, their sessions written in turn (their element ids
// alternate), and the last leaf of one of this user's sessions, which holds
// the start of the other user's next session too, replaced by a copy of the
// leaf where this user's next session starts. Read on its own, the session
// looks whole but cut short: its pieces from 0, the row after its last the
// first piece of the next element of its list. Only the other user's
// element between the two says pieces are missing. The start's check, which
// would find the damage too, is held: the read of the history says it, the
// store made again lists every other session of the user's, and no session
// is kept aside as a text cut short.
TEST_F(HeldCheckTest, AnElementBetweenASessionsLastPieceAndTheNextPieceIsDamageToTheRead) {
    const QString otherHistory = QStringLiteral("historysu8");
    for (int n = 0; n < 12; ++n) {
        written.push_back(sessionOf(n, 60));
        defaults().setListElement(n % 2 == 0 ? kHistory : otherHistory, QStringLiteral("s%1").arg(n),
                                  Defaults::elementText(written.back()), true);
    }
    defaults().waitForWrites();
    Defaults::setShared(nullptr);
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement ids(db, "SELECT id, fileName FROM elements");
        while (ids.executeStep())
            idOf[ids.getColumn(1).getString()] = ids.getColumn(0).getInt64();
    }
    ASSERT_EQ(idOf.size(), 12u);
    const QByteArray whole = readFile(path);
    const StoredPages pages(path);
    std::map<int64_t, int64_t> leafStarting; // first key -> leaf
    std::map<int64_t, std::vector<int64_t>> keysOn;
    for (const int64_t leaf : pages.pages("pieces", "leaf")) {
        for (const auto& [key, on] : pages.rowsOnLeaf(whole, leaf))
            keysOn[leaf].push_back(key);
        if (!keysOn[leaf].empty())
            leafStarting[keysOn[leaf].front()] = leaf;
    }
    // A leaf that starts within a session of this user's, ends within the
    // other user's next one and holds nothing of this user's next session;
    // and the leaf where that next session starts.
    int64_t replaced = 0, copied = 0;
    std::string cut;
    for (int n = 0; n + 2 < 12 && !replaced; n += 2) {
        const int64_t a = idOf.at("s" + std::to_string(n)), next = idOf.at("s" + std::to_string(n + 2));
        const auto starting = leafStarting.find(next << 20);
        if (starting == leafStarting.end())
            continue;
        for (const auto& [leaf, keys] : keysOn) {
            if ((keys.front() >> 20) == a && (keys.front() & 0xfffff) > 0 &&
                std::none_of(keys.begin(), keys.end(), [&](int64_t key) { return (key >> 20) == next; }) &&
                (keys.back() >> 20) != a) {
                replaced = leaf;
                copied = starting->second;
                cut = "s" + std::to_string(n);
                break;
            }
        }
    }
    ASSERT_GT(replaced, 0) << "a session's last leaf holding the start of the other user's next one";
    QByteArray damaged = whole;
    damaged.replace((replaced - 1) * 1024, 1024, whole.mid((copied - 1) * 1024, 1024));
    writeFile(path, damaged);

    Watchdog watchdog(std::chrono::seconds(60)); // a read that waits for the held check fails here
    watchdog.step("the history read while the start's check is held");
    HeldStartCheck held;
    DamageNotices notices;
    reopen();
    const std::vector<std::string> listed = historyListed();
    ASSERT_TRUE(held.holding()) << "the start's check never began";
    const QStringList toldByTheRead = notices.told();
    const bool setAside = defaults().keptUndecodable(kHistory).has_value();
    held.letGo();
    defaults().waitForStartCheck();

    std::vector<std::string> expected;
    for (int n = 0; n < 12; n += 2) {
        if ("s" + std::to_string(n) != cut)
            expected.push_back("s" + std::to_string(n));
    }
    EXPECT_EQ(listed, expected);
    ASSERT_EQ(toldByTheRead.size(), 1) << "the damage told by the read, before the start's check ended: "
                                       << toldByTheRead.join('\n').toStdString();
    EXPECT_TRUE(toldByTheRead.front().contains(QStringLiteral("会话记录中的"))) << toldByTheRead.front().toStdString();
    EXPECT_FALSE(setAside) << "no session kept aside cut short";
    EXPECT_EQ(notices.told().size(), 1) << "said once: " << notices.told().join('\n').toStdString();
    EXPECT_EQ(historyListed(), expected);
}
