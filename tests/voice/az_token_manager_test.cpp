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

// A session's first key is fetched once: a fetch without a reply, or one
// the service refuses, is told at once with its cause (the session's page
// says it within seconds, instead of looking as if it ran while the fetch
// is tried again), and nothing is fetched behind the session's back.
TEST_F(AzTokenManagerTest, AFirstKeyThatCannotBeHadIsToldAtOnceWithItsCause) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString told;
    };
    const std::vector<Case> cases = {
        {"no reply", [&] { service.setReply("/api/SecretKey/GetTokenV2", ScriptedReply::serverErrorHtml()); },
         AzTokenManager::kUnreachableMessage},
        {"refused with a reason",
         [&] { service.setReply("/api/SecretKey/GetTokenV2", ScriptedReply::refusal(QString("余额不足"))); },
         AzTokenManager::kRefusedMessage + "：余额不足"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        delegate.calls.clear();
        c.arrange();
        manager = std::make_unique<AzTokenManager>();
        manager->setNetworkTool(&tool);
        manager->delegate = &delegate;
        manager->minimumRefreshInterval = 0.01;
        start();
        ASSERT_TRUE(waitUntil([&] { return !delegate.calls.isEmpty(); }));
        runEventLoopFor(200); // room for a try that must not come
        EXPECT_EQ(tokenRequests(), 1);
        EXPECT_EQ(delegate.calls, QStringList{"failed '" + c.told + "'"});
        EXPECT_FALSE(manager->timer);
        EXPECT_FALSE(manager->isFetching());
    }
}

// A renewal of a delivered key that gets no reply is tried again; after the
// fourth fetch in a row the manager gives up and says so.
TEST_F(AzTokenManagerTest, ARenewalWithoutReplyIsTriedFourTimesThenGivesUp) {
    replyToken("k", "r", 600);
    start();
    ASSERT_TRUE(waitUntil([&] { return !delegate.calls.isEmpty(); }));
    service.setReply("/api/SecretKey/GetTokenV2", ScriptedReply::serverErrorHtml());
    manager->expiresTime = 0.01; // retries wait the refresh interval
    manager->minimumRefreshInterval = 0;
    areas.clear();
    manager->performRequest();
    ASSERT_TRUE(waitUntil([&] { return delegate.calls.size() == 2; }, 10000));
    settle();
    EXPECT_EQ(tokenRequests(), 1 + 4);
    EXPECT_EQ(delegate.calls, (QStringList{"received k@r", "failed '" + AzTokenManager::kUnreachableMessage + "'"}));
    EXPECT_EQ(areas, QStringList(4, "failure"));
    EXPECT_FALSE(manager->timer);
    EXPECT_EQ(manager->retry, 3);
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
    for (const Case& c : {Case{"waiting for its first key", false, {"failed '语音服务拒绝提供密钥：no quota'"}},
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

// A delivered key's failed renewal waits a key's lifetime before its next
// try, as its recogniser keeps the key it has.
TEST_F(AzTokenManagerTest, AFailedRenewalOfADeliveredKeyWaitsItsLifetime) {
    service.setReply("/api/SecretKey/GetTokenV2", ScriptedReply::success(tokenResult("k", "r", 600)));
    start();
    ASSERT_TRUE(waitUntil([&] { return !delegate.calls.isEmpty(); }));
    service.setReply("/api/SecretKey/GetTokenV2", ScriptedReply::serverErrorHtml());
    manager->performRequest();
    ASSERT_TRUE(waitForRequests(2));
    ASSERT_TRUE(waitUntil([&] { return manager->retry == 1; }));
    ASSERT_TRUE(manager->timer);
    EXPECT_EQ(manager->timer->interval(), 600000);
    EXPECT_EQ(delegate.calls, QStringList{"received k@r"});
}

// A reply without a usable key (none, one of the wrong type, one that does
// not decipher, one no header carries as it is) or with a region that is no
// host label is a service error, told as such: no key is handed over, so no
// connection is ever opened with it, no header line but its own ever reaches
// the speech request, and nothing but a label ever reaches a host name.
TEST_F(AzTokenManagerTest, AReplyWithoutAUsableKeyOrRegionIsAServiceError) {
    const std::string good = AESCode::encrypt("k").toStdString();
    const auto sealed = [](const QString& key) { return AESCode::encrypt(key).toStdString(); };
    struct Case {
        const char* name;
        nlohmann::json result;
        QString told;
    };
    const std::vector<Case> cases = {
        {"no result", nullptr, AzTokenManager::kUnusableKeyMessage},
        {"no key", {{"area", "eastasia"}, {"expires", 600}}, AzTokenManager::kUnusableKeyMessage},
        {"a key of the wrong type", {{"key", 5}, {"area", "eastasia"}}, AzTokenManager::kUnusableKeyMessage},
        {"a key that does not decipher", {{"key", "not base64 at all"}, {"area", "eastasia"}},
         AzTokenManager::kUnusableKeyMessage},
        {"an empty key", {{"key", ""}, {"area", "eastasia"}}, AzTokenManager::kUnusableKeyMessage},
        {"a key with a line break", {{"key", sealed("k\r\nX-Injected: yes")}, {"area", "eastasia"}},
         AzTokenManager::kUnusableKeyMessage},
        {"a key with a bare line feed", {{"key", sealed("k\nX-Injected: yes")}, {"area", "eastasia"}},
         AzTokenManager::kUnusableKeyMessage},
        {"a key with a control character", {{"key", sealed(QString("k") + QChar(0x7f))}, {"area", "eastasia"}},
         AzTokenManager::kUnusableKeyMessage},
        {"a key longer than 8 KiB", {{"key", sealed(QString(8 * 1024 + 1, 'k'))}, {"area", "eastasia"}},
         AzTokenManager::kUnusableKeyMessage},
        {"a host and port for a region", {{"key", good}, {"area", "127.0.0.1:19441/"}},
         AzTokenManager::kBadRegionMessage},
        {"a dotted name", {{"key", good}, {"area", "evil.example"}}, AzTokenManager::kBadRegionMessage},
        {"a path", {{"key", good}, {"area", "east/asia"}}, AzTokenManager::kBadRegionMessage},
        {"no region", {{"key", good}, {"expires", 600}}, AzTokenManager::kBadRegionMessage},
        {"a region of the wrong type", {{"key", good}, {"area", 7}}, AzTokenManager::kBadRegionMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.calls.clear();
        areas.clear();
        nlohmann::json envelope = {{"isSucceed", "true"}, {"message", ""}};
        if (!c.result.is_null()) envelope["result"] = c.result;
        service.setReply("/api/SecretKey/GetTokenV2", ScriptedReply::json(envelope));
        manager = std::make_unique<AzTokenManager>();
        manager->setNetworkTool(&tool);
        manager->delegate = &delegate;
        start();
        ASSERT_TRUE(waitUntil([&] { return !delegate.calls.isEmpty(); }));
        EXPECT_EQ(delegate.calls, QStringList{"failed '" + c.told + "'"});
        EXPECT_EQ(areas, QStringList{"failure"});
        EXPECT_FALSE(manager->timer);
    }
    // A region of letters, digits and hyphens is one; so is a key of 8 KiB
    // with spaces and tabs in it.
    delegate.calls.clear();
    service.setReply("/api/SecretKey/GetTokenV2",
                     ScriptedReply::success({{"key", good}, {"area", "south-east-Asia2"}, {"expires", 600}}));
    start();
    ASSERT_TRUE(waitUntil([&] { return !delegate.calls.isEmpty(); }));
    EXPECT_EQ(delegate.calls, QStringList{"received k@south-east-Asia2"});
    const QString longest = "a b\t" + QString(8 * 1024 - 4, '~');
    delegate.calls.clear();
    service.setReply("/api/SecretKey/GetTokenV2",
                     ScriptedReply::success({{"key", sealed(longest)}, {"area", "eastasia"}, {"expires", 600}}));
    manager = std::make_unique<AzTokenManager>();
    manager->setNetworkTool(&tool);
    manager->delegate = &delegate;
    start();
    ASSERT_TRUE(waitUntil([&] { return !delegate.calls.isEmpty(); }));
    EXPECT_EQ(delegate.calls, QStringList{"received " + longest + "@eastasia"});
}

// A stop ends the chain at once: the fetch in flight is dropped (its reply,
// a key or a failure, starts nothing), and no try follows it.
TEST_F(AzTokenManagerTest, AStopDropsTheFetchInFlightAndEveryTryAfterIt) {
    struct Case {
        const char* name;
        bool renewal;
        ScriptedReply reply;
    };
    const std::vector<Case> cases = {
        {"a first key on its way", false, ScriptedReply::success(tokenResult("late", "r", 600))},
        {"a first key's failure on its way", false, ScriptedReply::serverErrorHtml()},
        {"a renewal's failure on its way", true, ScriptedReply::serverErrorHtml()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager = std::make_unique<AzTokenManager>();
        manager->setNetworkTool(&tool);
        manager->delegate = &delegate;
        manager->minimumRefreshInterval = 0.01;
        if (c.renewal) {
            replyToken("k", "r", 600);
            start();
            ASSERT_TRUE(waitUntil([&] { return !delegate.calls.isEmpty(); }));
            manager->expiresTime = 0.01; // a failed renewal's next try comes at once
        }
        delegate.calls.clear();
        service.clearRequests();
        service.setReply("/api/SecretKey/GetTokenV2", c.reply.held());
        if (c.renewal)
            manager->performRequest();
        else
            start();
        ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
        EXPECT_TRUE(manager->isFetching());
        manager->stop();
        EXPECT_FALSE(manager->isFetching());
        service.releaseHeld();
        runEventLoopFor(300); // several tries' room
        EXPECT_EQ(tokenRequests(), 1);
        EXPECT_TRUE(delegate.calls.isEmpty());
        EXPECT_FALSE(manager->timer);
    }
}

TEST_F(AzTokenManagerTest, LenientReadsOfExpires) {
    const std::string key = AESCode::encrypt("tok").toStdString();
    struct Case {
        const char* name;
        nlohmann::json result;
        int expectedInterval;  // of the armed refresh timer
    };
    const std::vector<Case> cases = {
        {"missing expires waits the shortest interval", {{"key", key}, {"area", "r1"}}, 5000},
        {"mistyped expires reads as nothing", {{"key", key}, {"area", "r2"}, {"expires", true}}, 5000},
        {"numeric text reads as its number", {{"key", key}, {"area", "r3"}, {"expires", " 600 "}}, 600000},
        {"a fraction of a second is not a tight loop", {{"key", key}, {"area", "r4"}, {"expires", "0.02"}}, 5000},
        {"text that is no number", {{"key", key}, {"area", "r5"}, {"expires", "soon"}}, 5000},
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
        EXPECT_TRUE(delegate.calls.first().startsWith("received tok@r"));
        ASSERT_TRUE(manager->timer);
        EXPECT_EQ(manager->timer->interval(), c.expectedInterval);
        manager->stop();
    }
}

// "expires" as text used to read as 0 and the next fetch followed at once,
// again and again.
TEST_F(AzTokenManagerTest, NumericTextExpiresDoesNotRefetchInALoop) {
    service.setReply("/api/SecretKey/GetTokenV2",
                     ScriptedReply::success({{"key", AESCode::encrypt("k").toStdString()}, {"area", "r"}, {"expires", "600"}}));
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
