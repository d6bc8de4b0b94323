#pragma once

#include "page_test_fixture.h"

#include "api/service_endpoints.h"
#include "interpret/headphones_translate_vc.h"
#include "interpret/speech_recognition_vc.h"
#include "platform/appkit/notification_center.h"
#include "shell/custom_button.h"
#include "voice/wr_sdk_ej_manager.h"

// The headphones and speech recognition pages, each in a window of its own,
// against the same real parts as the floating page (PageTest), with their
// own headphones engine.
class LiveWindowTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        ejEngine = std::make_unique<WRSDKEJManager>();
        ui::NotificationCenter::defaultCenter().addObserver(
            &micObserver, VtGlobalOptionManager::changTranslateSettingMic, nullptr,
            [this](const ui::Notification&) { ++micNotes; });
    }
    void TearDown() override {
        closeLive();
        ejEngine->stopTranslation();
        ejEngine->waitForStop();
        MCGCDTimer::shared().cancelTimer(MCGCDTimer::sessionClockName);
        // Opening these pages makes the microphone the source of every page.
        VtGlobalOptionManager::shared().setIsMicRelay(false);
        PageTest::TearDown();
    }

    // The floating page's parts, and the headphones engine.
    LiveSessionServices liveServices() {
        LiveSessionServices s = services();
        s.ejEngine = ejEngine.get();
        return s;
    }

    template <class Page>
    Page* openLive() {
        liveWindow = std::make_unique<ui::Window>(ui::Rect{0, 0, 800, 350}, ui::StyleMask::titled);
        auto* made = new Page(liveServices());
        liveWindow->setContentViewController(made);
        liveWindow->orderFront();
        livePage = made;
        return made;
    }
    HeadphonesTranslateVC* openHeadphones(bool waitForLanguages = true) {
        auto* made = openLive<HeadphonesTranslateVC>();
        if (waitForLanguages) {
            EXPECT_TRUE(waitUntil([&] {
                return made->languageLeftBtn()->numberOfItems() > 0 && made->languageRightBtn()->numberOfItems() > 0;
            }));
        }
        return made;
    }
    SpeechRecognitionVC* openSpeech(bool waitForLanguages = true) {
        auto* made = openLive<SpeechRecognitionVC>();
        if (waitForLanguages) {
            EXPECT_TRUE(waitUntil([&] { return made->languageBtn()->numberOfItems() > 0; }));
        }
        return made;
    }

    // What the home window does when the window is about to close.
    void closeLive() {
        if (auto* h = qobject_cast<HeadphonesTranslateVC*>(livePage.data())) h->stopTranslation();
        if (auto* s = qobject_cast<SpeechRecognitionVC*>(livePage.data())) s->stopRecognition();
        QThreadPool::globalInstance()->waitForDone();
        liveWindow.reset();
        livePage = nullptr;
    }

    void click() {
        ASSERT_TRUE(livePage);
        livePage->didTap1();
    }

    QString title() const { return livePage->startBtn()->titleLab()->stringValue(); }

    QStringList spoken() const {
        QStringList lines;
        for (const QString& line : backend->log())
            if (line.startsWith("speak ")) lines << line.mid(6);
        return lines;
    }

    std::unique_ptr<WRSDKEJManager> ejEngine;
    std::unique_ptr<ui::Window> liveWindow;
    QPointer<LiveWindowPage> livePage;
    QObject micObserver;
    int micNotes = 0;
};
