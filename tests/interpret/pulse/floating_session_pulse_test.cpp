#include "../page_test_fixture.h"

#include "support/audio_test_support.h"

#include <QProcess>

namespace {

const LanguageListModel kEnglishSpeech{"Y", "英语", "en-US", "en-US"};
const LanguageListModel kChineseText{"Z", "中文", "zh-CN", "zh-Hans"};

// Mode 2 on the test sound server: the real audio route, the real capture
// of what other applications play, the scripted recogniser fed by it, and
// the text translation of the fake service.
class FloatingSessionPulseTest : public PageTest {
protected:
    void SetUp() override {
        if (!testsupport::testSoundServerConfigured()) GTEST_SKIP() << "no test sound server (scripts/test-services)";
        PageTest::SetUp();
        restoreServer();
        defaults().set(DefaultsKeys::tcTranslationType(), 2);
        setLanguages({kEnglishSpeech}, {kChineseText});
        service.setHandler("/translation_en-US_zh", [](const RecordedRequest& request) {
            const std::string text = request.json->value("text", "");
            return ScriptedReply::json({{"text", text}, {"translated_text", "译:" + text}});
        });
        router = std::make_unique<VtAudioDeviceManager>(audio::makeSystemAudioDeviceSystem());
        recorder = std::make_unique<VtRecorderManager>(audio::systemInputQueueFactory());
        recording = std::make_unique<RecordingTool>(recordings.path(), audio::systemInputQueueFactory(), players);
    }
    void TearDown() override {
        if (!testsupport::testSoundServerConfigured()) return;
        PageTest::TearDown();
        router.reset();
        restoreServer();
    }
    static void restoreServer() {
        const auto modules = testsupport::pactl({"list", "short", "modules"}).split('\n');
        for (const auto& line : modules)
            if (line.contains("module-combine-sink")) testsupport::pactl({"unload-module", line.section('\t', 0, 0)});
        testsupport::pactl({"set-default-sink", "test_speakers"});
        testsupport::pactl({"set-default-source", "test_microphone"});
    }
    static QString serverDefault(const QString& prefix) {
        for (const auto& line : testsupport::pactl({"info"}).split('\n'))
            if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed();
        return {};
    }
};

} // namespace

TEST_F(FloatingSessionPulseTest, WhatOtherApplicationsPlayBecomesTranslatedRows) {
    // One second of pushed audio recognises the first sentence, two the second.
    backend->scriptNextRecognizer({Step::recognizing("Good", {}, 16000), Step::recognized("Good morning.", {}, 32000),
                                   Step::recognized("See you.", {}, 64000)});
    openPage();
    pressStart();
    ASSERT_TRUE(waitUntil([&] { return page->saveModel().has_value(); }, 8000));
    EXPECT_EQ(serverDefault("Default Source: "), "tolkaOutput_2ch.monitor");
    EXPECT_EQ(serverDefault("Default Sink: "), "Vt-Multi-Output_UID");

    auto player = testsupport::startPlayingPcm(testsupport::makeTonePcm(16000, 1, 440, 2.5), 16000, 1);
    ASSERT_TRUE(waitUntil([&] { return page->dataArr().size() == 2; }, 10000)) << rowTexts().join('\n').toStdString();
    player->waitForFinished(5000);
    EXPECT_EQ(rowTexts(), QStringList({"0:Good morning.|译:Good morning.", "1:See you.|译:See you."}));

    pressStart();
    EXPECT_EQ(serverDefault("Default Source: "), "test_microphone");
    EXPECT_EQ(serverDefault("Default Sink: "), "test_speakers");
    EXPECT_FALSE(testsupport::pactl({"list", "short", "sinks"}).contains("module-combine-sink")) << "no aggregate left";
    const auto saved = savedSessions();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].models.size(), 2u);
    EXPECT_FALSE(recording->recordingPath(saved[0].fileName).isEmpty());
}
