// The start's check of the whole file held at its first step (a disk slow
// to read a large store): the first window's reads are answered meanwhile,
// and what they meet of the damage is said by them, not left to the check.

#include "cut_session.h"
#include "held_start_check.h"
#include "store_pages.h"
#include "written_sessions_fixture.h"

#include <chrono>
#include <condition_variable>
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

// A session cut short by a leaf in the place of its last (cut_session.h),
// which only the other user's element between its last piece and the next
// piece read shows. The start's check, which would find the damage too, is
// held: the read of the history says it, the store made again lists every
// other session of the user's, and no session is kept aside as a text cut
// short.
TEST_F(HeldCheckTest, AnElementBetweenASessionsLastPieceAndTheNextPieceIsDamageToTheRead) {
    const CutSession damage = writeAndCutASession(path, 60, written, idOf);
    ASSERT_FALSE(damage.cut.empty()) << "a session's last leaf holding the start of the other user's next one";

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

    EXPECT_EQ(listed, damage.kept);
    ASSERT_EQ(toldByTheRead.size(), 1) << "the damage told by the read, before the start's check ended: "
                                       << toldByTheRead.join('\n').toStdString();
    EXPECT_TRUE(toldByTheRead.front().contains(QStringLiteral("会话记录中的"))) << toldByTheRead.front().toStdString();
    EXPECT_FALSE(setAside) << "no session kept aside cut short";
    EXPECT_EQ(notices.told().size(), 1) << "said once: " << notices.told().join('\n').toStdString();
    EXPECT_EQ(historyListed(), damage.kept);
}
