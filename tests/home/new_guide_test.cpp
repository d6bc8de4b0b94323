/*
 * Starts the app's delegate with stub pages in place of consent, login and home, and drives the
 * guide page that its window then shows. SetUp stores a profile, launches and takes the guide from
 * the window. The tests click its buttons and dots, or grab its view as an image, and compare
 * slides, positions and colours. Leaving the guide shows up as a count raised by the home page
 * hook, which together with the window's current content tells whether the hand-over took place.
 */
#include <QDir>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include "store/defaults_fixture.h"
#include "api/preference_keys.h"
#include "api/user_base_model.h"
#include "home/new_guide_vc.h"
#include "platform/appkit/window.h"
#include "shell/app_delegate.h"
#include "support/wait_until.h"

namespace {

class HandOverStubVC : public ui::ViewController {
protected:
    void loadView() override { setView(new ui::View(ui::Rect(0, 0, 1000, 600))); }
};

// The guide variant's start: a stored profile whose page variant is "E" and
// no consent day today.
class NewGuideTest : public DefaultsFixture {
protected:
    // The profile is stored before the launch so that it is in place when the start page is
    // chosen. A fatal failure here keeps the test body from running, so the tests use the guide
    // without checking it.
    void SetUp() override {
        DefaultsFixture::SetUp();
        UserBaseModel profile;
        profile.userId = QStringLiteral("1");
        profile.vipPageView = UserBaseModelVipPageView{QStringLiteral("E"), QString()};
        defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), profile);
        AppDelegate::Hooks hooks;
        hooks.makeGuidePage = [] { return new NewGuideVC; };
        hooks.makeConsentPage = [] { return new HandOverStubVC; };
        hooks.makeLoginPage = [] { return new HandOverStubVC; };
        // Only the home page is counted: a hand-over to the consent or login stub leaves the count
        // at 0 and fails the step's check.
        hooks.makeHomePage = [this] {
            ++handOvers;
            return new HandOverStubVC;
        };
        delegate = std::make_unique<AppDelegate>(hooks);
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->window()->widget()));
        // The cast gives null when the window holds another kind of page, so a start that skips
        // the guide fails here.
        guide = qobject_cast<NewGuideVC*>(delegate->window()->contentViewController());
        ASSERT_NE(guide, nullptr);
        layout();
    }
    void TearDown() override {
        // The delegate goes first, while the stored defaults and this fixture, which its home page
        // hook captures, still exist.
        delegate.reset();
        DefaultsFixture::TearDown();
    }
    void layout() {
        if (guide) guide->view()->layoutSubtreeIfNeeded();
        QCoreApplication::processEvents();
    }
    bool slideShown(int index) const {
        // Each negation binds before its comparison, so index 0 needs slide 1 visible and slide 2
        // hidden; both visible at once fails for either index.
        return !guide->slide1View()->isHidden() == (index == 0) && !guide->slide2View()->isHidden() == (index == 1);
    }

    std::unique_ptr<AppDelegate> delegate;
    QPointer<NewGuideVC> guide;
    int handOvers = 0;
};

TEST_F(NewGuideTest, StartsOnTheFirstSlideWithAFixedWindow) {
    EXPECT_TRUE(slideShown(0));
    EXPECT_EQ(guide->paginationView()->currentPage(), 0);
    EXPECT_EQ(guide->nextButtonImageName(), "guide_page1_next");
    EXPECT_FALSE(delegate->window()->isMovableByWindowBackground());
    EXPECT_FALSE(defaults().string(QStringLiteral("toDayTime")));
}

TEST_F(NewGuideTest, NextSkipAndDots) {
    struct Step {
        enum { next, skip, dot0, dot1 } action;
        int slide;         // the slide shown after it (while not handed over)
        int handOvers;     // hand-overs so far
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // On the first slide next moves on, on the last it hands over, and a further click must not
    // count again. Skip hands over from the first slide, and dot1 reaches the last slide so that a
    // single next is enough. Slide numbers in steps after a hand-over are not compared.
    const std::vector<Case> cases = {
        {"next next next", {{Step::next, 1, 0}, {Step::next, 1, 1}, {Step::next, 1, 1}}},
        {"skip skip", {{Step::skip, 0, 1}, {Step::skip, 0, 1}}},
        {"next dot0 next", {{Step::next, 1, 0}, {Step::dot0, 0, 0}, {Step::next, 1, 0}}},
        {"dot1 next", {{Step::dot1, 1, 0}, {Step::next, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases.front()) {
            // A fresh start shows the guide again: no day was recorded.
            delegate->configureWindow();
            guide = qobject_cast<NewGuideVC*>(delegate->window()->contentViewController());
            ASSERT_NE(guide, nullptr);
            layout();
        }
        handOvers = 0;
        // Steps after a hand-over still click the old guide, not the page that replaced it.
        QPointer<NewGuideVC> page = guide;
        for (const Step& step : c.steps) {
            switch (step.action) {
            case Step::next:
                page->nextButton()->performClick();
                break;
            case Step::skip:
                page->skipButton()->performClick();
                break;
            case Step::dot0:
            case Step::dot1:
                page->paginationView()->dotViews()[step.action == Step::dot0 ? 0 : 1]->performClick();
                break;
            }
            EXPECT_EQ(handOvers, step.handOvers);
            if (!page) continue;
            if (!handOvers) {
                EXPECT_EQ(page->currentSlideIndex, step.slide);
                EXPECT_EQ(page->nextButtonImageName(), step.slide ? "guide_page2_next" : "guide_page1_next");
                EXPECT_EQ(page->paginationView()->currentPage(), step.slide);
            }
        }
        if (handOvers) {
            EXPECT_NE(delegate->window()->contentViewController(), page.data());
            EXPECT_TRUE(delegate->window()->isMovableByWindowBackground());
            EXPECT_FALSE(defaults().string(QStringLiteral("toDayTime")));
        }
    }
}

TEST_F(NewGuideTest, FirstSlideAsDrawn) {
    runEventLoopFor(50);
    layout();
    const QImage image = guide->view()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.save(QDir::temp().filePath(QStringLiteral("NewGuideVC.png")));
    // The pixel positions below hold only when one view unit is one image pixel; a grab at twice
    // the scale would be 2000 x 1200.
    ASSERT_EQ(image.size(), QSize(1000, 600));
    auto rectOf = [this](ui::View* view) { return QRect(view->mapTo(guide->view(), QPoint(0, 0)), view->size()); };
    // Skip at the header's top right, next at the footer's right, the footer
    // 120 high at the bottom, 40 in from the sides.
    EXPECT_EQ(rectOf(guide->skipButton()), QRect(1000 - 24 - 80, 15, 80, 38));
    EXPECT_EQ(rectOf(guide->footerView()), QRect(40, 480, 920, 120));
    // The left edge is 673 and the right edge 920, 40 short of the footer's end at 960.
    EXPECT_EQ(rectOf(guide->nextButton()), QRect(40 + 920 - 40 - 247, 480 + 40, 247, 40));
    const QRect next = rectOf(guide->nextButton());
    EXPECT_EQ(image.pixelColor(next.left() + 30, next.center().y()), QColor(0x10, 0xb9, 0x81));
    // This point lies left of the footer, which starts at 40, so it shows the page's own
    // background.
    EXPECT_EQ(image.pixelColor(5, 590), QColor(Qt::white));
    // The active dot is the wide green one, 60 in from the footer's left.
    const QRect dots = rectOf(guide->paginationView());
    EXPECT_EQ(dots.left(), 100);
    EXPECT_EQ(image.pixelColor(dots.left() + 12, dots.center().y()), PaginationView::primaryGreen().toQt());
}

}  // namespace


namespace {

TEST_F(NewGuideTest, SecondSlideGridAsDrawn) {
    guide->nextButtonAction();
    runEventLoopFor(50);
    layout();
    const QImage image = guide->view()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.save(QDir::temp().filePath(QStringLiteral("NewGuideVC-2.png")));
    // Three rows of 220 x 80 pictures, 20 apart, the grid 700 wide and centred.
    std::vector<ui::View*> pictures;
    // The search goes through all descendants, so the pictures are told from other views by their
    // exact size.
    for (ui::View* view : guide->slide2View()->findChildren<ui::View*>()) {
        if (view->frame().size.width == 220 && view->frame().size.height == 80) pictures.push_back(view);
    }
    // Eight pictures fill rows of three, three and two; the check is fatal because index 7 is read
    // below.
    ASSERT_EQ(pictures.size(), 8u);
    auto rectOf = [this](ui::View* view) { return QRect(view->mapTo(guide->view(), QPoint(0, 0)), view->size()); };
    const QRect first = rectOf(pictures[0]);
    EXPECT_EQ(first.left(), (1000 - 700) / 2);
    // The third picture of the first row is two steps of 220 + 20 to the right.
    EXPECT_EQ(rectOf(pictures[2]).left(), first.left() + 480);
    // The last picture is in the third row, two steps of 80 + 20 down.
    EXPECT_EQ(rectOf(pictures[7]).top(), first.top() + 200);
    EXPECT_TRUE(guide->slide1View()->isHidden());
}

}  // namespace
