// The live pages against the speech service's own ways of ending a session
// (out of reach, a refused key, throttling, a service error, a lost
// connection), through the network backend and the fake speech service:
// each page tells the user the cause within seconds, stops its clock and is
// ready to start again.

#include "live_window_test_fixture.h"

#include "platform/audio/fake_input_queue.h"
#include "platform/speechsdk/network_speech_backend.h"
#include "support/speech_test_support.h"

namespace {

constexpr int kMessageWithinMs = 5000;

class SpeechServiceFaultsTest : public LiveWindowTest {
protected:
    void TearDown() override {
        closePage();
        closeLive();
        speech::SpeechBackend::setCurrent(nullptr);
        faulty.reset();
        LiveWindowTest::TearDown();
    }

    // A fresh speech service for the case, and the pages' engines on it.
    void useService(const SpeechFaultCase& c) {
        speech::SpeechBackend::setCurrent(nullptr);
        faulty.reset();
        speechMicrophones.created = 0;
        faulty = installFaultyService(c, &speechMicrophones);
        ASSERT_TRUE(faulty);
        toasts.clear();
    }

    // Until the page has told the user something; a second message would
    // come in the moment after.
    qint64 runUntilToasted(const SpeechFaultCase& c, const std::function<void()>& feed) {
        const qint64 took = runUntilTold(faulty->service, c, feed, [&] { return !toasts.isEmpty(); });
        runEventLoopFor(200);
        return took;
    }
    // Audio into the page's capture, once it runs (some causes end the
    // session before it has started).
    void feedCapture() {
        if (captureQueues.last()) pushAudio(2);
    }

    void expectClockStoppedAndClaimFree() {
        EXPECT_FALSE(MCGCDTimer::shared().hasTimer(MCGCDTimer::sessionClockName)) << "the clock still runs";
        EXPECT_FALSE(VtGlobalOptionManager::shared().isTranslate);
        EXPECT_TRUE(LiveAudioClaim::shared().isFree());
    }

    audio::FakeInputQueueFactory speechMicrophones;
    std::unique_ptr<FaultyService> faulty;
};

} // namespace

TEST_F(SpeechServiceFaultsTest, TheFloatingWindowNamesTheCauseInEveryMode) {
    for (int mode : {0, 1, 2}) {
        for (const SpeechFaultCase& c : speechFaultCases()) {
            SCOPED_TRACE(QStringLiteral("mode %1, %2").arg(mode).arg(c.name).toStdString());
            useService(c);
            defaults().set(DefaultsKeys::tcTranslationType(), mode);
            openPage();
            pressStart();
            EXPECT_LE(runUntilToasted(c, [&] { feedCapture(); }), kMessageWithinMs);
            EXPECT_EQ(toasts, QStringList{c.message});
            expectClockStoppedAndClaimFree();
            EXPECT_FALSE(page->isPlaying());
            EXPECT_EQ(page->optionView()->startBtn()->titleLab()->stringValue(), "开始") << "ready to start again";
            closePage();
        }
    }
}

TEST_F(SpeechServiceFaultsTest, TheSpeechRecognitionAndHeadphonesPagesNameTheCause) {
    for (const bool headphones : {false, true}) {
        for (const SpeechFaultCase& c : speechFaultCases()) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(headphones ? "headphones" : "speech recognition", c.name).toStdString());
            useService(c);
            LiveWindowPage* page = headphones ? static_cast<LiveWindowPage*>(openHeadphones()) : openSpeech();
            click();
            std::function<void()> feed = [&] { feedCapture(); };
            if (headphones) {
                // The recogniser listens to the microphone itself, once its
                // engine has opened it.
                ASSERT_TRUE(waitUntil([&] { return speechMicrophones.created == 1 || !toasts.isEmpty(); }));
                feed = [&] {
                    if (speechMicrophones.last()) speechMicrophones.last()->deliver(QByteArray(1280, '\x11'));
                };
            }
            EXPECT_LE(runUntilToasted(c, feed), kMessageWithinMs);
            EXPECT_EQ(toasts, QStringList{c.message});
            expectClockStoppedAndClaimFree();
            EXPECT_FALSE(page->isPlaying());
            EXPECT_EQ(title(), "开始识别") << "ready to start again";
            closeLive();
        }
    }
}
