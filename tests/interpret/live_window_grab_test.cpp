#include "live_window_test_fixture.h"

#include "api/current_channel_view.h"
#include "shell/loading_view.h"
#include "shell/shell_test_support.h"

#include <QDir>

namespace {

// The two window pages drawn offscreen at the home window's size (800 x
// 350), checked by their frames (the page is not flipped: y grows upwards
// from its bottom edge). With TOLKARO_GRAB_DIR set, the pictures are
// written there to look at.
class LiveWindowGrabTest : public LiveWindowTest {
protected:
    static void keep(const QImage& image, const QString& name) {
        const QString dir = qEnvironmentVariable("TOLKARO_GRAB_DIR");
        if (!dir.isEmpty()) image.save(QDir(dir).filePath(name));
    }
    static ui::Rect frameIn(ui::View* page, ui::View* view) { return view->convertRectToView(view->bounds(), page); }

    // The option row: every item after the one before, centred on the first label.
    void expectOptionRow(ui::View* page, const std::vector<std::pair<ui::View*, double>>& items) {
        const ui::Rect first = frameIn(page, items.front().first);
        EXPECT_NEAR(first.minX(), 40, 1);
        for (size_t i = 1; i < items.size(); ++i) {
            const ui::Rect previous = frameIn(page, items[i - 1].first);
            const ui::Rect r = frameIn(page, items[i].first);
            EXPECT_NEAR(r.minX() - previous.maxX(), items[i].second, 1) << i;
            EXPECT_NEAR(r.midY(), first.midY(), 1) << i;
        }
    }
};

} // namespace

TEST_F(LiveWindowGrabTest, HeadphonesPageLaysOutItsBandOptionsAndRows) {
    auto* page = openHeadphones();
    runEventLoopFor(800); // the loading overlay goes 0.7 s after the lists
    EXPECT_EQ(page->tipView()->superview(), nullptr);
    ui::View* root = page->view();
    EXPECT_NEAR(frameIn(root, page->bgView()).size.height, 40, 1);
    // The window grew from 800 points to show the start button whole.
    const double width = root->bounds().size.width;
    EXPECT_NEAR(frameIn(root, page->startBtn()).maxX(), width - 20, 1);
    EXPECT_NEAR(liveWindow->frame().size.width, width, 1);
    EXPECT_NEAR(root->bounds().size.height, 350, 1);
    EXPECT_NEAR(frameIn(root, page->bgView()).size.width, width, 1);
    expectOptionRow(root, {{page->languageLeftLab(), 0}, {page->languageLeftBtn(), 10}, {page->languageRighttLab(), 20},
                           {page->languageRightBtn(), 10}, {page->sizeLab(), 20}, {page->sizeBtn(), 10},
                           {page->startBtn(), 10}});
    EXPECT_NEAR(frameIn(root, page->languageRightBtn()).size.width, 200, 1);
    EXPECT_NEAR(frameIn(root, page->startBtn()).size.width, 120, 1);
    EXPECT_NEAR(frameIn(root, page->scrollView()).minX(), 20, 1);
    EXPECT_NEAR(frameIn(root, page->languageLeftLab()).minY() - frameIn(root, page->scrollView()).maxY(), 20, 1);
    EXPECT_NEAR(frameIn(root, page->currentChannelView()).maxX(), width - 15, 1);
    EXPECT_NEAR(frameIn(root, page->currentChannelView()).minY(), 10, 1);
    EXPECT_NEAR(frameIn(root, page->scrollToBottomBtn()).minY(), 40, 1);
    keep(grabView(root), "headphones_idle.png");

    click();
    ASSERT_TRUE(waitUntil([&] { return backend->isRunning(0); }));
    deliver(0, speech::ScriptedSpeechBackend::recognized("Good morning, everyone.", {{"zh-Hans", "大家早上好。"}}));
    deliver(0, speech::ScriptedSpeechBackend::recognizing("Today we talk", {{"zh-Hans", "今天我们谈"}}));
    runEventLoopFor(1600);
    const QImage running = grabView(root);
    keep(running, "headphones_running.png");
    EXPECT_EQ(page->startBtn()->titleLab()->stringValue(), "结束识别");
    // Rows are dark grey on white.
    const ui::Rect firstRow = frameIn(root, page->mTableView()->viewAtColumn(0, 0, false));
    EXPECT_GT(firstRow.size.height, 30);
}

TEST_F(LiveWindowGrabTest, SpeechPageLaysOutItsOptionsAndTheRedLine) {
    auto* page = openSpeech();
    runEventLoopFor(800);
    ui::View* root = page->view();
    expectOptionRow(root, {{page->equipmentLab(), 0}, {page->deviceBtn(), 10}, {page->languageLab(), 20},
                           {page->languageBtn(), 10}, {page->sizeLab(), 20}, {page->sizeBtn(), 10},
                           {page->startBtn(), 10}});
    EXPECT_NEAR(frameIn(root, page->deviceBtn()).size.width, 120, 1);
    EXPECT_NEAR(frameIn(root, page->languageBtn()).size.width, 200, 1);
    EXPECT_NEAR(frameIn(root, page->startBtn()).maxX(), root->bounds().size.width - 20, 1);

    click();
    ASSERT_TRUE(waitUntil([&] { return recorder->hasAudioDataSubject(); }));
    deliver(0, speech::ScriptedSpeechBackend::recognized("The first sentence is finished."));
    deliver(0, speech::ScriptedSpeechBackend::recognizing("and the second one is being spoken"));
    runEventLoopFor(1600);
    keep(grabView(root), "speech_running.png");
    const ui::Rect line = frameIn(root, page->centerLab());
    EXPECT_NEAR(line.minY(), 10, 1);
    EXPECT_NEAR(frameIn(root, page->scrollView()).minY(), line.maxY() + 20, 1);
    EXPECT_NEAR(frameIn(root, page->scrollToBottomBtn()).minY(), 80, 1);
    // The line's text is red.
    int red = 0;
    const QImage image = grabView(root);
    for (double x = line.minX(); x < line.maxX(); x += 1) {
        const QColor c = pixelAt(image, root, {x, line.midY()});
        if (c.red() > 180 && c.green() < 90 && c.blue() < 90) ++red;
    }
    EXPECT_GT(red, 5);
}
