#include "account/net_channel_view.h"

#include "api/api_base_url.h"
#include "store/defaults.h"
#include "api/preference_keys.h"
#include "api/server_line_list.h"
#include "api/service_endpoints.h"
#include "platform/appkit/layout_engine.h"
#include "platform/appkit/text_field.h"
#include "platform/keychain/memory_keychain.h"
#include "shell/custom_button_view.h"
#include "shell/exclusive_selection_group.h"
#include "support/fake_service.h"
#include "support/wait_until.h"

#include <QPointer>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using nlohmann::json;

class NetChannelViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        Defaults::setShared(std::make_unique<Defaults>(dir.filePath("preferences.sqlite"), keychain));
        savedEndpoints = ServiceEndpoints::shared();
        savedBaseURL = apiBaseURL();
        ASSERT_TRUE(service.start());
        service.configure(ServiceEndpoints::shared());
        service.setReply("/api", ScriptedReply::success());
        const std::string host = service.host().toStdString();
        service.setReply("/networkline.json",
                         ScriptedReply::success(json::array({{{"name", "线路一"}, {"host", host}},
                                                             {{"name", "线路二"}, {"host", host}},
                                                             {{"name", "线路三"}, {"host", host}},
                                                             {{"name", "线路四"}, {"host", host}}})));
    }
    void TearDown() override {
        ServiceEndpoints::shared() = savedEndpoints;
        apiBaseURL() = savedBaseURL;
        Defaults::setShared(nullptr);
    }

    QTemporaryDir dir;
    platform::MemoryKeychain keychain;
    FakeService service;
    ServiceEndpoints savedEndpoints;
    QString savedBaseURL;
};

TEST_F(NetChannelViewTest, CardsShowTheLinesAndAPickIsStored) {
    NetChannelView chooser(ui::Rect(0, 0, 332, 60));
    ASSERT_TRUE(chooser.deviceButtons.empty()) << "no cards before the list arrives";
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("/api").size() == 4 && !chooser.lineList().isMeasuring(); },
                          10000));
    ASSERT_TRUE(waitUntil([&] { return chooser.deviceButtons.size() == 4 &&
                                       chooser.deviceButtons[0]->subTitle.endsWith("ms"); }));

    EXPECT_TRUE(chooser.deviceButtons[0]->isSelected);
    EXPECT_FALSE(chooser.deviceButtons[1]->isSelected);
    EXPECT_EQ(chooser.deviceButtons[2]->titleLabel()->stringValue(), "线路三");
    EXPECT_EQ(chooser.deviceButtons[0]->subLabel()->stringValue(), chooser.deviceButtons[0]->subTitle);
    EXPECT_EQ(apiBaseURL(), service.baseUrl());

    chooser.layoutSubtreeIfNeeded();
    const double xs[] = {0, 116, 232, 348};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const ui::Rect frame = chooser.deviceButtons[i]->frame();
        EXPECT_DOUBLE_EQ(frame.origin.x, xs[i]);
        EXPECT_DOUBLE_EQ(frame.origin.y, 0);
        EXPECT_DOUBLE_EQ(frame.size.width, 100);
        EXPECT_DOUBLE_EQ(frame.size.height, 60);
    }

    chooser.deviceButtons[1]->viewTapped();
    EXPECT_EQ(Defaults::shared().get(DefaultsKeys::hostChannelSeletctName()), QStringLiteral("线路二"));
    EXPECT_EQ(Defaults::shared().get(DefaultsKeys::hostChannelSeletctType()), 1);
    EXPECT_TRUE(chooser.deviceButtons[1]->isSelected);
    EXPECT_FALSE(chooser.deviceButtons[0]->isSelected);

    chooser.rebuildButtons(chooser.hostArrList());
    EXPECT_TRUE(chooser.deviceButtons[1]->isSelected) << "the stored choice is selected on a rebuild";
}

// The list can change again before its cards were ever laid out (the stored
// list, then the fetched one). A card that goes must not leave its size
// constraints behind: laid out on its own, its unlaid frame contradicts them.
TEST_F(NetChannelViewTest, ReplacedCardsLeaveNoConstraintToContradict) {
    NetChannelView chooser(ui::Rect(0, 0, 400, 30));
    ASSERT_TRUE(waitUntil([&] { return chooser.deviceButtons.size() == 4 && !chooser.lineList().isMeasuring(); },
                          10000));
    runEventLoopFor(20);
    const int reported = ui::LayoutEngine::diagnosticCount();
    std::vector<QPointer<CustomButtonView>> replaced;
    for (int round = 0; round < 2; ++round) {
        for (CustomButtonView* card : chooser.deviceButtons) replaced.emplace_back(card);
        chooser.rebuildButtons(chooser.hostArrList());
        chooser.layoutButtons();
    }
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(replaced.begin(), replaced.end(), [](const auto& card) { return card.isNull(); });
    }));
    EXPECT_EQ(ui::LayoutEngine::diagnosticCount(), reported);
    chooser.layoutSubtreeIfNeeded();
    ASSERT_EQ(chooser.deviceButtons.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(chooser.deviceButtons[i]->frame().origin.x, double(i) * (368.0 / 3 + 16), 1e-6);
        EXPECT_NEAR(chooser.deviceButtons[i]->frame().size.width, 368.0 / 3, 1e-6);
    }
}

// The list arrives before the page has given the row its final size: the
// cards follow the row when it changes afterwards.
TEST_F(NetChannelViewTest, CardsFollowTheRowsSize) {
    NetChannelView chooser(ui::Rect(0, 0, 400, 300));
    ASSERT_TRUE(waitUntil([&] { return chooser.deviceButtons.size() == 4; }, 10000));
    chooser.setFrame(ui::Rect(0, 0, 512, 30));
    chooser.layoutSubtreeIfNeeded();
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chooser.deviceButtons[i]->frame(), ui::Rect(double(i) * 176, 0, 160, 30));
    }
}
