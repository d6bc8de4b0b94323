// Audio the speech backend had to let go before the service confirmed it,
// while the session goes on: every live page tells the user how much the
// session has lost so far, in the window where it runs, kept until read, and
// the session goes on.

#include "live_window_test_fixture.h"


namespace {

enum class Page { floating, speech, headphones };

struct PageKind {
    const char* name;
    Page page;
};
const PageKind kPages[] = {{"floating subtitles, speech translation", Page::floating},
                           {"speech recognition", Page::speech},
                           {"headphones translation", Page::headphones}};

class LostAudioTest : public LiveWindowTest {
protected:
    // Starts a session on the page; the index of its recogniser.
    int start(Page kind) {
        kind_ = kind;
        notices.clear();
        toasts.clear();
        const int before = backend->recognizersCreated();
        if (kind == Page::floating) {
            defaults().set(DefaultsKeys::tcTranslationType(), 1);
            openPage();
            pressStart();
            EXPECT_TRUE(waitCapturing());
        } else if (kind == Page::speech) {
            openSpeech();
            click();
            EXPECT_TRUE(waitUntil([&] { return recorder->hasAudioDataSubject(); }));
        } else {
            openHeadphones();
            click();
        }
        EXPECT_TRUE(waitUntil([&] { return backend->recognizersCreated() == before + 1; }));
        return backend->recognizersCreated() - 1;
    }
    void stopAndClose() {
        if (kind_ == Page::floating) {
            pressStart();
            closePage();
        } else {
            click();
            closeLive();
        }
    }
    bool playing() const { return kind_ == Page::floating ? page->isPlaying() : livePage->isPlaying(); }
    ui::Window* sessionWindow() const { return kind_ == Page::floating ? window.get() : liveWindow.get(); }

    Page kind_ = Page::floating;
};

} // namespace

TEST_F(LostAudioTest, AudioLetGoDuringTheSessionIsToldWithHowMuchTheSessionLostInItsWindow) {
    for (const PageKind& p : kPages) {
        SCOPED_TRACE(p.name);
        const int recognizer = start(p.page);
        deliver(recognizer, Step::audioLost(1.5, 10));
        ASSERT_TRUE(waitUntil([&] { return notices.size() == 1; }));
        EXPECT_EQ(notices[0].text.toStdString(), QStringLiteral("语音服务出现异常：有 1.5 秒语音没有得到识别，已保存的记录不完整；识别仍在继续").toStdString());
        EXPECT_TRUE(notices[0].where && notices[0].where->window() == sessionWindow()) << "told in the session's window";
        EXPECT_TRUE(playing()) << "the session goes on";

        // A later loss is told with all the session lost so far, in place
        // of the first notice.
        deliver(recognizer, Step::audioLost(0.5, 12));
        ASSERT_TRUE(waitUntil([&] { return notices.size() == 2; }));
        EXPECT_EQ(notices[1].text.toStdString(), QStringLiteral("语音服务出现异常：有 2.0 秒语音没有得到识别，已保存的记录不完整；识别仍在继续").toStdString());
        EXPECT_TRUE(notices[1].where && notices[1].where->window() == sessionWindow());
        EXPECT_TRUE(playing());
        EXPECT_TRUE(toasts.isEmpty()) << toasts.join('\n').toStdString();
        stopAndClose();
    }
}
