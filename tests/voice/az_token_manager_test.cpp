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
    manager->minimumRefreshInterval = 0;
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
    manager->minimumRefreshInterval = 0;
    start();
    ASSERT_TRUE(waitUntil([&] { return !delegate.calls.isEmpty(); }, 10000));
    EXPECT_EQ(delegate.calls, QStringList{"refreshed t2@westus"});
    EXPECT_EQ(areas, (QStringList{"failure", "westus"}));
    EXPECT_EQ(manager->retry, 0);
    settle();
}

// A refusal ends the cycle. A session still waiting for its first key is
// told (it would otherwise wait for good, looking as if it ran); a running
// recogniser keeps the key it has, and its owner hears nothing.
TEST_F(AzTokenManagerTest, AFailureEnvelopeEndsTheCycleAndTellsOnlyASessionWithoutAKey) {
    struct Case {
        const char* name;
        bool keyDeliveredBefore;
        QStringList calls;
    };
    for (const Case& c : {Case{"waiting for its first key", false, {"failed ''"}},
                          Case{"refreshing a delivered key", true, {"received k@r"}}}) {
        SCOPED_TRACE(c.name);
        delegate.calls.clear();
        areas.clear();
        if (c.keyDeliveredBefore) {
            service.setReply("/api/SecretKey/GetTokenV2", ScriptedReply::success(tokenResult("k", "r", 600)));
            start();
            ASSERT_TRUE(waitUntil([&] { return !delegate.calls.isEmpty(); }));
            areas.clear();
        } else {
            manager->action = 1;
        }
        service.setReply("/api/SecretKey/GetTokenV2", ScriptedReply::refusal(QString("no quota")));
        manager->retry = 2;
        manager->scheduleRefresh(); // a pending timer that the refusal must cancel
        manager->performRequest();
        ASSERT_TRUE(waitUntil([&] { return !areas.isEmpty(); }));
        settle();
        EXPECT_EQ(areas, QStringList{"failure"});
        EXPECT_EQ(delegate.calls, c.calls);
        EXPECT_EQ(manager->retry, 0);
        EXPECT_FALSE(manager->timer);
    }
}

// Without a reply, a session waiting for its first key is tried again within
// seconds and told after the fourth try, not a key's lifetime (480 s) later
// each time; a delivered key's refresh still waits that lifetime.
TEST_F(AzTokenManagerTest, AFirstKeyWithoutReplyIsTriedAgainSoonAndToldWithinSeconds) {
    service.setReply("/api/SecretKey/GetTokenV2", ScriptedReply::serverErrorHtml());
    manager->minimumRefreshInterval = 0.05;
    start();
    ASSERT_TRUE(waitUntil([&] { return !delegate.calls.isEmpty(); }, 10000)) << tokenRequests() << " requests";
    EXPECT_EQ(tokenRequests(), 4);
    EXPECT_EQ(delegate.calls, QStringList{"failed ''"});
    EXPECT_FALSE(manager->timer);

    delegate.calls.clear();
    service.setReply("/api/SecretKey/GetTokenV2", ScriptedReply::success(tokenResult("k", "r", 600)));
    start();
    ASSERT_TRUE(waitUntil([&] { return !delegate.calls.isEmpty(); }));
    service.setReply("/api/SecretKey/GetTokenV2", ScriptedReply::serverErrorHtml());
    manager->performRequest();
    ASSERT_TRUE(waitForRequests(6));
    ASSERT_TRUE(waitUntil([&] { return manager->retry == 1; }));
    ASSERT_TRUE(manager->timer);
    EXPECT_EQ(manager->timer->interval(), 600000);
    EXPECT_EQ(delegate.calls, QStringList{"received k@r"});
}

TEST_F(AzTokenManagerTest, LenientRepliesMissingExpiresAndBadKey) {
    struct Case {
        const char* name;
        nlohmann::json result;
        QString expectedCall;
        int expectedInterval;  // of the armed refresh timer
    };
    const std::vector<Case> cases = {
        {"missing expires waits the shortest interval", tokenResult("tok", "r1", std::nullopt), "received tok@r1",
         5000},
        {"undecipherable key gives an empty token",
         {{"key", "not base64 at all"}, {"area", "r2"}, {"expires", 30}}, "received @r2", 30000},
        {"mistyped members read as empty", {{"key", 5}, {"area", nullptr}, {"expires", true}}, "received @", 5000},
        {"numeric text reads as its number", {{"key", ""}, {"area", "r3"}, {"expires", " 600 "}}, "received @r3",
         600000},
        {"a fraction of a second is not a tight loop", {{"key", ""}, {"area", "r4"}, {"expires", "0.02"}},
         "received @r4", 5000},
        {"text that is no number", {{"key", ""}, {"area", "r5"}, {"expires", "soon"}}, "received @r5", 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.calls.clear();
        service.setReply("/api/SecretKey/GetTokenV2", ScriptedReply::success(c.result));
        manager = std::make_unique<AzTokenManager>();
        manager->setNetworkTool(&tool);
        manager->delegate = &delegate;
        start();
        ASSERT_TRUE(waitUntil([&] { return !delegate.calls.isEmpty(); }));
        EXPECT_EQ(delegate.calls.first(), c.expectedCall);
        ASSERT_TRUE(manager->timer);
        EXPECT_EQ(manager->timer->interval(), c.expectedInterval);
        manager->stop();
    }
}

// "expires" as text used to read as 0 and the next fetch followed at once,
// again and again.
TEST_F(AzTokenManagerTest, NumericTextExpiresDoesNotRefetchInALoop) {
    service.setReply("/api/SecretKey/GetTokenV2",
                     ScriptedReply::success({{"key", ""}, {"area", "r"}, {"expires", "600"}}));
    start();
    ASSERT_TRUE(waitUntil([&] { return !delegate.calls.isEmpty(); }));
    runEventLoopFor(300);
    EXPECT_EQ(tokenRequests(), 1);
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

TEST_F(AzTokenManagerTest, WithoutADecipheringKeyTheKeyIsTakenAsSent) {
    // A deployment without a configured cipher (the local dev server, or a
    // person's own key handed out by it) sends the key as it is.
    defaults().set(DefaultsKeys::aesCodeKey(), QString());
    service.setReply("/api/SecretKey/GetTokenV2",
                     ScriptedReply::success({{"key", "plain-speech-key"}, {"area", "westeurope"}, {"expires", 600}}));
    start();
    ASSERT_TRUE(waitUntil([&] { return !delegate.calls.isEmpty(); }));
    EXPECT_EQ(delegate.calls, QStringList{"received plain-speech-key@westeurope"});
}
