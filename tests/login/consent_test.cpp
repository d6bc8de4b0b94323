#include <gtest/gtest.h>

#include "api/user_base_model.h"
#include "login/guide_vc.h"
#include "login/web_view_vc.h"
#include "platform/appkit/text_view.h"
#include "sign_in_fixture.h"

namespace {

class ConsentTest : public SignInFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        SignInFixture::SetUp();
        defaults().setValue(QStringLiteral("toDayTime"), QStringLiteral("2000-01-01"));
    }
    void TearDown() override {
        for (ui::Window* window : ui::Window::allWindows()) {
            if (delegate && window != delegate->window()) window->close();
        }
        SignInFixture::TearDown();
    }
    void launchConsent() {
        AppDelegate::Hooks hooks;
        hooks.makeLoginPage = [] { return new LoginVC; };
        hooks.makeHomePage = [] { return new HomeStubVC; };
        hooks.makeConsentPage = [] { return new GuideVC; };
        delegate = std::make_unique<AppDelegate>(hooks);
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()->widget()));
        layout();
    }
    void storeProfile() {
        UserBaseModel profile;
        profile.userId = QStringLiteral("5");
        defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), profile);
    }
};

// Agree and cancel alike lead on: the login page without a stored profile,
// the home page with one; the main window stays open after the delayed close.
TEST_P(ConsentTest, BothButtonsLeadOnAndTheMainWindowStays) {
    for (bool withProfile : {false, true}) {
        SCOPED_TRACE(withProfile);
        if (withProfile) storeProfile();
        defaults().setValue(QStringLiteral("toDayTime"), QStringLiteral("2000-01-01"));
        launchConsent();
        auto* consent = pageAs<GuideVC>();
        ASSERT_NE(consent, nullptr);
        EXPECT_EQ(defaults().string(QStringLiteral("toDayTime")), GuideVC::todayString());
        EXPECT_EQ(window()->styleMask(), 0u);
        click(GetParam() ? static_cast<ui::View*>(consent->agreeButton()) : consent->cancelButton());
        if (withProfile)
            EXPECT_NE(pageAs<HomeStubVC>(), nullptr);
        else
            EXPECT_NE(pageAs<LoginVC>(), nullptr);
        EXPECT_EQ(window()->styleMask(), 15u);
        runEventLoopFor(GetParam() ? 700 : 250);
        EXPECT_TRUE(window()->isVisible());
    }
}

INSTANTIATE_TEST_SUITE_P(Buttons, ConsentTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Agree" : "Cancel"; });

class PolicyWindowTest : public ConsentTest {};

TEST_F(PolicyWindowTest, OneWindowPerLinkReadOnly) {
    launchConsent();
    auto* consent = pageAs<GuideVC>();
    ASSERT_NE(consent, nullptr);
    // The page as drawn: 1000 x 600, the agree button in the accent colour.
    layout();
    runEventLoopFor(50);
    layout();
    const QImage image = consent->view()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.save(QDir::temp().filePath(QStringLiteral("GuideVC.png")));
    EXPECT_EQ(image.size(), QSize(1000, 600));
    const QRect agree(consent->agreeButton()->mapTo(consent->view(), QPoint(0, 0)), consent->agreeButton()->size());
    EXPECT_EQ(image.pixelColor(agree.left() + 30, agree.center().y()), QColor(15, 227, 189));

    const size_t before = ui::Window::allWindows().size();
    click(consent->zhengce());
    click(consent->zhengce());
    ui::Window* policy = consent->xieyiWindow();
    ASSERT_NE(policy, nullptr);
    EXPECT_EQ(ui::Window::allWindows().size(), before + 1);
    EXPECT_EQ(policy->styleMask(), 7u);
    EXPECT_EQ(policy->frame().size.width, 500);
    EXPECT_EQ(policy->frame().size.height, 800);
    EXPECT_TRUE(policy->isVisible());
    auto* privacy = qobject_cast<WebViewVC*>(policy->contentViewController());
    ASSERT_NE(privacy, nullptr);
    EXPECT_TRUE(privacy->documentText().contains(QStringLiteral("隐私政策")));

    click(consent->userXieyi());
    ui::Window* agreement = consent->xieyi1Window();
    ASSERT_NE(agreement, policy);
    auto* terms = qobject_cast<Web1ViewVC*>(agreement->contentViewController());
    ASSERT_NE(terms, nullptr);
    EXPECT_TRUE(terms->documentText().contains(QStringLiteral("用户协议")));
    EXPECT_EQ(ui::Window::allWindows().size(), before + 2);
    auto* text = terms->view()->findChild<ui::TextView*>();
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->isEditable());

    // A closed policy window comes back on the next click, still one.
    policy->close();
    click(consent->zhengce());
    EXPECT_TRUE(policy->isVisible());
    EXPECT_EQ(ui::Window::allWindows().size(), before + 2);
}

}  // namespace
