#include "platform/speechsdk/audio_config.h"
#include "platform/speechsdk/recognizer.h"
#include "platform/speechsdk/scripted_speech_backend.h"
#include "platform/speechsdk/speech_synthesizer.h"
#include "voice/wr_sdk_ej_manager.h"

#include "store/defaults_fixture.h"
#include "support/wait_until.h"

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using Step = speech::ScriptedSpeechBackend;

const LanguageListModel kChinese{"Z", "中文", "zh-CN", "zh-Hans"};
const LanguageListModel kEnglish{"Y", "英语", "en-US", "en"};

class HeadphonesEngineTest : public DefaultsFixture {
protected:
    void SetUp() override {
        DefaultsFixture::SetUp();
        backend = std::make_shared<Step>();
        speech::SpeechBackend::setCurrent(backend);
        engine = std::make_unique<WRSDKEJManager>();
        engine->token = "tok";
        engine->region = "eastasia";
        engine->setDidSelectItemTran([this](const QString& s, const QString& t) { add("partial " + s + "|" + t); });
        engine->setDidSelectItemTranReslut([this](const QString& s, const QString& t) { add("final " + s + "|" + t); });
        engine->setDidSelectError([this](const SpeechFailure& f) { add("error '" + f.details + "'"); });
    }
    void TearDown() override {
        backend->holdStops(false);
        engine->stopTranslation();
        engine->waitUntilIdle();
        engine.reset();
        speech::SpeechBackend::setCurrent(nullptr);
        DefaultsFixture::TearDown();
    }
    void add(const QString& item) {
        std::lock_guard lock(mutex);
        items.append(item);
    }
    QStringList snapshot() {
        std::lock_guard lock(mutex);
        return items;
    }

    std::shared_ptr<Step> backend;
    std::unique_ptr<WRSDKEJManager> engine;
    std::mutex mutex;
    QStringList items;
};

} // namespace

TEST_F(HeadphonesEngineTest, StartListensToTheMicrophoneAndSpeaksInTheTargetLocale) {
    engine->startTranslation(kChinese, kEnglish, QString());
    engine->waitUntilIdle();
    const QStringList log = backend->log();
    EXPECT_TRUE(log.contains("TranslationConfig region=eastasia"));
    EXPECT_TRUE(log.contains("Synthesizer voice= language=en-US format=15 audio=speaker"));
    EXPECT_TRUE(log.contains("TranslationRecognizer #0 language=zh-CN audio=microphone targets=en"));
    ASSERT_TRUE(engine->inputStream());

    ASSERT_TRUE(waitUntil([&] { return backend->isRunning(0); }));
    backend->emitEvent(0, Step::recognizing("你", {{"en", "you"}}));
    backend->emitEvent(0, Step::recognized("你好")); // no translation: printed only
    backend->emitEvent(0, Step::recognized("你好", {{"en", "hello"}}));
    backend->emitEvent(0, Step::canceled(QString("details")));
    backend->waitUntilIdle();
    EXPECT_EQ(snapshot(), (QStringList{"partial 你|you", "final 你好|hello", "error 'details'"}));
}

TEST_F(HeadphonesEngineTest, SynthesisPlaysOnTheDeviceTheRouterNames) {
    // On the system-audio route the router names the real output, so the
    // translation is not played into the loopback the recogniser hears.
    engine->setSynthesisOutputProvider([] { return std::optional<QString>("real_output"); });
    engine->startTranslation(kChinese, kEnglish, QString());
    engine->waitUntilIdle();
    EXPECT_TRUE(backend->log().contains("Synthesizer voice= language=en-US format=15 audio=speaker:real_output"));
}

TEST_F(HeadphonesEngineTest, NamedVoiceIsUsed) {
    engine->startTranslation(kChinese, kEnglish, "en-US-JennyNeural");
    engine->waitUntilIdle();
    EXPECT_TRUE(backend->log().contains("Synthesizer voice=en-US-JennyNeural language=en-US format=15 audio=speaker"));
}

TEST_F(HeadphonesEngineTest, SpeakRulesBeforeDuringAndAfterTheSession) {
    engine->speak("nobody listens"); // no synthesiser yet
    engine->startTranslation(kChinese, kEnglish, QString());
    engine->waitUntilIdle();
    engine->speak("");
    engine->speak("hello");
    engine->stopTranslation();
    engine->waitUntilIdle();
    engine->speak("after stop");
    const QStringList speaks = backend->log().filter("speak ");
    EXPECT_EQ(speaks, QStringList{"speak hello"});
    EXPECT_FALSE(engine->translation());
    EXPECT_FALSE(engine->synthesizer());
    EXPECT_FALSE(engine->inputStream());
}

TEST_F(HeadphonesEngineTest, RefusedConfigurationsReportInitFailure) {
    for (auto component : {speech::Component::TranslationConfig, speech::Component::SpeechConfig}) {
        items.clear();
        backend->setFailing(component, true);
        engine->startTranslation(kChinese, kEnglish, QString());
        engine->waitUntilIdle();
        EXPECT_EQ(snapshot(), QStringList{"error '初始化失败'"});
        EXPECT_FALSE(engine->translation());
        backend->setFailing(component, false);
    }
}

// Two stops in a row while the first is slow inside the recogniser's stop,
// then a start: the older stop must not clear what the start made.
TEST_F(HeadphonesEngineTest, LateStopNeverUndoesANewerStart) {
    engine->startTranslation(kChinese, kEnglish, QString());
    engine->waitUntilIdle();
    backend->holdStops(true);
    engine->stopTranslation();
    ASSERT_TRUE(waitUntil([&] { return backend->heldStops() == 1; }));
    engine->stopTranslation();
    engine->startTranslation(kChinese, kEnglish, QString());
    runEventLoopFor(100);
    backend->holdStops(false);
    ASSERT_TRUE(waitUntil([&] { return backend->heldStops() == 0; }));
    engine->waitUntilIdle();
    runEventLoopFor(200);  // room for a late stop to do its damage
    ASSERT_TRUE(engine->synthesizer());
    ASSERT_TRUE(engine->translation());
    EXPECT_TRUE(engine->inputStream());
    EXPECT_EQ(backend->log().count("stopSpeaking"), 1) << "only the first session's synthesiser was stopped";
    EXPECT_TRUE(backend->isRunning(1));
}

// The service answers the end of the audio after the stop: those answers go
// to the stopped session's closures, even once the next session has set its
// own and asked for its start, and never to the next session's.
TEST_F(HeadphonesEngineTest, AStoppedSessionsLastAnswersGoToItsOwnClosuresNotTheNextSessions) {
    engine->startTranslation(kChinese, kEnglish, QString());
    engine->waitUntilIdle();
    ASSERT_TRUE(waitUntil([&] { return backend->isRunning(0); }));
    backend->holdStops(true); // the recogniser is still answering the end of the audio
    engine->stopTranslation();
    ASSERT_TRUE(waitUntil([&] { return backend->heldStops() == 1; }));
    QStringList next;
    std::mutex nextMutex;
    engine->setDidSelectItemTranReslut([&](const QString& s, const QString& t) {
        std::lock_guard lock(nextMutex);
        next << "final " + s + "|" + t;
    });
    engine->setDidSelectError([&](const SpeechFailure& f) {
        std::lock_guard lock(nextMutex);
        next << "error '" + f.details + "'";
    });
    engine->startTranslation(kEnglish, kChinese, QString());
    ASSERT_TRUE(backend->emitEvent(0, Step::recognized("最后一句", {{"en", "the last words"}})));
    ASSERT_TRUE(backend->emitEvent(0, Step::canceled(QString("gone"))));
    backend->waitUntilIdle();
    backend->holdStops(false);
    engine->waitUntilIdle();
    EXPECT_EQ(snapshot().join(" / ").toStdString(), "final 最后一句|the last words / error 'gone'");
    {
        std::lock_guard lock(nextMutex);
        EXPECT_TRUE(next.isEmpty()) << next.join(" / ").toStdString();
    }
    // The closures go before what they hold.
    engine->setDidSelectItemTranReslut(nullptr);
    engine->setDidSelectError(nullptr);
}

// A stopped session's end is told once nothing more of it can come, so that
// its owner stops waiting for its last answers: when its recogniser is done,
// when it never had one, and when it had stopped on its own before the stop.
// Once, and never to the next session.
TEST_F(HeadphonesEngineTest, AStoppedSessionsEndIsToldOnceNothingMoreOfItComes) {
    enum class Way { answered, startFailed, cancelledBeforeTheStop };
    const struct {
        const char* name;
        Way way;
        QStringList told;
    } cases[] = {
        {"its recogniser answered the end", Way::answered, {"final 最后一句|the last words", "ended"}},
        {"its start failed", Way::startFailed, {"error '初始化失败'", "ended"}},
        {"it was cancelled before the stop", Way::cancelledBeforeTheStop, {"error 'gone'", "ended"}},
    };
    int recognizers = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on an engine of its own: nothing of the case before.
        engine = std::make_unique<WRSDKEJManager>();
        engine->token = "tok";
        engine->region = "eastasia";
        engine->setDidSelectItemTranReslut([this](const QString& s, const QString& t) { add("final " + s + "|" + t); });
        engine->setDidSelectError([this](const SpeechFailure& f) { add("error '" + f.details + "'"); });
        engine->setDidEndSession([this] { add("ended"); });
        items.clear();
        if (c.way == Way::startFailed) backend->setFailing(speech::Component::TranslationConfig, true);
        engine->startTranslation(kChinese, kEnglish, QString());
        engine->waitUntilIdle();
        backend->setFailing(speech::Component::TranslationConfig, false);
        if (c.way != Way::startFailed) {
            ASSERT_TRUE(waitUntil([&] { return backend->isRunning(recognizers); }));
            const int index = recognizers++;
            if (c.way == Way::cancelledBeforeTheStop) {
                ASSERT_TRUE(backend->emitEvent(index, Step::canceled(QString("gone"))));
                backend->waitUntilIdle();
                engine->waitUntilIdle();
            } else {
                backend->holdStops(true); // the end of the audio is still being answered
            }
            engine->stopTranslation();
            if (c.way == Way::answered) {
                ASSERT_TRUE(waitUntil([&] { return backend->heldStops() == 1; }));
                ASSERT_TRUE(backend->emitEvent(index, Step::recognized("最后一句", {{"en", "the last words"}})));
                backend->waitUntilIdle();
                EXPECT_FALSE(snapshot().contains("ended")) << "told before its last answer";
                backend->holdStops(false);
            }
        } else {
            engine->stopTranslation();
        }
        engine->waitUntilIdle();
        EXPECT_EQ(snapshot().join(" / ").toStdString(), c.told.join(" / ").toStdString());
    }
    // The next session runs: the stopped ones' ends are not told again, nor to it.
    QStringList next;
    engine->setDidEndSession([&next] { next << "ended"; });
    items.clear();
    engine->startTranslation(kChinese, kEnglish, QString());
    engine->waitUntilIdle();
    EXPECT_TRUE(snapshot().isEmpty()) << snapshot().join(" / ").toStdString();
    EXPECT_TRUE(next.isEmpty());
    engine->stopTranslation();
    engine->waitUntilIdle();
    EXPECT_EQ(next, QStringList{"ended"});
    engine->setDidEndSession(nullptr);
}

// The page starts the engine on the main thread: a slow stop before it must
// not freeze the window; the start reports when it has run.
TEST_F(HeadphonesEngineTest, StartBehindASlowStopReturnsAtOnce) {
    std::atomic<bool> started = false;
    engine->setDidStartTranslation([&] { started = true; });
    engine->startTranslation(kChinese, kEnglish, QString());
    engine->waitUntilIdle();
    started = false;
    backend->holdStops(true);
    engine->stopTranslation();
    ASSERT_TRUE(waitUntil([&] { return backend->heldStops() == 1; }));
    // A stop over a bad network that ends by itself after 0.8 s.
    std::thread network([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        backend->holdStops(false);
    });
    QElapsedTimer clock;
    clock.start();
    engine->startTranslation(kChinese, kEnglish, QString());
    const qint64 blockedMs = clock.elapsed();
    EXPECT_LT(blockedMs, 300);
    EXPECT_FALSE(started);
    EXPECT_TRUE(waitUntil([&] { return started.load(); }, 5000));
    network.join();
    engine->waitUntilIdle();
    EXPECT_TRUE(engine->synthesizer());
    EXPECT_TRUE(backend->isRunning(1));
}
