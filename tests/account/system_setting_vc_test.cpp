#include "account/system_setting_vc.h"

#include "account/net_channel_view.h"
#include "account_fixture.h"
#include "api/server_line_list.h"
#include "shell/custom_button_view.h"

using nlohmann::json;

namespace {

class SystemSettingVCTest : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        service.setReply(QStringLiteral("/api"), ScriptedReply::success());
        const std::string line = service.host().toStdString();
        service.setReply(QStringLiteral("/networkline.json"),
                         ScriptedReply::success(json::array({{{"name", "线路一"}, {"host", line}, {"type", 1}},
                                                             {{"name", "线路二"}, {"host", line}, {"type", 2}}})));
    }

    // The page as the home window shows it: its view in the window.
    SystemSettingVC* show(SystemSettingVC* page) {
        page->setNetworkTool(&tool);
        host.content()->addSubview(page->view());
        page->view()->setFrame(ui::Rect(200, 0, 800, 550));
        return page;
    }
    int listRequests() const { return int(service.requestsTo(QStringLiteral("/networkline.json")).size()); }
};

TEST_F(SystemSettingVCTest, FirstAppearanceFetchesTheListTwiceLaterOnesOnce) {
    auto page = std::make_unique<SystemSettingVC>();
    show(page.get());
    ASSERT_TRUE(waitUntil([&] { return listRequests() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return page->netChannelV()->deviceButtons.size() == 2; }));

    page->view()->removeFromSuperview();
    host.content()->addSubview(page->view());
    ASSERT_TRUE(waitUntil([&] { return listRequests() == 3; }));
    page->view()->removeFromSuperview();
    host.content()->addSubview(page->view());
    ASSERT_TRUE(waitUntil([&] { return listRequests() == 4; }));
    settle(200);
    EXPECT_EQ(listRequests(), 4);
    EXPECT_EQ(page->netChannelV()->deviceButtons[1]->titleLabel()->stringValue(), QStringLiteral("线路二"));
}

TEST_F(SystemSettingVCTest, AFailedListKeepsTheBuiltInLineAndALateReplyIsDropped) {
    service.setReply(QStringLiteral("/networkline.json"), ScriptedReply::refusal(QStringLiteral("没有线路")));
    auto page = std::make_unique<SystemSettingVC>();
    show(page.get());
    ASSERT_TRUE(waitUntil([&] { return listRequests() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return page->netChannelV()->deviceButtons.size() == 1; }));
    settle(100);
    ASSERT_EQ(page->netChannelV()->hostArrList().size(), 1u);
    EXPECT_EQ(page->netChannelV()->hostArrList()[0].name(), QStringLiteral("自动线路"));
    EXPECT_TRUE(waitUntil([&] { return toasts.contains(QStringLiteral("没有线路")); }));

    // A reply that arrives after the page (and its chooser) is gone.
    service.setReply(QStringLiteral("/networkline.json"),
                     ScriptedReply::success(json::array({{{"name", "迟到"}, {"host", "late.example"}}})).held());
    page->view()->removeFromSuperview();
    host.content()->addSubview(page->view());
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    QPointer<NetChannelView> chooser = page->netChannelV();
    page->view()->removeFromSuperview();
    page.reset();
    EXPECT_TRUE(chooser.isNull());
    service.releaseHeld();
    settle(200);  // nothing to crash into
}

TEST_F(SystemSettingVCTest, TheLanguageChoiceStoresNothingAndTheLayoutFollowsTheTable) {
    auto page = std::make_unique<SystemSettingVC>();
    show(page.get());
    ASSERT_TRUE(waitUntil([&] { return listRequests() == 2; }));
    settle(100);
    const QByteArray before = storedBytes();
    ASSERT_EQ(page->languageBtn()->numberOfItems(), 1);
    page->languageBtn()->selectItemAtIndex(0);
    EXPECT_EQ(page->languageBtn()->titleOfSelectedItem(), QStringLiteral("简体中文"));
    EXPECT_EQ(storedBytes(), before);

    page->view()->layoutSubtreeIfNeeded();
    const ui::Rect card = page->bgView()->frame();
    EXPECT_DOUBLE_EQ(card.size.width, 350);
    EXPECT_DOUBLE_EQ(card.size.height, 50);
    EXPECT_DOUBLE_EQ(card.origin.x, 20);
    const ui::Rect chooser = page->netChannelV()->frame();
    EXPECT_DOUBLE_EQ(chooser.size.width, 400);
    EXPECT_DOUBLE_EQ(chooser.size.height, 42);
    EXPECT_DOUBLE_EQ(chooser.origin.x, page->tip3Lab()->frame().origin.x);
    keepGrab(grabView(page->view()), QStringLiteral("system_setting"));
}

}  // namespace
