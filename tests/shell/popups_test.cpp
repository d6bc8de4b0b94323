/*
 * Shows the tip popups, toasts, alerts and loading boxes over an 800 by 600 page and drives them
 * with clicks, Escape and waiting. A popup counts as open while it has a superview, so most checks
 * compare superview() with the page or with null. The page counts the clicks it receives, which
 * shows whether a popup let one through. Popups created in a test belong to that test, while the
 * alerts and toasts reached through shared() outlive it, so a test has to see them closed before
 * it ends.
 */
#include <gtest/gtest.h>

#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/pasteboard.h"
#include "shell/contact_tip_view.h"
#include "shell/custom_tip_view.h"
#include "shell/home_tip_views.h"
#include "shell/loading_view.h"
#include "shell/mac_progress_hud.h"
#include "shell/tip_alert_view.h"
#include "shell/tip_tool.h"
#include "platform/appkit/constraint_maker.h"
#include "shell_test_support.h"

namespace {

// A page with a counter of clicks that reach it.
class PopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        page = new ui::View(ui::Rect(0, 0, 800, 600));
        host.content()->addSubview(page);
        page->addGestureRecognizer(new ui::ClickGestureRecognizer([this](ui::GestureRecognizer*) { ++pageClicks; }));
    }
    // The card and its buttons are placed by constraints, so layout has to run from the root
    // before a test reads a frame or aims a click.
    void show(TipPopupView* popup) {
        popup->showIn(page);
        page->rootView()->layoutSubtreeIfNeeded();
    }
    // A point on the dimmed cover, outside the card.
    static ui::Point coverPoint() { return ui::Point(20, 20); }

    TestWindow host{800, 600};
    ui::View* page = nullptr;
    int pageClicks = 0;
};

// Popups whose cover and close icon close them.
template <class Popup>
void expectCoverAndCloseIconClose(PopupTest* test, ui::View* page, int* pageClicks, Popup* popup) {
    // The popup is closed twice, first by its cover and then by its icon. Showing it again in
    // between also proves that closing takes it off the page but leaves it usable.
    popup->showIn(page);
    page->rootView()->layoutSubtreeIfNeeded();
    // The card itself does nothing.
    clickView(popup->bgView(), ui::Point(30, 100));
    EXPECT_EQ(popup->superview(), page);
    clickView(popup, ui::Point(20, 20));
    EXPECT_EQ(popup->superview(), nullptr);
    popup->showIn(page);
    clickView(popup->closeImg());
    EXPECT_EQ(popup->superview(), nullptr);
    EXPECT_EQ(*pageClicks, 0);
    (void)test;
}

// The popups follow one another on the same page, and the click counter is not reset between them,
// so one click leaking through any popup fails the checks after it.
TEST_F(PopupTest, CoverAndCloseIconCloseTheFivePopupsThatHaveThem) {
    HomeTipView deletion;
    HomeTip1View signOut;
    HomeTipNoView message;
    HomeTip2View download;
    ContactTipView contact;
    expectCoverAndCloseIconClose(this, page, &pageClicks, &deletion);
    expectCoverAndCloseIconClose(this, page, &pageClicks, &signOut);
    expectCoverAndCloseIconClose(this, page, &pageClicks, &message);
    expectCoverAndCloseIconClose(this, page, &pageClicks, &download);
    expectCoverAndCloseIconClose(this, page, &pageClicks, &contact);
}

// Escape pressed in the window closes the popup on top and only that one,
// as its close icon, or its only button, would; a toast lets it go by to
// the popup beneath.
TEST_F(PopupTest, EscapeClosesTheTopPopupOnly) {
    HomeTip1View signOut;          // a close icon
    CustomSuccessTipView success;  // one button, no close icon
    CustomTipView toast;           // nothing that closes it
    // The order of showing is the stacking order: the toast ends up on top, the success popup in
    // the middle and the sign-out popup at the bottom. The first Escape therefore has to pass the
    // toast, and the third finds nothing it can close.
    show(&signOut);
    show(&success);
    show(&toast);
    host.press(Qt::Key_Escape);
    EXPECT_EQ(success.superview(), nullptr);
    EXPECT_EQ(signOut.superview(), page);
    EXPECT_EQ(toast.superview(), page);
    host.press(Qt::Key_Escape);
    EXPECT_EQ(signOut.superview(), nullptr);
    EXPECT_EQ(toast.superview(), page);
    host.press(Qt::Key_Escape);
    EXPECT_EQ(toast.superview(), page);
    EXPECT_EQ(page->superview(), host.content());
    EXPECT_EQ(pageClicks, 0);
    toast.close();

    // The one-button alert laid over a popup goes first.
    show(&signOut);
    // The alert covers the superview of the view it is given. Passing the card puts it inside the
    // popup itself, one level deeper than the page.
    TipAlertView::show(signOut.bgView(), QStringLiteral("删除成功"), QStringLiteral("确定"));
    HomeTipNoView* alert = TipAlertView::shared().tipView();
    ASSERT_EQ(alert->superview(), &signOut);
    host.press(Qt::Key_Escape);
    EXPECT_EQ(alert->superview(), nullptr);
    EXPECT_EQ(signOut.superview(), page);
    host.press(Qt::Key_Escape);
    EXPECT_EQ(signOut.superview(), nullptr);
}

TEST_F(PopupTest, CardsAreCentredWithTheirSizes) {
    struct Case {
        TipPopupView* popup;
        ui::Size card;
    };
    HomeTipView deletion;
    CustomTipView toast;
    CustomSuccessTipView success;
    ContactTipView contact;
    // A card's frame is relative to its popup, which fills the page, so the expected centre is
    // half of 800 by 600. Each popup is closed before the next one is shown.
    for (const Case& c : {Case{&deletion, {397, 255}}, Case{&toast, {130, 40}}, Case{&success, {300, 200}},
                          Case{&contact, {397, 397}}}) {
        show(c.popup);
        EXPECT_EQ(c.popup->frame(), page->bounds());
        EXPECT_EQ(c.popup->bgView()->frame().size, c.card);
        EXPECT_DOUBLE_EQ(c.popup->bgView()->frame().midX(), 400);
        EXPECT_DOUBLE_EQ(c.popup->bgView()->frame().midY(), 300);
        c.popup->close();
    }
}

TEST_F(PopupTest, ToastAndSuccessPopupStayAndSwallowClicks) {
    CustomTipView toast;
    show(&toast);
    // Neither the cover nor the card closes a toast, yet both must keep the click from the page
    // below.
    clickView(&toast, coverPoint());
    clickView(toast.bgView());
    EXPECT_EQ(toast.superview(), page);
    EXPECT_EQ(pageClicks, 0);
    toast.close();

    CustomSuccessTipView success;
    show(&success);
    clickView(&success, coverPoint());
    EXPECT_EQ(success.superview(), page);
    EXPECT_EQ(pageClicks, 0);
    clickView(success.sureBtn());
    EXPECT_EQ(success.superview(), nullptr);
}

TEST_F(PopupTest, ConfirmButtonsDoNothingUntilTheOwnerAttachesAnAction) {
    HomeTipView deletion;
    show(&deletion);
    // Without an action from the owner, neither button may close the popup or do anything else
    // visible here.
    clickView(deletion.sureBtn());
    clickView(deletion.noBtn());
    EXPECT_EQ(deletion.superview(), page);
    int confirmed = 0;
    // The owner's action has to call close() itself, as the button does not close the popup on its
    // own.
    deletion.sureBtn()->addGestureRecognizer(new ui::ClickGestureRecognizer([&](ui::GestureRecognizer*) {
        ++confirmed;
        deletion.close();
    }));
    clickView(deletion.sureBtn());
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(deletion.superview(), nullptr);
    // Shown again: the same card, with the owner's texts.
    deletion.tipLab()->setStringValue(QStringLiteral("again"));
    show(&deletion);
    EXPECT_EQ(deletion.tip1Lab()->stringValue(), QStringLiteral("注销账号"));
    EXPECT_EQ(deletion.tipLab()->stringValue(), QStringLiteral("again"));
}

TEST_F(PopupTest, DownloadPopupCopiesTheAddressEachTimeWithAnAlert) {
    HomeTip2View download;
    show(&download);
    for (int round = 0; round < 2; ++round) {
        // Overwriting the pasteboard in each round keeps the second round from passing on what the
        // first one copied.
        ui::Pasteboard::general().setString(QStringLiteral("other"));
        clickView(download.sureBtn());
        const auto copied = ui::Pasteboard::general().string();
        ASSERT_TRUE(copied.has_value());
        EXPECT_TRUE(copied->startsWith(QStringLiteral("http://")));
        // The address the user reads in the label must be the one that was copied.
        EXPECT_TRUE(download.tipLab()->stringValue().endsWith(*copied));
        CustomSuccessTipView* alert = TipAlertView::shared().suceessView();
        // Laid over the popup's superview, the page.
        EXPECT_EQ(alert->superview(), page);
        EXPECT_EQ(alert->tipLab()->stringValue(), QStringLiteral("复制成功"));
        EXPECT_EQ(alert->sureBtn()->titleLab()->stringValue(), QStringLiteral("确定"));
        page->rootView()->layoutSubtreeIfNeeded();
        // The alert covers the whole page, so it must go before the next round can click the
        // popup's button again.
        clickView(alert->sureBtn());
        EXPECT_EQ(alert->superview(), nullptr);
    }
}

TEST_F(PopupTest, AlertShownTwiceIsOnePopupWithTheSecondMessage) {
    auto* field = new ui::View(ui::Rect(10, 10, 100, 30));
    page->addSubview(field);
    TipAlertView::show(field, QStringLiteral("请输入手机号"), QStringLiteral("确定"));
    TipAlertView::show(field, QStringLiteral("请输入密码"), QStringLiteral("确定"));
    HomeTipNoView* alert = TipAlertView::shared().tipView();
    int count = 0;
    // Adds one for each entry in the page's subviews that is the shared alert, so a second show
    // that listed it again would give 2.
    for (ui::View* v : page->subviews()) count += v == alert;
    EXPECT_EQ(count, 1);
    EXPECT_EQ(alert->tipLab()->stringValue(), QStringLiteral("请输入密码"));
    page->rootView()->layoutSubtreeIfNeeded();
    EXPECT_EQ(alert->frame(), page->bounds());
    clickView(alert, coverPoint());  // its cover closes it too
    EXPECT_EQ(alert->superview(), nullptr);

    // A view without a superview is covered itself.
    ui::View lone(ui::Rect(0, 0, 50, 50));
    TipAlertView::show(&lone, QStringLiteral("x"), QStringLiteral("确定"));
    EXPECT_EQ(alert->superview(), &lone);
    // Closes the alert by calling its button's handler directly. This has to happen before the
    // local view goes out of scope, or the shared alert would still be inside it.
    TipAlertView::shared().sureTip();
    EXPECT_EQ(alert->superview(), nullptr);
}

TEST_F(PopupTest, SuccessAlertClosesWithItsButton) {
    // The page has a superview, so the popup is laid over the window's content view and not over
    // the page.
    TipAlertView::showSuccess(page, QStringLiteral("导出成功，地址已复制，粘贴即可查看"), QStringLiteral("确定"));
    CustomSuccessTipView* popup = TipAlertView::shared().suceessView();
    EXPECT_EQ(popup->superview(), host.content());
    EXPECT_EQ(popup->tipLab()->stringValue(), QStringLiteral("导出成功，地址已复制，粘贴即可查看"));
    host.content()->layoutSubtreeIfNeeded();
    clickView(popup->sureBtn());
    EXPECT_EQ(popup->superview(), nullptr);
}

TEST_F(PopupTest, ToastsHalfASecondApartShareOneViewAndTheFirstRemovalTakesIt) {
    TipTool::show(page, QStringLiteral("请先选择图片"));
    CustomTipView* toast = TipTool::shared().tipView();
    EXPECT_EQ(toast->superview(), page);
    runEventLoopFor(500);
    auto* other = new ui::View(ui::Rect(0, 0, 300, 300));
    host.content()->addSubview(other);
    TipTool::show(other, QStringLiteral("复制成功"));
    EXPECT_EQ(toast->superview(), other);  // moved to the second view
    EXPECT_EQ(toast->tipLab()->stringValue(), QStringLiteral("复制成功"));
    // The limit counts from the second show, 500 ms after the first, so the toast must be gone
    // about 1400 ms after the first show at the latest.
    ASSERT_TRUE(waitUntil([&] { return toast->superview() == nullptr; }, 900));
    // The second show's removal later finds nothing to remove.
    runEventLoopFor(600);
    EXPECT_EQ(toast->superview(), nullptr);
}

TEST_F(PopupTest, LoadingViewLaysOutItsCardAndSwallowsClicks) {
    // This view is added and pinned to the page by hand, and the test also stops its spinner,
    // removes it and deletes it.
    auto* loading = new LoadingView;
    page->addSubview(loading);
    ui::snp(loading).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    loading->tipLab()->setStringValue(QStringLiteral("语言加载中..."));
    loading->progressLab()->startAnimation();
    page->rootView()->layoutSubtreeIfNeeded();
    EXPECT_EQ(loading->bgView()->frame().size, ui::Size(110, 100));
    EXPECT_DOUBLE_EQ(loading->bgView()->frame().midX(), 400);
    const ui::Rect spinner = loading->progressLab()->frame();
    // The y axis points up. The card is 100 high, so its centre is at 50 and the spinner's at 70;
    // the spinner spans 50 to 90 and the text's top edge lies near 40.
    EXPECT_EQ(spinner.size, ui::Size(40, 40));
    EXPECT_DOUBLE_EQ(spinner.midY(), 50 + 20);  // 20 above the card's centre
    EXPECT_NEAR(loading->tipLab()->frame().maxY(), spinner.minY() - 10, 0.5);
    clickView(loading, ui::Point(5, 5));
    EXPECT_EQ(pageClicks, 0);
    loading->progressLab()->stopAnimation();
    loading->removeFromSuperview();
    delete loading;
}

TEST_F(PopupTest, SmallHudKeepsOneBoxAndHideRunsTheCompletion) {
    bool ran = false;
    // With no box on screen the completion must still run, and before hide() returns, since no
    // event loop runs before the check.
    HUD::hide([&] { ran = true; });
    EXPECT_TRUE(ran);
    HUD::show(QStringLiteral("分析中"), host.window.get());
    MacProgressHUD* first = HUD::current();
    ASSERT_NE(first, nullptr);
    HUD::show(QStringLiteral("回答中"), host.window.get());
    MacProgressHUD* second = HUD::current();
    // A second show builds a new box instead of changing the text of the old one. The first
    // pointer is only compared from here on, as its box has been replaced.
    EXPECT_NE(second, first);
    int boxes = 0;
    for (ui::View* v : host.content()->subviews()) boxes += qobject_cast<MacProgressHUD*>(v) != nullptr;
    EXPECT_EQ(boxes, 1);
    host.content()->layoutSubtreeIfNeeded();
    // The box is centred in the 800 by 600 content: (800 - 120) / 2 = 340 and (600 - 80) / 2 =
    // 260.
    EXPECT_EQ(second->frame(), ui::Rect(340, 260, 120, 80));
    EXPECT_EQ(second->messageLabel()->stringValue(), QStringLiteral("回答中"));
    ran = false;
    HUD::hide([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(HUD::current(), nullptr);
}

}  // namespace
