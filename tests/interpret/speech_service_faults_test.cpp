// The live pages against the speech service's own ways of ending a session
// (out of reach, a refused key, throttling, a service error, a lost
// connection), through the network backend and the fake speech service:
// each page tells the user the cause within seconds, stops its clock and is
// ready to start again.

#include "live_window_test_fixture.h"

#include "platform/audio/fake_input_queue.h"
#include "platform/speechsdk/network_speech_backend.h"
#include "support/speech_test_support.h"

#include <QElapsedTimer>

namespace {

constexpr int kMessageWithinMs = 5000;

class SpeechServiceFaultsTest : public LiveWindowTest {
protected:
    void TearDown() override {
        closePage();
        closeLive();
        speech::SpeechBackend::setCurrent(nullptr);
        network.reset();
        LiveWindowTest::TearDown();
        speechService.reset();
    }

    // A fresh speech service for the case, and the pages' engines on it.
    void useService(const SpeechFaultCase& c) {
        speech::SpeechBackend::setCurrent(nullptr);
        network.reset();
        speechService = std::make_unique<FakeSpeechService>();
        ASSERT_TRUE(speechService->listen());
        speechService->script.bytesPerPhrase = 6400;
        auto options = networkSpeechOptionsFor(*speechService);
        options.microphone = &speechMicrophones;
        if (c.arrange) c.arrange(*speechService, options);
        network = std::make_shared<speech::NetworkSpeechBackend>(options);
        speech::SpeechBackend::setCurrent(network);
        speechMicrophones.created = 0;
        toasts.clear();
    }

    // Feeds audio as the capture would until the page has said something
    // (the service answers some faults only once it hears audio); cuts the
    // connection once it is open when the case says so. Returns how long
    // the message took.
    qint64 runUntilTold(const SpeechFaultCase& c, const std::function<void()>& feed) {
        QElapsedTimer clock;
        clock.start();
        bool cut = !c.afterOpen;
        waitUntil(
            [&] {
                if (!cut && speechService->connectionCount() > 0 && speechService->lastConnection().riffSeen &&
                    !speechService->lastConnection().closed) {
                    c.afterOpen(*speechService);
                    cut = true;
                }
                feed();
                return !toasts.isEmpty();
            },
            kMessageWithinMs + 1000);
        const qint64 took = clock.elapsed();
        runEventLoopFor(200); // a second message would come now
        return took;
    }

    void expectClockStoppedAndClaimFree() {
        EXPECT_FALSE(MCGCDTimer::shared().hasTimer(MCGCDTimer::sessionClockName)) << "the clock still runs";
        EXPECT_FALSE(VtGlobalOptionManager::shared().isTranslate);
        EXPECT_TRUE(LiveAudioClaim::shared().isFree());
    }

    std::unique_ptr<FakeSpeechService> speechService;
    audio::FakeInputQueueFactory speechMicrophones;
    std::shared_ptr<speech::NetworkSpeechBackend> network;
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
            // Some causes end the session before its capture has started.
            const qint64 took = runUntilTold(c, [&] {
                if (toasts.isEmpty() && captureQueues.last()) pushAudio(2);
            });
            EXPECT_LE(took, kMessageWithinMs);
            EXPECT_EQ(toasts, QStringList{c.message});
            expectClockStoppedAndClaimFree();
            EXPECT_FALSE(page->isPlaying());
            EXPECT_EQ(page->optionView()->startBtn()->titleLab()->stringValue(), "开始") << "ready to start again";
            closePage();
        }
    }
}

TEST_F(SpeechServiceFaultsTest, TheSpeechRecognitionPageNamesTheCause) {
    for (const SpeechFaultCase& c : speechFaultCases()) {
        SCOPED_TRACE(c.name);
        useService(c);
        auto* page = openSpeech();
        click();
        const qint64 took = runUntilTold(c, [&] {
            if (toasts.isEmpty() && captureQueues.last()) pushAudio(2);
        });
        EXPECT_LE(took, kMessageWithinMs);
        EXPECT_EQ(toasts, QStringList{c.message});
        expectClockStoppedAndClaimFree();
        EXPECT_FALSE(page->isPlaying());
        EXPECT_EQ(title(), "开始识别") << "ready to start again";
        closeLive();
    }
}

TEST_F(SpeechServiceFaultsTest, TheHeadphonesPageNamesTheCause) {
    for (const SpeechFaultCase& c : speechFaultCases()) {
        SCOPED_TRACE(c.name);
        useService(c);
        auto* page = openHeadphones();
        click();
        // The recogniser listens to the microphone itself, once its engine
        // has opened it.
        ASSERT_TRUE(waitUntil([&] { return speechMicrophones.created == 1 || !toasts.isEmpty(); }));
        const qint64 took = runUntilTold(c, [&] {
            if (toasts.isEmpty() && speechMicrophones.last()) speechMicrophones.last()->deliver(QByteArray(1280, '\x11'));
        });
        EXPECT_LE(took, kMessageWithinMs);
        EXPECT_EQ(toasts, QStringList{c.message});
        expectClockStoppedAndClaimFree();
        EXPECT_FALSE(page->isPlaying());
        EXPECT_EQ(title(), "开始识别") << "ready to start again";
        closeLive();
    }
}
