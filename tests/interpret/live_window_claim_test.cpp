#include "live_window_test_fixture.h"

// The headphones and speech pages while the floating page's session runs:
// a start is refused, and closing the idle window leaves that session whole.
TEST_F(LiveWindowTest, WhileTheFloatingSessionRunsStartsAreRefusedAndIdleClosesLeaveItAlone) {
    defaults().set(DefaultsKeys::tcTranslationType(), 1);
    openPage();
    pressStart();
    ASSERT_TRUE(waitCapturing());
    const QString route = devices->defaultInputUID;
    const QString fileName = page->fileName();

    for (const bool headphones : {true, false}) {
        SCOPED_TRACE(headphones ? "headphones" : "speech recognition");
        toasts.clear();
        if (headphones) {
            openHeadphones();
        } else {
            openSpeech();
        }
        click();
        EXPECT_FALSE(livePage->isPlaying());
        EXPECT_EQ(title(), "开始识别");
        EXPECT_EQ(toasts, QStringList({LiveAudioClaim::busyMessage()}));
        closeLive();

        EXPECT_TRUE(LiveAudioClaim::shared().isHeldBy(VtTranslatePagerVC::kClaimHolder));
        EXPECT_TRUE(VtGlobalOptionManager::shared().isTranslate);
        EXPECT_TRUE(MCGCDTimer::shared().hasTimer(MCGCDTimer::sessionClockName));
        EXPECT_TRUE(recorder->hasAudioDataSubject());
        EXPECT_EQ(devices->defaultInputUID, route);
        EXPECT_FALSE(recording->recordingPath(fileName).isEmpty()) << "the floating session's recording goes on";
    }
    for (const auto& saved : savedSessions()) EXPECT_EQ(saved.fileName, fileName) << saved.title.toStdString();
    const int ticks = page->timeStr();
    EXPECT_TRUE(waitUntil([&] { return page->timeStr() > ticks; }, 3000)) << "its clock still ticks";
}
