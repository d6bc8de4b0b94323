/*
 * Checks the TipVC popup by kind number: which message, button and close icon a kind shows, how
 * its host window is sized, and what a click does to the pasteboard, the window and the view.
 * Tests that need a window call makeHosted, which keeps it in the fixture's window field, then act
 * on the controls and read the shared pasteboard. TearDown deletes only the window the field holds
 * at the end, so a test that hosts twice has to delete the first one itself.
 */
#include <gtest/gtest.h>

#include "store/defaults_fixture.h"
#include "api/preference_keys.h"
#include "api/user_base_model.h"
#include "platform/appkit/pasteboard.h"
#include "shell/custom_tip_view.h"
#include "shell/home_tip_views.h"
#include "shell/shell_links.h"
#include "shell/tip_alert_view.h"
#include "shell/tip_vc.h"
#include "shell_test_support.h"

namespace {

class TipVCTest : public DefaultsFixture {
protected:
    void TearDown() override {
        delete window;
        DefaultsFixture::TearDown();
    }
    // The type is set before the window is made, so the window is sized from a view already
    // configured. The forced layout gives the controls their frames before a test reads or clicks
    // them. The window field is overwritten without deleting what it held.
    TipVC* makeHosted(int type) {
        auto* tip = new TipVC;
        tip->setType(type);
        window = TipVC::makeHostWindow(tip);
        window->makeKeyAndOrderFront();
        tip->view()->layoutSubtreeIfNeeded();
        return tip;
    }
    ui::Window* window = nullptr;
};

TEST_F(TipVCTest, KindsConfigureMessageButtonAndCloseIcon) {
    struct Case {
        int type;
        QString message;
        bool button;
        QString title;
        bool close;
    };
    const Case cases[] = {
        {0, QStringLiteral("请下载移动端App\n下载官网") + officialSiteAddress(), true, QStringLiteral("复制链接"), false},
        {2, QStringLiteral("当前已是最新版本"), false, QStringLiteral("去下载"), true},
        {3, QStringLiteral("当前不是最新版本"), true, QStringLiteral("下载最新版本"), true},
        {6, QStringLiteral("分享弹幕成功，点击复制链接，粘贴分享给好友可以同步查看弹幕"), true, QStringLiteral("复制链接"), true},
    };
    for (const Case& c : cases) {
        TipVC tip;
        tip.setType(c.type);
        EXPECT_EQ(tip.tipLab()->stringValue(), c.message) << c.type;
        EXPECT_EQ(!tip.sureBtn()->isHidden(), c.button) << c.type;
        // The title is compared even where the button is hidden: kind 2 still carries one.
        EXPECT_EQ(tip.sureBtn()->titleLab()->stringValue(), c.title) << c.type;
        EXPECT_EQ(!tip.closeImg()->isHidden(), c.close) << c.type;
    }
    // Kind 4 has no message of its own, but its heading is still filled in.
    TipVC other;
    other.setType(4);
    EXPECT_TRUE(other.tipLab()->stringValue().isEmpty());
    EXPECT_EQ(other.tip1Lab()->stringValue(), QStringLiteral("提示"));
}

TEST_F(TipVCTest, HostWindowTakesTheViewsSize) {
    TipVC* tip = makeHosted(6);
    EXPECT_EQ(tip->view()->frame().size, ui::Size(300, 270));
    EXPECT_EQ(window->frame().size, ui::Size(300, 270));
    EXPECT_EQ(window->styleMask(), 15u);
    EXPECT_FALSE(window->isMovable());
    EXPECT_GT(window->level(), ui::WindowLevel::normal);
    // The button is centred in the 300 wide view, 50 free on either side; the icon ends at 265 +
    // 25 = 290, 10 short of the right edge.
    EXPECT_EQ(tip->sureBtn()->frame(), ui::Rect(50, 20, 200, 40));
    EXPECT_EQ(tip->closeImg()->frame(), ui::Rect(265, 225, 25, 25));
}

TEST_F(TipVCTest, ShareLinkIsCopiedOnceThenTheWindowCloses) {
    UserBaseModel profile;
    profile.userId = QStringLiteral("777");
    // The profile has to be stored before the click, because the copied link ends in its user id.
    defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), profile);
    TipVC* tip = makeHosted(6);
    clickView(tip->sureBtn());
    EXPECT_EQ(ui::Pasteboard::general().string(), subtitleSharePageAddress() + QStringLiteral("?id=777"));
    EXPECT_FALSE(window->isVisible());
    // The alert stays in the closed window until it is shown again.
    CustomSuccessTipView* alert = TipAlertView::shared().suceessView();
    EXPECT_EQ(alert->superview(), tip->view());
    EXPECT_EQ(alert->tipLab()->stringValue(), QStringLiteral("复制成功"));
    // The alert is shared beyond this test, so this runs while the view it sits in still exists,
    // before TearDown deletes the window.
    TipAlertView::shared().sureTip();
}

TEST_F(TipVCTest, ShareWithoutProfileCopiesNothingAndCloses) {
    TipVC* tip = makeHosted(6);
    // A known text on the pasteboard makes a copy visible: if it is still there after the tap,
    // nothing was written.
    ui::Pasteboard::general().setString(QStringLiteral("before"));
    tip->didTap();
    EXPECT_EQ(ui::Pasteboard::general().string(), QStringLiteral("before"));
    EXPECT_FALSE(window->isVisible());
}

TEST_F(TipVCTest, CloseIconClosesKindSixButRemovesOthers) {
    TipVC* share = makeHosted(6);
    ui::Pasteboard::general().setString(QStringLiteral("before"));
    clickView(share->closeImg());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(ui::Pasteboard::general().string(), QStringLiteral("before"));
    // The next makeHosted overwrites the field, and TearDown would then delete only the second
    // window.
    delete window;

    TipVC* latest = makeHosted(2);
    clickView(latest->closeImg());
    // For kind 2 only the view is detached; its window stays open.
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(latest->view()->parentWidget(), nullptr);
}

TEST_F(TipVCTest, UpdateButtonCopiesTheSiteAndRemovesTheView) {
    TipVC* update = makeHosted(3);
    clickView(update->sureBtn());
    EXPECT_EQ(ui::Pasteboard::general().string(), officialSiteAddress());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(update->view()->parentWidget(), nullptr);
}

}  // namespace
