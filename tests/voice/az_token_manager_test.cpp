#include "speech_test_fixture.h"

#include <limits>

namespace {

struct RecordingDelegate : AzTokenDelegate {
    QStringList calls;
    void tokenReceived(const AzTokenModel& m) override { calls.append("received " + m.token + "@" + m.area); }
    void tokenRefreshed(const AzTokenModel& m) override { calls.append("refreshed " + m.token + "@" + m.area); }
    void tokenFailed(const QString& detail) override { calls.append("failed '" + detail + "'"); }
};

class AzTokenManagerTest : public SpeechSessionTest {
protected:
    void SetUp() override {
        SpeechSessionTest::SetUp();
        manager = std::make_unique<AzTokenManager>();
        manager->setNetworkTool(&tool);
        manager->delegate = &delegate;
    }
    void start() {
        manager->action = 1;
        manager->retry = 0;
        manager->performRequest();
    }
    int tokenRequests() const { return service.requestsTo("/api/SecretKey/GetTokenV2").size(); }
    bool waitForRequests(int n) {
        return waitUntil([&] { return tokenRequests() >= n; }, 5000);
    }

    RecordingDelegate delegate;
    std::unique_ptr<AzTokenManager> manager;
};

} // namespace

TEST_F(AzTokenManagerTest, FirstFetchDeliversTheDecipheredTokenAndArmsTheRefresh) {
    replyToken("secret-token", "eastasia", 600);
    start();
    ASSERT_TRUE(waitUntil([&] { return !delegate.calls.isEmpty(); }));
    EXPECT_EQ(delegate.calls, QStringList{"received secret-token@eastasia"});
    EXPECT_EQ(areas, QStringList{"eastasia"});
    EXPECT_FALSE(service.requestsTo("/api/SecretKey/GetTokenV2").first().query.hasQueryItem("region"));
    ASSERT_TRUE(manager->timer);
    EXPECT_EQ(manager->timer->interval(), 600000);
    EXPECT_EQ(manager->retry, 0);
    EXPECT_EQ(manager->action, 2);

    // The next fetch names the region of the last success; after stop, none.
    manager->performRequest();
    ASSERT_TRUE(waitForRequests(2));
    EXPECT_EQ(service.requestsTo("/api/SecretKey/GetTokenV2")[1].query.queryItemValue("region"), "eastasia");
    settle();
    EXPECT_EQ(delegate.calls.last(), "refreshed secret-token@eastasia");
    manager->stop();
    EXPECT_FALSE(manager->timer);
    EXPECT_EQ(manager->expiresTime, 480.0);
    manager->performRequest();
    ASSERT_TRUE(waitForRequests(3));
    EXPECT_FALSE(service.requestsTo("/api/SecretKey/GetTokenV2")[2].query.hasQueryItem("region"));
    settle();
}

TEST_F(AzTokenManagerTest, FourFetchesWithoutReplyGiveUpOnce) {
    service.setReply("/api/SecretKey/GetTokenV2", ScriptedReply::serverErrorHtml());
    manager->expiresTime = 0.01; // retries wait the refresh interval
    start();
    ASSERT_TRUE(waitUntil([&] { return !delegate.calls.isEmpty(); }, 10000));
    settle();
    EXPECT_EQ(tokenRequests(), 4);
    EXPECT_EQ(delegate.calls, QStringList{"failed ''"});
    EXPECT_EQ(areas, QStringList(4, "failure"));
    EXPECT_FALSE(manager->timer);
    EXPECT_EQ(manager->retry, 3);
}

TEST_F(AzTokenManagerTest, SuccessAfterAFailedFirstFetchCountsAsARefresh) {
    int calls = 0;
    service.setHandler("/api/SecretKey/GetTokenV2", [&](const RecordedRequest&) {
        return ++calls == 1 ? ScriptedReply::serverErrorHtml()
                            : ScriptedReply::success(tokenResult("t2", "westus", 600));
    });
    manager->expiresTime = 0.01;
    start();
    ASSERT_TRUE(waitUntil([&] { return !delegate.calls.isEmpty(); }, 10000));
    EXPECT_EQ(delegate.calls, QStringList{"refreshed t2@westus"});
    EXPECT_EQ(areas, (QStringList{"failure", "westus"}));
    EXPECT_EQ(manager->retry, 0);
    settle();
}

TEST_F(AzTokenManagerTest, FailureEnvelopeEndsTheCycleSilently) {
    service.setReply("/api/SecretKey/GetTokenV2", ScriptedReply::refusal(QString("no quota")));
    manager->retry = 2;
    manager->scheduleRefresh(); // a pending timer that the refusal must cancel
    manager->performRequest();
    ASSERT_TRUE(waitUntil([&] { return !areas.isEmpty(); }));
    settle();
    EXPECT_EQ(areas, QStringList{"failure"});
    EXPECT_TRUE(delegate.calls.isEmpty());
    EXPECT_EQ(manager->retry, 0);
    EXPECT_FALSE(manager->timer);
}

TEST_F(AzTokenManagerTest, LenientRepliesMissingExpiresAndBadKey) {
    struct Case {
        const char* name;
        nlohmann::json result;
        QString expectedCall;
        int expectedInterval;
    };
    const std::vector<Case> cases = {
        {"missing expires refreshes at once", tokenResult("tok", "r1", std::nullopt), "received tok@r1", 0},
        {"undecipherable key gives an empty token",
         {{"key", "not base64 at all"}, {"area", "r2"}, {"expires", 30}}, "received @r2", 30000},
        {"mistyped members read as empty", {{"key", 5}, {"area", nullptr}, {"expires", "60"}}, "received @", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.calls.clear();
        service.setReply("/api/SecretKey/GetTokenV2", ScriptedReply::success(c.result));
        // A fresh manager: a zero interval keeps the previous one fetching.
        manager = std::make_unique<AzTokenManager>();
        manager->setNetworkTool(&tool);
        manager->delegate = &delegate;
        start();
        ASSERT_TRUE(waitUntil([&] { return !delegate.calls.isEmpty(); }));
        EXPECT_EQ(delegate.calls.first(), c.expectedCall);
        // An interval of 0 fires at once, so the refresh is read off expiresTime.
        EXPECT_EQ(static_cast<int>(manager->expiresTime * 1000), c.expectedInterval);
        manager->stop();
    }
}

TEST_F(AzTokenManagerTest, HugeExpiresStillArmsTheRefresh) {
    // Beyond what a timer can hold in milliseconds: the refresh waits the
    // longest interval instead of never coming.
    replyToken("tok", "r", 1e10);
    start();
    ASSERT_TRUE(waitUntil([&] { return !delegate.calls.isEmpty(); }));
    ASSERT_TRUE(manager->timer);
    EXPECT_TRUE(manager->timer->isActive());
    EXPECT_EQ(manager->timer->interval(), std::numeric_limits<int>::max());
}

TEST_F(AzTokenManagerTest, ReplyAfterTheManagerIsGoneIsDropped) {
    service.setReply("/api/SecretKey/GetTokenV2",
                     ScriptedReply::success(tokenResult("late", "r", 600)).held());
    start();
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    manager.reset();
    service.releaseHeld();
    settle();
    EXPECT_TRUE(delegate.calls.isEmpty());
    EXPECT_TRUE(areas.isEmpty());
}
