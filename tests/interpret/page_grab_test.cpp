#include "page_test_fixture.h"

#include "api/current_channel_view.h"
#include "common/color_from_hex.h"
#include "interpret/translate_cell.h"
#include "platform/appkit/clip_view.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/notification_center.h"
#include "shell/shell_test_support.h"

namespace {

// The floating window drawn offscreen, checked by its pixels.
class PageGrabTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        auto& options = VtGlobalOptionManager::shared();
        options.setFontSize(24);
        options.setOriginalTextColor("#FF0000");
        options.setTranslationTextColor("#00FF00");
        defaults().set(DefaultsKeys::tcTranslationType(), 1);
    }
    void TearDown() override {
        auto& options = VtGlobalOptionManager::shared();
        options.setFontSize(12);
        options.setIsShowBilingual(2);
        options.setOriginalTextColor("#DEDEDE");
        options.setTranslationTextColor("#DEDEDE");
        PageTest::TearDown();
    }

    // Pixels close to a colour inside a view's frame.
    static int countNear(const QImage& image, ui::View* page, ui::View* view, QColor colour) {
        const ui::Rect r = view->convertRectToView(view->bounds(), page);
        int n = 0;
        for (double y = r.minY(); y < r.maxY(); y += 1)
            for (double x = r.minX(); x < r.maxX(); x += 1) {
                const QColor c = pixelAt(image, page, {x, y});
                if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
                    std::abs(c.blue() - colour.blue()) < 40)
                    ++n;
            }
        return n;
    }

    TranslateCell* firstCell() {
        return qobject_cast<TranslateCell*>(page->mTableView()->viewAtColumn(0, 0, false));
    }
};

} // namespace

TEST_F(PageGrabTest, RowsTakeTheOptionColoursAndTheRunningButtonIsOrange) {
    openPage();
    // The floating window's own background (the options' colour).
    page->view()->layer()->setBackgroundColor(colorFromHex(0x1D1E1F));
    QImage idle = grabView(page->view());
    EXPECT_FALSE(page->tipStrLab()->isHidden()) << "the start hint shows before any row";

    pressStart();
    ASSERT_TRUE(waitCapturing());
    pushAudio();
    deliver(0, Step::recognized("MMMM MMMM", {{"zh-Hans", "WWWW WWWW"}}));
    runEventLoopFor(1600); // the start overlay goes after 1.5 s
    EXPECT_TRUE(page->tipStrLab()->isHidden());

    const QImage running = grabView(page->view());
    running.save(QDir::temp().filePath("tolkaro-floating-window.png"));
    TranslateCell* cell = firstCell();
    ASSERT_NE(cell, nullptr);
    EXPECT_GT(countNear(running, page->view(), cell->sourceLab(), QColor(255, 0, 0)), 20);
    EXPECT_GT(countNear(running, page->view(), cell->targetLab(), QColor(0, 255, 0)), 20);
    EXPECT_EQ(countNear(running, page->view(), cell->sourceLab(), QColor(0, 255, 0)), 0);

    CustomButton* start = page->optionView()->startBtn();
    const ui::Point inside = start->convertPointToView({6, 20}, page->view());
    const QColor orange = pixelAt(running, page->view(), inside);
    EXPECT_NEAR(orange.red(), 236, 3);
    EXPECT_NEAR(orange.green(), 122, 3);
    EXPECT_NEAR(orange.blue(), 39, 3);
    EXPECT_NE(pixelAt(idle, page->view(), inside), orange) << "white before the start";

    struct Case {
        int bilingual;
        int red;   // source pixels expected (> 20) or none
        int green; // translation pixels
    };
    for (const Case& c : {Case{0, 0, 1}, Case{1, 1, 0}}) {
        VtGlobalOptionManager::shared().setIsShowBilingual(c.bilingual);
        runEventLoopFor(400);
        const QImage image = grabView(page->view());
        image.save(QDir::temp().filePath(QStringLiteral("tolkaro-floating-window-%1.png").arg(c.bilingual)));
        TranslateCell* shown = firstCell();
        ASSERT_NE(shown, nullptr);
        const int red = countNear(image, page->view(), shown->sourceLab(), QColor(255, 0, 0));
        const int green = countNear(image, page->view(), shown->targetLab(), QColor(0, 255, 0));
        EXPECT_EQ(red > 20, c.red == 1) << c.bilingual << " red " << red;
        EXPECT_EQ(green > 20, c.green == 1) << c.bilingual << " green " << green;
        EXPECT_EQ(red == 0, c.red == 0) << c.bilingual;
        EXPECT_EQ(green == 0, c.green == 0) << c.bilingual;
    }
    pressStart();
}

TEST_F(PageGrabTest, HidingTheBarHidesTheLabelsAndTheHint) {
    openPage();
    page->didTap();
    EXPECT_TRUE(page->optionView()->isHidden());
    for (ui::View* v : {static_cast<ui::View*>(page->tipStrLab()), static_cast<ui::View*>(page->tokenAreaLab()),
                        static_cast<ui::View*>(page->versionLab()), static_cast<ui::View*>(page->currentChannelView())})
        EXPECT_TRUE(v->isHidden());
    EXPECT_EQ(page->tipLab()->stringValue(), "展开");
    page->didTap();
    EXPECT_FALSE(page->tipStrLab()->isHidden());
    EXPECT_FALSE(page->versionLab()->isHidden());
    EXPECT_EQ(page->tipLab()->stringValue(), "收起");
}

TEST_F(PageGrabTest, PinAndShareItems) {
    openPage();
    runEventLoopFor(300); // the overlay level comes 0.25 s after loading
    EXPECT_NE(window->level(), ui::WindowLevel::normal);
    page->optionView()->tapIcon(TranslateOptionView::kPinTag);
    EXPECT_EQ(window->level(), ui::WindowLevel::normal);
    EXPECT_EQ(page->tipLab()->stringValue(), "置顶");
    page->optionView()->tapIcon(TranslateOptionView::kPinTag);
    EXPECT_NE(window->level(), ui::WindowLevel::normal);
    EXPECT_EQ(page->tipLab()->stringValue(), "取消置顶");

    page->handleOptionBarItem(TranslateOptionView::kShareTag);
    EXPECT_EQ(toasts, QStringList({"请先开始翻译功能"}));
    EXPECT_EQ(sharing.socket(), nullptr);
}

TEST_F(PageGrabTest, NoRowSitsHalfUnderTheOptionBar) {
    openPage();
    pressStart();
    ASSERT_TRUE(waitCapturing());
    pushAudio();
    // Two rows in 24 pt do not fit in the window's 200 points together.
    deliver(0, Step::recognized("MMMM 0", {{"zh-Hans", "WWWW 0"}}));
    deliver(0, Step::recognized("MMMM 1", {{"zh-Hans", "WWWW 1"}}));
    runEventLoopFor(1600); // the start overlay goes after 1.5 s

    ui::View* root = page->view();
    auto frameIn = [root](ui::View* v) { return v->convertRectToView(v->bounds(), root); };
    // The page is not flipped: a view's top edge is its maxY.
    const ui::Rect bar = frameIn(page->optionView());
    const ui::Rect table = frameIn(page->scrollView());
    ASSERT_LE(table.maxY(), bar.minY());
    double topOfRows = table.minY();
    for (int row = 0; row < page->mTableView()->numberOfRows(); ++row) {
        ui::View* cell = page->mTableView()->viewAtColumn(0, row, false);
        if (!cell || cell->isHidden()) continue;
        const ui::Rect shown = frameIn(cell);
        EXPECT_LE(shown.maxY(), table.maxY() + 0.5) << "row " << row << " reaches under the option bar";
        topOfRows = std::max(topOfRows, shown.maxY());
    }
    ui::View* newest = page->mTableView()->viewAtColumn(0, 1, false);
    ASSERT_NE(newest, nullptr);
    EXPECT_FALSE(newest->isHidden());
    EXPECT_GE(frameIn(newest).minY(), table.minY() - 0.5) << "the newest row shows whole";

    // Pixels: nothing of a row between the table's top edge and its first whole row.
    const QImage image = grabView(root);
    image.save(QDir::temp().filePath("tolkaro-floating-window-rows.png"));
    int text = 0;
    for (double y = topOfRows + 1; y < table.maxY(); y += 1)
        for (double x = table.minX(); x < table.minX() + 300; x += 1) {
            const QColor c = pixelAt(image, root, {x, y});
            if ((c.red() > 200 && c.green() < 60) || (c.green() > 200 && c.red() < 60)) ++text;
        }
    EXPECT_EQ(text, 0) << "half a row shows at the top of the table";

    // Scrolled by the user, the older row shows as it falls.
    ui::ClipView* clip = page->scrollView()->contentView();
    clip->scrollToPoint({0, 0});
    page->scrollView()->reflectScrolledClipView(clip);
    ui::View* oldest = page->mTableView()->viewAtColumn(0, 0, false);
    ASSERT_NE(oldest, nullptr);
    EXPECT_FALSE(oldest->isHidden());
    pressStart();
}

TEST_F(PageGrabTest, SettingsChangeKeepsTheRowsInset) {
    openPage();
    page->view()->layoutSubtreeIfNeeded();
    auto leftOfRows = [&] {
        page->view()->layoutSubtreeIfNeeded();
        return page->scrollView()->convertRectToView(page->scrollView()->bounds(), page->view()).minX();
    };
    const double before = leftOfRows();
    EXPECT_NEAR(before, 40, 1);
    // What the settings window posts when its subtitle tab opens or changes.
    ui::NotificationCenter::defaultCenter().post(VtGlobalOptionManager::changTranslateSetting);
    EXPECT_NEAR(leftOfRows(), before, 1) << "not flush against the window's edge";
    runEventLoopFor(350);
    EXPECT_NEAR(leftOfRows(), before, 1);

    // With the bar hidden the rows keep the hidden bar's inset as well.
    page->didTap();
    const double hidden = leftOfRows();
    ui::NotificationCenter::defaultCenter().post(VtGlobalOptionManager::changTranslateSetting);
    runEventLoopFor(350);
    EXPECT_NEAR(leftOfRows(), hidden, 1);
}
