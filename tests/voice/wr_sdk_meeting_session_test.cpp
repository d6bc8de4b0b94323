#include "speech_test_fixture.h"

#include "platform/speechsdk/audio_config.h"
#include "platform/speechsdk/recognizer.h"
#include "voice/wr_sdk_meeting_session.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include "voice/wr_sdk_manager.h"

#include <atomic>
#include <thread>

namespace {

using Step = speech::ScriptedSpeechBackend;

const LanguageListModel kChinese{"Z", "中文", "zh-CN", "zh-Hans"};
const LanguageListModel kEnglish{"Y", "英语", "en-US", "en"};
const LanguageListModel kJapanese{"R", "日语", "ja-JP", "ja"};

QString sideName(MeetingSide side) {
    return side == MeetingSide::mine ? "mine" : "other";
}

class MeetingSessionTest : public SpeechSessionTest {
protected:
    void SetUp() override {
        SpeechSessionTest::SetUp();
        replyToken("tok");
        session = WRSDKMeetingSession::create(
            kChinese, kEnglish, kJapanese, kChinese, [this] { events.append("ready"); },
            [this](MeetingSide s, const QString& a, const QString& b) {
                EXPECT_TRUE(QThread::currentThread() == qApp->thread());
                events.append("partial " + sideName(s) + " " + a + "|" + b);
            },
            [this](MeetingSide s, const QString& a, const QString& b) {
                events.append("final " + sideName(s) + " " + a + "|" + b);
            },
            [this](const SpeechFailure& f) { events.append("error " + f.details); });
        session->tokenManager().setNetworkTool(&tool);
    }
    void TearDown() override {
        backend->holdStarts(false);
        backend->holdStops(false);
        if (session)
            session->stop();
        QThreadPool::globalInstance()->waitForDone();
        session.reset();
        SpeechSessionTest::TearDown();
    }
    bool waitFor(const QString& event) {
        return waitUntil([&] { return events.contains(event); });
    }
    // The session hands what its recognisers deliver to the main queue.
    void deliver(int recognizer, const Step::Step& step) {
        ASSERT_TRUE(backend->emitEvent(recognizer, step));
        backend->waitUntilIdle();
        QCoreApplication::sendPostedEvents();
    }

    std::shared_ptr<WRSDKMeetingSession> session;
    QStringList events;
};

} // namespace

TEST_F(MeetingSessionTest, TwoChannelsReportTaggedResultsOnTheMainThread) {
    session->start();
    ASSERT_TRUE(waitFor("ready"));
    const QStringList log = backend->log();
    EXPECT_TRUE(log.contains("TranslationRecognizer #0 language=zh-CN audio=stream targets=en"));
    EXPECT_TRUE(log.contains("TranslationRecognizer #1 language=ja-JP audio=stream targets=zh-Hans"));

    deliver(0, Step::recognizing("你", {{"en", "you"}}));
    deliver(1, Step::recognized("はい", {{"zh-Hans", "是"}}));
    deliver(1, Step::recognizing("", {})); // both empty: nothing
    deliver(0, Step::recognizing("", {{"en", "only translation"}}));
    deliver(0, Step::recognized("数字", {{"en", QVariant(42)}})); // not text: empty translation
    EXPECT_EQ(events, (QStringList{"ready", "partial mine 你|you", "final other はい|是",
                                   "partial mine |only translation", "final mine 数字|"}));
}

TEST_F(MeetingSessionTest, FramesGoToTheirSideOnlyWhileChannelsExist) {
    const QByteArray frame(640, '\2');
    session->writeAudio(MeetingSide::mine, frame); // before the token: dropped
    session->start();
    ASSERT_TRUE(waitFor("ready"));
    EXPECT_TRUE(session->hasChannel(MeetingSide::mine));
    session->writeAudio(MeetingSide::other, frame);
    session->stop();
    session->writeAudio(MeetingSide::other, frame);
    EXPECT_FALSE(session->hasChannel(MeetingSide::other));
    EXPECT_TRUE(session->isStopped());
    EXPECT_TRUE(backend->log().contains("stream closed #1"));
}

TEST_F(MeetingSessionTest, SecondChannelFailingReportsOneInitFailure) {
    backend->failAfter(speech::Component::TranslationRecognizer, 1);
    session->start();
    ASSERT_TRUE(waitFor("error 会议翻译初始化失败"));
    QCoreApplication::sendPostedEvents(); // a second report would be queued by now
    EXPECT_EQ(events, QStringList{"error 会议翻译初始化失败"});
    EXPECT_FALSE(session->hasChannel(MeetingSide::mine));
}

TEST_F(MeetingSessionTest, KeyFailureAndCancellationReachOnError) {
    // The key manager's cause is the meeting's, not a sign-in gone.
    session->tokenFailed(AzTokenManager::kUnreachableMessage);
    ASSERT_TRUE(waitFor("error 无法连接语音服务，请检查网络"));
    session->start();
    ASSERT_TRUE(waitFor("ready"));
    deliver(1, Step::canceled(QString("service timeout")));
    EXPECT_TRUE(events.contains("error service timeout"));
}

TEST_F(MeetingSessionTest, StopBeforeTheTokenBuildsNothingAndNeverReady) {
    service.setReply("/api/SecretKey/GetTokenV2", ScriptedReply::success(tokenResult("t", "r", 600)).held());
    session->start();
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    session->stop();
    service.releaseHeld();
    settle();
    EXPECT_EQ(backend->recognizersCreated(), 0);
    EXPECT_FALSE(events.contains("ready"));
}

TEST_F(MeetingSessionTest, AStopAskedWhileTheStartsAreUnderWayStopsBothRecognizersAfterThem) {
    backend->holdStarts(true);
    session->start();
    ASSERT_TRUE(waitUntil([&] { return backend->heldStarts() == 2; }));
    // The test holds both recognisers: one let go stops itself, which would
    // hide a stop that ran before its start and left it running.
    const std::shared_ptr<speech::Recognizer> held[] = {backend->recognizer(0), backend->recognizer(1)};
    ASSERT_TRUE(held[0] && held[1]);
    session->stop();
    // A stop that does not wait its turn runs on a worker of its own: once
    // only the two held starts are busy, it has run.
    ASSERT_TRUE(waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() <= 2; }));
    backend->holdStarts(false);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents(); // a readiness the starts sent
    const QStringList log = backend->log();
    for (int n : {0, 1}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(backend->isRunning(n));
        EXPECT_GE(log.indexOf(QString("stop #%1").arg(n)), 0);
        EXPECT_LT(log.indexOf(QString("start #%1").arg(n)), log.indexOf(QString("stop #%1").arg(n)));
    }
    EXPECT_FALSE(events.contains("ready"));
}

TEST_F(MeetingSessionTest, RefreshedTokenReachesBothChannels) {
    session->start();
    ASSERT_TRUE(waitFor("ready"));
    session->tokenRefreshed({"fresh", "r"});
    backend->waitUntilIdle();
    EXPECT_EQ(backend->log().count("token #0"), 1);
    EXPECT_EQ(backend->log().count("token #1"), 1);
}

// A stop ends the audio, not the hearing: what the recognisers answer to the
// end of it (or their failure) still reaches the owner, and the session says
// when both are done. Once closed, nothing reaches the closures.
TEST_F(MeetingSessionTest, AStoppedSessionIsAnsweredUntilItsRecognisersAreDoneOrItIsClosed) {
    for (const bool closeEarly : {false, true}) {
        SCOPED_TRACE(closeEarly ? "closed while answering" : "answered to the end");
        events.clear();
        session = WRSDKMeetingSession::create(
            kChinese, kEnglish, kJapanese, kChinese, [this] { events.append("ready"); },
            [this](MeetingSide s, const QString& a, const QString& b) { events.append("partial " + sideName(s) + " " + a + "|" + b); },
            [this](MeetingSide s, const QString& a, const QString& b) { events.append("final " + sideName(s) + " " + a + "|" + b); },
            [this](const SpeechFailure& f) { events.append("error " + f.details); });
        session->tokenManager().setNetworkTool(&tool);
        session->setOnEnded([this] { events.append("ended"); });
        const int first = backend->recognizersCreated();
        session->start();
        ASSERT_TRUE(waitFor("ready"));
        backend->holdStops(true); // the recognisers are still answering the end of the audio
        session->stop();
        ASSERT_TRUE(waitUntil([&] { return backend->heldStops() == 2; }));
        if (closeEarly) {
            // Events on their way when the owner closes it are dropped.
            ASSERT_TRUE(backend->emitEvent(first, Step::recognized("晚", {{"en", "late"}})));
            backend->waitUntilIdle();
            session->close();
            QCoreApplication::sendPostedEvents();
            backend->holdStops(false);
            QThreadPool::globalInstance()->waitForDone();
            runEventLoopFor(50);
            EXPECT_EQ(events.join(" / ").toStdString(), "ready");
            continue;
        }
        deliver(first, Step::recognized("最后", {{"en", "last"}}));
        deliver(first + 1, Step::canceled("gone"));
        EXPECT_EQ(events.join(" / ").toStdString(), "ready / final mine 最后|last / error gone");
        backend->holdStops(false);
        EXPECT_TRUE(waitFor("ended")) << "both recognisers are done";
    }
}

TEST_F(MeetingSessionTest, FramesWrittenAsViewsFeedTheirSidesRecogniser) {
    // The user's recogniser answers once it has heard two frames.
    backend->scriptNextRecognizer({Step::recognized("heard", {{"en", "听到"}}, 1280)});
    session->start();
    ASSERT_TRUE(waitFor("ready"));
    const QByteArray frame(640, '\5');
    session->writeAudio(MeetingSide::other, QByteArrayView(frame));
    session->writeAudio(MeetingSide::other, QByteArrayView(frame));
    backend->waitUntilIdle();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(events.contains("final mine heard|听到"));
    session->writeAudio(MeetingSide::mine, QByteArrayView(frame));
    session->writeAudio(MeetingSide::mine, QByteArrayView(frame));
    EXPECT_TRUE(waitFor("final mine heard|听到"));
}

TEST_F(MeetingSessionTest, CaptureThreadsReadTheStoredSessionWhileTheMainThreadReplacesIt) {
    WRSDKManager& manager = WRSDKManager::shared();
    std::atomic<bool> done{false};
    std::atomic<long> written{0};
    const QByteArray frame(640, '\3');
    std::thread capture([&] {
        while (!done) {
            if (auto current = manager.meetingSession()) {
                current->writeAudio(MeetingSide::mine, QByteArrayView(frame));
                ++written;
            }
        }
    });
    // Sessions made and not yet ended; a session whose last reference the
    // capture thread dropped ends at a later turn of the main thread.
    auto alive = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < 2000; ++i) {
        auto next = WRSDKMeetingSession::create(kChinese, kEnglish, kJapanese, kChinese, {}, {}, {}, {});
        ++*alive;
        QObject::connect(&next->tokenManager(), &QObject::destroyed, [alive] { --*alive; });
        manager.setMeetingSession(next);
        if (i % 2)
            manager.setMeetingSession(nullptr);
    }
    done = true;
    capture.join();
    manager.setMeetingSession(nullptr);
    EXPECT_FALSE(manager.meetingSession());
    EXPECT_TRUE(waitUntil([&] { return *alive == 0; })) << *alive << " sessions never ended";
}

TEST_F(MeetingSessionTest, ACaptureThreadDroppingTheLastReferenceLeavesTheSessionToTheMainThread) {
    std::atomic<QThread*> destroyedOn{nullptr};
    QObject::connect(&session->tokenManager(), &QObject::destroyed,
                     [&] { destroyedOn = QThread::currentThread(); });
    std::shared_ptr<WRSDKMeetingSession> held = session; // a frame being written
    session->stop();
    session.reset();
    std::thread capture([&] { held.reset(); });
    capture.join();
    ASSERT_TRUE(waitUntil([&] { return destroyedOn.load() != nullptr; }));
    EXPECT_EQ(destroyedOn.load(), qApp->thread());
}

// The application may end before the main thread turns again: a session a
// capture thread let go is ended then all the same, on the main thread, once.
TEST_F(MeetingSessionTest, ASessionACaptureThreadLetGoEndsWithTheApplicationWithoutAnotherTurn) {
    int ended = 0;
    QThread* endedOn = nullptr;
    QObject::connect(&session->tokenManager(), &QObject::destroyed, [&] {
        ++ended;
        endedOn = QThread::currentThread();
    });
    std::shared_ptr<WRSDKMeetingSession> held = session; // a frame being written
    session->stop();
    session.reset();
    std::thread capture([&] { held.reset(); });
    capture.join();
    EXPECT_EQ(ended, 0) << "ended on the capture thread";
    WRSDKMeetingSession::endLetGoSessions(); // what the application's end runs
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(endedOn, qApp->thread());
    QCoreApplication::sendPostedEvents(); // the turn asked for comes after all
    EXPECT_EQ(ended, 1);
}
