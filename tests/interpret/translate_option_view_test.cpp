#include "interpret/translate_option_view.h"

#include "platform/appkit/image.h"
#include "shell/shell_test_support.h"

#include <gtest/gtest.h>

namespace {

bool shows(ui::ImageView* view, const QString& name) {
    return view->image() && view->image()->bitmap() == ui::Image::named(name)->bitmap();
}

struct BarInWindow {
    TestWindow window{900, 60};
    TranslateOptionView* bar = new TranslateOptionView;
    QStringList reports;

    BarInWindow() {
        window.content()->addSubview(bar);
        bar->setFrame({0, 10, 900, 40});
        bar->didSelectItem = [this](int tag) { reports << QStringLiteral("item:%1").arg(tag); };
        bar->didSelectItem1 = [this](bool top) { reports << QStringLiteral("top:%1").arg(top); };
        window.content()->layoutSubtreeIfNeeded();
    }
};

} // namespace

TEST(TranslateOptionViewTest, StartsWithTheDefaultsOfAFreshBar) {
    TranslateOptionView bar;
    EXPECT_EQ(bar.timeLab()->stringValue(), "0s");
    EXPECT_EQ(bar.equipmentLab()->stringValue(), "系统声音");
    EXPECT_EQ(bar.typeBtn()->itemTitles(), QStringList({"AI同传PRO", "超精同传", "高精同传"}));
    EXPECT_EQ(bar.typeBtn()->indexOfSelectedItem(), 0);
    EXPECT_EQ(bar.sourceBtn()->numberOfItems(), 0);
    EXPECT_EQ(bar.targetBtn()->numberOfItems(), 0);
    EXPECT_EQ(bar.startBtn()->titleLab()->stringValue(), "开始");
    EXPECT_EQ(bar.startBtn()->tagIndex, 5);
    EXPECT_TRUE(bar.startBtn()->iconImg()->isHidden());
    EXPECT_TRUE(bar.isTop());
    EXPECT_TRUE(shows(bar.topImg(), "translate_up"));
}

TEST(TranslateOptionViewTest, EveryClickReportsItsTagAndThePinReportsItsStateFirst) {
    BarInWindow ui;
    TranslateOptionView* bar = ui.bar;
    struct Case {
        ui::View* control;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {bar->headerImg(), {"item:0"}},     {bar->changeImg(), {"item:2"}},
        {bar->startBtn(), {"item:5"}},      {bar->settingImg(), {"item:8"}},
        {bar->topImg(), {"top:0", "item:9"}}, {bar->shareImg(), {"item:10"}},
        {bar->topImg(), {"top:1", "item:9"}},
    };
    for (const Case& c : cases) {
        ui.reports.clear();
        clickView(c.control);
        EXPECT_EQ(ui.reports, c.expected);
    }
    EXPECT_TRUE(bar->isTop());
    EXPECT_TRUE(shows(bar->topImg(), "translate_up")) << "two pin clicks end where they began";

    // The history icon has no size and never reports.
    EXPECT_EQ(bar->historyImg()->frame().size.width, 0);
}

TEST(TranslateOptionViewTest, WithoutClosuresOnlyThePinChanges) {
    TranslateOptionView bar;
    bar.tapIcon(TranslateOptionView::kPinTag);
    EXPECT_FALSE(bar.isTop());
    EXPECT_TRUE(shows(bar.topImg(), "translate_up1"));
    bar.tapIcon(TranslateOptionView::kShareTag);
    bar.tapStart();
    EXPECT_FALSE(bar.isTop());
}

TEST(TranslateOptionViewTest, ControlsLieLeftToRightAtTheirSizes) {
    BarInWindow ui;
    TranslateOptionView* bar = ui.bar;
    auto frameIn = [bar](ui::View* view) { return view->convertRectToView(view->bounds(), bar); };
    EXPECT_DOUBLE_EQ(frameIn(bar->equipmentLab()).origin.x, 10);
    EXPECT_DOUBLE_EQ(frameIn(bar->timeLab()).origin.x, frameIn(bar->equipmentLab()).maxX());
    const ui::Rect pair = frameIn(bar->bgView());
    EXPECT_DOUBLE_EQ(pair.origin.x, frameIn(bar->timeLab()).maxX() + 10);
    EXPECT_EQ(pair.size, (ui::Size{291, 40}));
    EXPECT_DOUBLE_EQ(frameIn(bar->bgV3iew()).maxX(), pair.maxX());
    EXPECT_NEAR(frameIn(bar->changeImg()).midX(), pair.midX(), 0.5);
    const ui::Rect mode = frameIn(bar->bgV1iew());
    EXPECT_DOUBLE_EQ(mode.origin.x, pair.maxX() + 10);
    EXPECT_DOUBLE_EQ(frameIn(bar->startBtn()).origin.x, mode.maxX() + 10);
    double x = frameIn(bar->startBtn()).maxX();
    for (ui::View* icon : {static_cast<ui::View*>(bar->shareImg()), static_cast<ui::View*>(bar->headerImg()),
                           static_cast<ui::View*>(bar->settingImg()), static_cast<ui::View*>(bar->topImg())}) {
        const ui::Rect r = frameIn(icon);
        EXPECT_DOUBLE_EQ(r.origin.x, x + 10);
        EXPECT_EQ(r.size, (ui::Size{26, 26}));
        EXPECT_DOUBLE_EQ(r.midY(), 20);
        x = r.maxX();
    }
}
