#include "platform/speechsdk/audio_config.h"
#include "platform/speechsdk/recognizer.h"
#include "platform/speechsdk/scripted_speech_backend.h"
#include "platform/speechsdk/speech_synthesizer.h"
#include "voice/wr_sdk_ej_manager.h"

#include "api/defaults_fixture.h"
#include "support/wait_until.h"

#include <mutex>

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
        engine->setDidSelectError([this](const QString& e) { add("error '" + e + "'"); });
    }
    void TearDown() override {
        engine->stopTranslation();
        engine->waitForStop();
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
    EXPECT_EQ(snapshot(), (QStringList{"partial 你|you", "final 你好|hello", "error ''"}));
}

TEST_F(HeadphonesEngineTest, SynthesisPlaysOnTheDeviceTheRouterNames) {
    // On the system-audio route the router names the real output, so the
    // translation is not played into the loopback the recogniser hears.
    engine->setSynthesisOutputProvider([] { return std::optional<QString>("real_output"); });
    engine->startTranslation(kChinese, kEnglish, QString());
    EXPECT_TRUE(backend->log().contains("Synthesizer voice= language=en-US format=15 audio=speaker:real_output"));
}

TEST_F(HeadphonesEngineTest, NamedVoiceIsUsed) {
    engine->startTranslation(kChinese, kEnglish, "en-US-JennyNeural");
    EXPECT_TRUE(backend->log().contains("Synthesizer voice=en-US-JennyNeural language=en-US format=15 audio=speaker"));
}

TEST_F(HeadphonesEngineTest, SpeakRulesBeforeDuringAndAfterTheSession) {
    engine->speak("nobody listens"); // no synthesiser yet
    engine->startTranslation(kChinese, kEnglish, QString());
    engine->speak("");
    engine->speak("hello");
    engine->stopTranslation();
    engine->waitForStop();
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
        EXPECT_EQ(snapshot(), QStringList{"error '初始化失败'"});
        EXPECT_FALSE(engine->translation());
        backend->setFailing(component, false);
    }
}
