#include "speech_test_fixture.h"

#include "platform/speechsdk/audio_config.h"
#include "platform/speechsdk/recognizer.h"
#include "voice/wr_sdk_manager.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <mutex>

namespace {

using Step = speech::ScriptedSpeechBackend;

const LanguageListModel kChinese{"Z", "中文", "zh-CN", "zh-Hans"};
const LanguageListModel kEnglish{"Y", "英语", "en-US", "en"};

struct ReadyCounter : QObject, WRSDKDelegate {
    int ready = 0;
    void engineReady() override { ++ready; }
};

// Results arrive on the speech layer's threads; the test collects them there.
struct Collected {
    std::mutex mutex;
    QStringList items;
    bool offMainThread = true;
    void add(const QString& item) {
        std::lock_guard lock(mutex);
        items.append(item);
        if (QThread::currentThread() == qApp->thread())
            offMainThread = false;
    }
    QStringList snapshot() {
        std::lock_guard lock(mutex);
        return items;
    }
    void clear() {
        std::lock_guard lock(mutex);
        items.clear();
    }
};

class WRSDKManagerTest : public SpeechSessionTest {
protected:
    void SetUp() override {
        SpeechSessionTest::SetUp();
        manager = std::make_unique<WRSDKManager>();
        manager->azTokenManager.setNetworkTool(&tool);
        manager->setDelegate(&owner);
        manager->setDidSelectItem([this](const QString& t) { got.add("partial " + t); });
        manager->setDidSelectItemReslut([this](const QString& t) { got.add("final " + t); });
        manager->setDidSelectError([this](const SpeechFailure& f) { got.add("error '" + f.details + "'"); });
        manager->setDidSelectItemTran([this](const QString& s, const QString& t) { got.add("tpartial " + s + "|" + t); });
        manager->setDidSelectItemTranReslut(
            [this](const QString& s, const QString& t) { got.add("tfinal " + s + "|" + t); });
        replyToken("tok");
    }
    void TearDown() override {
        backend->holdStarts(false);
        backend->holdStops(false);
        manager->stopTranslation();
        QThreadPool::globalInstance()->waitForDone();
        manager.reset();
        SpeechSessionTest::TearDown();
    }
    bool waitReady(int n = 1) { return waitUntil([&] { return owner.ready >= n; }); }
    // Waits for the background start, then delivers the step.
    void deliver(int recognizer, const Step::Step& step) {
        ASSERT_TRUE(waitUntil([&] { return backend->isRunning(recognizer); }));
        ASSERT_TRUE(backend->emitEvent(recognizer, step));
        backend->waitUntilIdle();
    }

    ReadyCounter owner;
    Collected got;
    std::unique_ptr<WRSDKManager> manager;
};

} // namespace

TEST_F(WRSDKManagerTest, TranslationSessionReportsPairsOffTheMainThread) {
    manager->startTranslation(kChinese, kEnglish);
    ASSERT_TRUE(waitReady());
    EXPECT_TRUE(backend->log().contains("TranslationRecognizer #0 language=zh-CN audio=stream targets=en"));
    ASSERT_TRUE(manager->inputStream);

    deliver(0, Step::recognizing("你", {{"en", "you"}}));
    deliver(0, Step::recognizing("没有译文")); // no translation: no closure
    deliver(0, Step::recognized("你好", {{"en", "hello"}}));
    deliver(0, Step::canceled(QString("quota")));
    // The cancellation's details reach the owner, which tells the user the cause.
    EXPECT_EQ(got.snapshot(), (QStringList{"tpartial 你|you", "tfinal 你好|hello", "error 'quota'"}));
    EXPECT_TRUE(got.offMainThread);
}

TEST_F(WRSDKManagerTest, RecognitionSessionWithoutLanguageAndItsEvents) {
    manager->startRecognition(std::nullopt);
    ASSERT_TRUE(waitReady());
    EXPECT_TRUE(backend->log().contains("SpeechRecognizer #0 language= audio=stream"));
    deliver(0, Step::recognizing("he"));
    deliver(0, Step::recognized("hello"));
    deliver(0, Step::canceled(QString("timeout")));
    deliver(0, Step::canceled(std::nullopt));
    EXPECT_EQ(got.snapshot(), (QStringList{"partial he", "final hello", "error 'timeout'", "error ''"}));
}

TEST_F(WRSDKManagerTest, FramesReachTheStreamUntilTheStop) {
    manager->startRecognition(kChinese);
    ASSERT_TRUE(waitReady());
    auto stream = manager->inputStream;
    const QByteArray frame(640, '\1');
    manager->writeAudio(frame);
    manager->writeAudio(frame);
    manager->stopRecognition();
    manager->writeAudio(frame);
    EXPECT_EQ(stream->bytesWritten(), 1280);
    EXPECT_TRUE(stream->isClosed());
}

TEST_F(WRSDKManagerTest, TranslationWithoutTargetBuildsNothingButIsReady) {
    manager->startTranslation(kChinese, std::nullopt);
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(backend->recognizersCreated(), 0);
    EXPECT_FALSE(manager->inputStream);
}

TEST_F(WRSDKManagerTest, TokenArrivingAfterTheStopStartsNothing) {
    service.setReply("/api/SecretKey/GetTokenV2",
                     ScriptedReply::success(tokenResult("late", "r", 600)).held());
    manager->startTranslation(kChinese, kEnglish);
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    manager->stopTranslation();
    service.releaseHeld();
    settle();
    EXPECT_EQ(owner.ready, 0);
    EXPECT_EQ(backend->recognizersCreated(), 0);
}

// The next session sets its own closures at its start, as every page does.
// What the stopped recogniser still says goes to the stopped session's
// closures (while it answers the end of its audio) or nowhere, whichever it
// is by then; never to the next session's, and the next session's results
// never to the stopped one's.
TEST_F(WRSDKManagerTest, EventsOfAStoppedRecognizerDoNotReachTheNextSession) {
    manager->startRecognition(kChinese);
    ASSERT_TRUE(waitReady());
    manager->stopRecognition();
    manager->startRecognition(kEnglish);
    Collected next;
    manager->setDidSelectItemReslut([&next](const QString& t) { next.add("final " + t); });
    ASSERT_TRUE(waitReady(2));
    ASSERT_TRUE(waitUntil([&] { return backend->isRunning(1); }));
    backend->emitEvent(0, Step::recognized("old session"));
    backend->emitEvent(1, Step::recognized("new session"));
    backend->waitUntilIdle();
    EXPECT_EQ(next.snapshot(), QStringList{"final new session"});
    EXPECT_FALSE(got.snapshot().contains("final new session")) << got.snapshot().join('\n').toStdString();
}

// A stop ends the audio; the service still answers it (the last sentence, a
// resend) or fails it. Those answers go to the stopped session's closures,
// even once the next session has set its own, and never to the next
// session's; its end is told once its recogniser is done.
TEST_F(WRSDKManagerTest, AStoppedSessionsLastAnswersGoToItsOwnClosuresUntilItsRecognizerIsDone) {
    manager->startTranslation(kChinese, kEnglish);
    manager->setDidEndSession([this] { got.add("ended"); });
    ASSERT_TRUE(waitReady());
    ASSERT_TRUE(waitUntil([&] { return backend->isRunning(0); }));
    backend->holdStops(true); // the recogniser is still answering the end of the audio
    manager->stopTranslation();
    ASSERT_TRUE(waitUntil([&] { return backend->heldStops() == 1; }));

    // The next session has started (its token still on the way) and set its closures.
    service.setReply("/api/SecretKey/GetTokenV2", ScriptedReply::success(tokenResult("next", "r", 600)).held());
    manager->startTranslation(kEnglish, kChinese);
    Collected next;
    manager->setDidSelectItemTranReslut([&next](const QString& s, const QString& t) { next.add("tfinal " + s + "|" + t); });
    manager->setDidSelectError([&next](const SpeechFailure& f) { next.add("error '" + f.details + "'"); });
    manager->setDidEndSession([&next] { next.add("ended"); });

    ASSERT_TRUE(backend->emitEvent(0, Step::recognized("最后一句", {{"en", "the last words"}})));
    ASSERT_TRUE(backend->emitEvent(0, Step::canceled(QStringLiteral("与语音服务的连接已断开"))));
    backend->waitUntilIdle();
    EXPECT_EQ(got.snapshot().join(" / ").toStdString(), "tfinal 最后一句|the last words / error '与语音服务的连接已断开' / ended");
    EXPECT_TRUE(next.snapshot().isEmpty()) << next.snapshot().join('\n').toStdString();

    // Nothing of it comes once it is done.
    ASSERT_TRUE(backend->emitEvent(0, Step::recognized("too late", {{"en", "too late"}})));
    backend->holdStops(false);
    backend->waitUntilIdle();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(got.snapshot().size(), 3);
    EXPECT_TRUE(next.snapshot().isEmpty()) << next.snapshot().join('\n').toStdString();
    // The next session ends here, while what its closures hold is still there.
    manager->stopTranslation();
    EXPECT_EQ(next.snapshot(), QStringList{"ended"}) << "stopped before its token came: nothing to wait for";
    service.releaseHeld();
}

// Two sessions stopped one after the other while each still answers the
// end of its audio: the second stop lets neither go. Each one's last
// answers reach its own closures, and each one's end is told when its own
// recogniser is done, in whatever order they finish.
TEST_F(WRSDKManagerTest, EveryStoppedSessionKeepsItsClosuresUntilItsOwnEnd) {
    manager->startTranslation(kChinese, kEnglish);
    manager->setDidEndSession([this] { got.add("ended"); });
    ASSERT_TRUE(waitReady());
    ASSERT_TRUE(waitUntil([&] { return backend->isRunning(0); }));
    backend->holdStops(true); // each recogniser is still answering the end of its audio
    manager->stopTranslation();
    ASSERT_TRUE(waitUntil([&] { return backend->heldStops() == 1; }));

    Collected second;
    manager->startTranslation(kEnglish, kChinese);
    manager->setDidSelectItemTranReslut([&second](const QString& s, const QString& t) { second.add("tfinal " + s + "|" + t); });
    manager->setDidSelectError([&second](const SpeechFailure& f) { second.add("error '" + f.details + "'"); });
    manager->setDidEndSession([&second] { second.add("ended"); });
    ASSERT_TRUE(waitReady(2));
    ASSERT_TRUE(waitUntil([&] { return backend->isRunning(1); }));
    manager->stopTranslation();
    ASSERT_TRUE(waitUntil([&] { return backend->heldStops() == 2; }));
    EXPECT_TRUE(got.snapshot().isEmpty()) << "the second stop let the first session go: " << got.snapshot().join(" / ").toStdString();

    ASSERT_TRUE(backend->emitEvent(1, Step::recognized("second", {{"zh-Hans", "第二"}})));
    ASSERT_TRUE(backend->emitEvent(0, Step::recognized("最后一句", {{"en", "the last words"}})));
    ASSERT_TRUE(backend->emitEvent(1, Step::canceled(QStringLiteral("gone"))));
    backend->waitUntilIdle();
    EXPECT_EQ(second.snapshot().join(" / ").toStdString(), "tfinal second|第二 / error 'gone' / ended");
    EXPECT_EQ(got.snapshot().join(" / ").toStdString(), "tfinal 最后一句|the last words") << "still answered, not ended";
    backend->holdStops(false);
    ASSERT_TRUE(waitUntil([&] { return got.snapshot().contains("ended"); }));
    backend->waitUntilIdle();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(got.snapshot().join(" / ").toStdString(), "tfinal 最后一句|the last words / ended");
    EXPECT_EQ(second.snapshot().size(), 3) << "told once";
    // The closures go before what they hold.
    manager->setDidSelectItemTranReslut(nullptr);
    manager->setDidSelectError(nullptr);
    manager->setDidEndSession(nullptr);
}

// A session whose key cannot be fetched is told, with a cause that names the
// service (not an empty one, which an owner reads as a sign-in gone), and
// builds nothing; a session stopped before that hears nothing of it.
TEST_F(WRSDKManagerTest, ASessionWhoseKeyCannotBeFetchedIsTold) {
    service.setReply("/api/SecretKey/GetTokenV2", ScriptedReply::serverErrorHtml());
    manager->azTokenManager.minimumRefreshInterval = 0.05;
    manager->startTranslation(kChinese, kEnglish);
    ASSERT_TRUE(waitUntil([&] { return !got.snapshot().isEmpty(); }, 10000));
    EXPECT_EQ(got.snapshot(), QStringList{"error '无法连接语音服务，请检查网络'"});
    EXPECT_EQ(owner.ready, 0);

    got.clear();
    manager->stopTranslation();
    manager->startRecognition(kChinese);
    manager->stopRecognition();
    manager->tokenFailed(QString());
    settle();
    EXPECT_TRUE(got.snapshot().isEmpty());
}

// A stop, of either kind of session (a sign-out stops sessions the same
// way), ends its key fetch at once: the fetch in flight is dropped, and
// neither its reply nor a try after it fetches again or starts anything.
TEST_F(WRSDKManagerTest, AStopEndsTheSessionsKeyFetches) {
    for (const bool recognition : {true, false}) {
        SCOPED_TRACE(recognition ? "recognition" : "translation");
        service.clearRequests();
        got.clear();
        service.setReply("/api/SecretKey/GetTokenV2", ScriptedReply::serverErrorHtml().held());
        manager->azTokenManager.minimumRefreshInterval = 0.01;
        if (recognition)
            manager->startRecognition(kChinese);
        else
            manager->startTranslation(kChinese, kEnglish);
        ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
        if (recognition)
            manager->stopRecognition();
        else
            manager->stopTranslation();
        EXPECT_FALSE(manager->azTokenManager.isFetching());
        service.releaseHeld();
        runEventLoopFor(300); // several tries' room
        EXPECT_EQ(service.requestsTo("/api/SecretKey/GetTokenV2").size(), 1);
        EXPECT_TRUE(got.snapshot().isEmpty());
        EXPECT_EQ(backend->recognizersCreated(), 0);
    }
}

// A stop before the recogniser was built has nothing to wait for.
TEST_F(WRSDKManagerTest, AStopBeforeTheTokenEndsTheSessionAtOnce) {
    service.setReply("/api/SecretKey/GetTokenV2", ScriptedReply::success(tokenResult("late", "r", 600)).held());
    manager->startRecognition(kChinese);
    manager->setDidEndSession([this] { got.add("ended"); });
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    manager->stopRecognition();
    EXPECT_EQ(got.snapshot(), QStringList{"ended"});
    service.releaseHeld();
}

// The start and the stop run on worker threads: a stop asked while the start
// is still under way must run after it, or the recogniser keeps running for a
// session that has ended.
TEST_F(WRSDKManagerTest, AStopAskedWhileTheStartIsUnderWayLeavesTheRecognizerStopped) {
    backend->holdStarts(true);
    manager->startRecognition(kChinese);
    ASSERT_TRUE(waitUntil([&] { return backend->heldStarts() == 1; }));
    manager->stopRecognition();
    runEventLoopFor(50); // room for a stop that does not wait its turn
    backend->holdStarts(false);
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_FALSE(backend->isRunning(0));
    const QStringList log = backend->log();
    EXPECT_LT(log.indexOf("start #0"), log.indexOf("stop #0"));
}

TEST_F(WRSDKManagerTest, RefreshedTokenGoesToTheRunningRecognizer) {
    manager->startTranslation(kChinese, kEnglish);
    ASSERT_TRUE(waitReady());
    manager->tokenRefreshed({"fresh", "r"});
    EXPECT_EQ(manager->translation->authorizationToken(), "fresh");

    manager->stopTranslation();
    manager->startRecognition(kChinese);
    ASSERT_TRUE(waitReady(2));
    manager->tokenRefreshed({"fresh2", "r"});
    EXPECT_EQ(manager->speechConfig->authorizationToken(), "fresh2");
}

TEST_F(WRSDKManagerTest, RefusedRecognizerStillReportsReadyWithoutStream) {
    backend->setFailing(speech::Component::TranslationRecognizer, true);
    manager->startTranslation(kChinese, kEnglish);
    ASSERT_TRUE(waitReady());
    EXPECT_FALSE(manager->translation);
    manager->writeAudio(QByteArray(640, '\0')); // goes nowhere, no crash
}
