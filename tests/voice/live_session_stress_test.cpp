// Every kind of live session started and stopped many times while capture
// threads go on writing 640-byte frames into it, as the sound server's
// capture threads do: a stop tears the recogniser down on another thread
// while a frame may be on its way through the push stream. The sanitizer
// builds (AddressSanitizer, ThreadSanitizer) see a use of a recogniser after
// it is gone even when it does not crash; every build sees what the sessions
// leave behind: a recogniser started twice, one never stopped (stopped only
// as its last reference went), one still running, a connection still open,
// a capture thread not joined.

#include "speech_test_fixture.h"

#include "platform/speechsdk/network_speech_backend.h"
#include "support/speech_test_support.h"
#include "voice/meeting_audio_capture_manager.h"
#include "voice/vt_recorder_manager.h"
#include "voice/wr_sdk_ej_manager.h"
#include "voice/wr_sdk_manager.h"
#include "voice/wr_sdk_meeting_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace {

const LanguageListModel kChinese{"Z", "中文", "zh-CN", "zh-Hans"};
const LanguageListModel kEnglish{"Y", "英语", "en-US", "en"};
const LanguageListModel kJapanese{"R", "日语", "ja-JP", "ja"};

constexpr int kSessionsPerKind = 200;

// Input queues that capture on a thread of their own, as the sound server's
// do: a 640-byte block every `period`, handed on until stop(), which waits
// for a block being handed on and then for the thread.
class CaptureThreadQueues : public audio::AudioInputQueueFactory {
public:
    class Queue : public audio::AudioInputQueue {
    public:
        Queue(CaptureThreadQueues& owner, InputCallback callback) : owner_(owner), callback_(std::move(callback)) {}
        ~Queue() override { stop(); }

        audio::AudioStatus setCurrentDevice(const QString&) override { return audio::kAudioNoError; }
        audio::AudioStatus setVolume(float) override { return audio::kAudioNoError; }
        audio::AudioStatus enableLevelMetering(bool) override { return audio::kAudioNoError; }
        audio::AudioStatus start() override {
            if (thread_.joinable()) return audio::kAudioNoError;
            running_ = true;
            ++owner_.threadsStarted;
            thread_ = std::thread([this] {
                const QByteArray block(640, '\x11');
                for (;;) {
                    {
                        std::lock_guard handing(mutex_);
                        if (!running_) return;
                        callback_(block.constData(), std::size_t(block.size()));
                    }
                    ++owner_.blocks;
                    std::this_thread::sleep_for(owner_.period);
                }
            });
            return audio::kAudioNoError;
        }
        void stop() override {
            if (!thread_.joinable()) return;
            {
                std::lock_guard handing(mutex_);
                running_ = false;
            }
            thread_.join();
            ++owner_.threadsJoined;
        }
        std::optional<audio::LevelMeterState> currentLevel() override { return audio::LevelMeterState{-30, -20}; }

    private:
        CaptureThreadQueues& owner_;
        InputCallback callback_;
        std::mutex mutex_;
        bool running_ = false;
        std::thread thread_;
    };

    std::unique_ptr<audio::AudioInputQueue> newInput(const audio::AudioStreamFormat&,
                                                     audio::AudioInputQueue::InputCallback callback,
                                                     audio::AudioStatus* status) override {
        if (status) *status = audio::kAudioNoError;
        return std::make_unique<Queue>(*this, std::move(callback));
    }

    std::chrono::microseconds period{500};
    std::atomic<long> blocks{0};
    std::atomic<int> threadsStarted{0};
    std::atomic<int> threadsJoined{0};
};

// Like waitUntil, in steps of a millisecond: a thousand sessions wait often.
// Its bound is only there to end a test that hangs: what is waited for
// (a key from the local service, a TLS connection, frames) comes in
// milliseconds on a quiet machine and in seconds under a sanitizer on a busy
// one, and how soon is not what this test judges.
bool waitShortly(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 30000) return done();
        QEventLoop loop;
        QTimer::singleShot(1, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

struct ReadyCounter : QObject, WRSDKDelegate {
    std::atomic<int> ready{0};
    void engineReady() override { ++ready; }
};

// One kind of live session as its page drives the engine: a start, a
// readiness to wait for, and a stop.
struct Kind {
    const char* name;
    std::function<void()> start;
    std::function<int()> readyCount;
    std::function<void()> stop;
};

class LiveSessionStress : public SpeechSessionTest {
protected:
    void SetUp() override {
        SpeechSessionTest::SetUp();
        replyToken("tok", "westeurope");
        manager.azTokenManager.setNetworkTool(&tool);
        manager.setDelegate(&owner);
        headphones.token = "tok";
        headphones.region = "westeurope";
        headphones.setDidStartTranslation([this] { ++headphonesStarted; });
    }
    void TearDown() override {
        headphones.waitUntilIdle();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents(); // what the workers handed to the main thread
        SpeechSessionTest::TearDown();
    }

    // Runs every kind: each session stops at another moment of its life
    // (before its key arrives, as soon as its recogniser is ready, or once
    // the capture threads have written into it), while the capture threads
    // of the floating window, speech recognition and interview pages (one
    // recorder) and of the meeting (one per party) write all along.
    void runAllKinds() {
        VtRecorderManager recorder(captures);
        recorder.setAudioDataSubject([this](QByteArrayView frame) { manager.writeAudio(frame.toByteArray()); });
        MeetingAudioCaptureManager meetingCapture(captures);
        meetingCapture.micProxy().setOnData([this](QByteArrayView frame) {
            if (auto session = manager.meetingSession()) session->writeAudio(MeetingSide::mine, frame);
        });
        meetingCapture.systemProxy().setOnData([this](QByteArrayView frame) {
            if (auto session = manager.meetingSession()) session->writeAudio(MeetingSide::other, frame);
        });
        recorder.recorder().start();
        meetingCapture.micRecorder().start();
        meetingCapture.systemRecorder().start();

        std::atomic<int> meetingsReady{0};
        int interviews = 0;
        const Kind kinds[] = {
            {"meeting with two parties",
             [&] {
                 auto session = WRSDKMeetingSession::create(
                     kChinese, kEnglish, kJapanese, kChinese, [&] { ++meetingsReady; },
                     [](MeetingSide, const QString&, const QString&) {},
                     [](MeetingSide, const QString&, const QString&) {}, [](const SpeechFailure&) {});
                 session->tokenManager().setNetworkTool(&tool);
                 manager.setMeetingSession(session);
                 session->start();
             },
             [&] { return meetingsReady.load(); },
             [&] {
                 if (auto session = manager.meetingSession()) session->stop();
                 manager.setMeetingSession(nullptr);
             }},
            {"floating window", [&] { manager.startTranslation(kChinese, kEnglish); },
             [&] { return owner.ready.load(); }, [&] { manager.stopTranslation(); }},
            {"headphones", [&] { headphones.startTranslation(kChinese, kEnglish, QString()); },
             [&] { return headphonesStarted.load(); }, [&] { headphones.stopTranslation(); }},
            {"speech recognition", [&] { manager.startRecognition(kChinese); }, [&] { return owner.ready.load(); },
             [&] { manager.stopRecognition(); }},
            // The interview runs either service on the same engine.
            {"interview",
             [&] {
                 if (++interviews % 2)
                     manager.startRecognition(kEnglish);
                 else
                     manager.startTranslation(kEnglish, kChinese);
             },
             [&] { return owner.ready.load(); },
             [&] {
                 if (interviews % 2)
                     manager.stopRecognition();
                 else
                     manager.stopTranslation();
             }},
        };
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(kind.name);
            const int createdBefore = backend->recognizersCreated();
            const int letGoBefore = backend->letGoWhileRunning();
            for (int i = 0; i < kSessionsPerKind; ++i) {
                const int readyBefore = kind.readyCount();
                kind.start();
                // A quarter stop at once (before the key arrives), a quarter as
                // soon as the recogniser is ready, the rest once the capture
                // threads have written a few frames more.
                if (i % 4 != 0) {
                    ASSERT_TRUE(waitShortly([&] { return kind.readyCount() > readyBefore; }));
                }
                if (i % 4 >= 2) {
                    const long blocks = captures.blocks + (i % 4 == 2 ? 2 : 5);
                    ASSERT_TRUE(waitShortly([&] { return captures.blocks >= blocks; }));
                }
                // One in twenty goes on until its audio reaches the service.
                if (i % 20 == 19 && heard) {
                    const qint64 before = heard();
                    ASSERT_TRUE(waitShortly([&] { return heard() > before; }));
                }
                kind.stop();
            }
            headphones.waitUntilIdle();
            QThreadPool::globalInstance()->waitForDone();
            if (scripted) expectEveryRecognizerStartedAndStoppedOnce(createdBefore, letGoBefore);
        }

        recorder.recorder().stop(false);
        meetingCapture.stopAll();
        EXPECT_GT(captures.threadsStarted, 0);
        EXPECT_EQ(captures.threadsJoined, captures.threadsStarted) << "capture threads left running";
    }

    // Each recogniser the kind's sessions made from `first` on: started at
    // most once, stopped once for each start by its owner, and not running
    // now. A lost stop leaves one running, or stopped only as it went.
    void expectEveryRecognizerStartedAndStoppedOnce(int first, int letGoBefore) {
        const QStringList log = backend->log();
        const int created = backend->recognizersCreated();
        for (int n = first; n < created; ++n) {
            const auto starts = log.count(QStringLiteral("start #%1").arg(n));
            EXPECT_LE(starts, 1) << "recogniser " << n;
            EXPECT_EQ(log.count(QStringLiteral("stop #%1").arg(n)), starts) << "recogniser " << n;
            EXPECT_FALSE(backend->isRunning(n)) << "recogniser " << n;
        }
        EXPECT_EQ(backend->letGoWhileRunning() - letGoBefore, 0) << "recognisers whose owner never stopped them";
    }

    CaptureThreadQueues captures;
    // The scripted backend runs the recognisers (and logs what they do).
    bool scripted = true;
    // The audio the service has heard, where there is a service.
    std::function<qint64()> heard;
    ReadyCounter owner;
    WRSDKManager manager;
    WRSDKEJManager headphones;
    std::atomic<int> headphonesStarted{0};
};

} // namespace

// The backend the app runs without a speech service: its recogniser listens
// to the push stream with itself as the listener.
TEST_F(LiveSessionStress, ScriptedBackend) {
    // Its listener is quick: frames come faster, so that one is more often
    // under way when a stop comes.
    captures.period = std::chrono::microseconds(50);
    runAllKinds();
    // Two recognisers per started meeting, one per other session, bar those
    // stopped before their key arrived.
    EXPECT_GE(backend->recognizersCreated(), 5 * kSessionsPerKind * 3 / 4);
}

// The real road: keys, TLS connections to the fake speech service, the
// engine's own microphone for headphones.
TEST_F(LiveSessionStress, NetworkBackend) {
    FakeSpeechService speechService;
    ASSERT_TRUE(speechService.listen());
    speechService.script.bytesPerPhrase = 6400;
    auto options = networkSpeechOptionsFor(speechService);
    options.microphone = &captures;
    TimedPlayerFactory players;
    options.player = &players;
    auto network = std::make_shared<speech::NetworkSpeechBackend>(options);
    speech::SpeechBackend::setCurrent(network);
    heard = [&] { return speechService.audioBytes(); };
    scripted = false;
    runAllKinds();
    // At least the sessions that waited for the service to hear them.
    EXPECT_GE(speechService.connectionCount(), std::size_t(5 * kSessionsPerKind / 20));
    headphones.waitUntilIdle();
    QThreadPool::globalInstance()->waitForDone();
    // Every session has ended: no recogniser keeps its connection.
    auto openConnections = [&] {
        int open = 0;
        for (std::size_t i = 0; i < speechService.connectionCount(); ++i)
            open += speechService.connection(i).closed ? 0 : 1;
        return open;
    };
    EXPECT_TRUE(waitUntil([&] { return openConnections() == 0; })) << openConnections() << " connections left open";
    speech::SpeechBackend::setCurrent(nullptr);
    network.reset();
}
