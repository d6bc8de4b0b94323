/*
 * Runs a BaseViewController against a scripted local HTTP service and checks what it does with the
 * replies: profile storage, contact filtering, and silence after a failure or once the page is
 * gone. A test scripts the reply for a path, starts a request on the page and spins the event loop
 * until the callback has run. The endpoints and the base URL are process-wide, so the fixture
 * saves them, points them at the service and puts them back afterwards. The last test covers the
 * parsing of a contact entry without any network.
 */
#include <gtest/gtest.h>

#include "api/api_base_url.h"
#include "store/defaults_fixture.h"
#include "api/f_network_tool.h"
#include "api/preference_keys.h"
#include "api/service_endpoints.h"
#include "api/user_base_model.h"
#include "shell/base_view_controller.h"
#include "shell/contact_tip_view.h"
#include "support/fake_service.h"
#include "support/wait_until.h"

namespace {

// A page talking to the fake service on 127.0.0.1 through its own REST client.
class BaseViewControllerTest : public DefaultsFixture {
protected:
    // The service must be running before its address is used, and the global settings must be
    // copied before configure() overwrites them, or TearDown would restore the test's own values.
    void SetUp() override {
        DefaultsFixture::SetUp();
        ASSERT_TRUE(service.start());
        savedEndpoints = ServiceEndpoints::shared();
        savedBase = apiBaseURL();
        service.configure(ServiceEndpoints::shared());
        apiBaseURL() = service.baseUrl();
        tool.setHandlers({[](const QString&) {}, [] {}});
        page = new BaseViewController;
        page->setNetworkTool(&tool);
    }
    // The page goes while the client it points to is still alive, as that is a member of the
    // fixture. Deleting it here is harmless when a test has already done so, because the QPointer
    // is then null.
    void TearDown() override {
        delete page;
        ServiceEndpoints::shared() = savedEndpoints;
        apiBaseURL() = savedBase;
        DefaultsFixture::TearDown();
    }
    std::optional<UserBaseModel> storedProfile() { return defaults().get(DefaultsKeys::userInfo<UserBaseModel>()); }

    FakeService service;
    FNetworkTool tool;
    ServiceEndpoints savedEndpoints;
    QString savedBase;
    QPointer<BaseViewController> page;
};

TEST_F(BaseViewControllerTest, DefaultsAndRootView) {
    EXPECT_EQ(page->page, 1);
    EXPECT_EQ(page->pageAll, 1);
    EXPECT_EQ(page->pageSize, 100);
    EXPECT_FALSE(page->isMore);
    EXPECT_EQ(page->view()->frame(), ui::Rect(0, 0, 900, 600));
    // Asking twice must give the same view; the lines below rely on that when they follow it on
    // and off the page.
    EXPECT_EQ(page->wexinView(), page->wexinView());
    page->didTapContact();
    EXPECT_EQ(page->wexinView()->superview(), page->view());
    page->view()->layoutSubtreeIfNeeded();
    EXPECT_EQ(page->wexinView()->frame(), page->view()->bounds());
    page->wexinView()->didTap();  // its "确定"
    EXPECT_EQ(page->wexinView()->superview(), nullptr);
}

TEST_F(BaseViewControllerTest, UserInfoSuccessStoresTheProfile) {
    // The id is sent as a number and expected back as the string "5".
    service.setReply(QStringLiteral("/api/Member/getuserinfo"),
                     ScriptedReply::success({{"id", 5}, {"nickName", "小红"}, {"vipPageView", {{"name", "E"}}}}));
    std::optional<bool> answer;
    page->getUserInfo([&](bool ok) { answer = ok; });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
    const auto profile = storedProfile();
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->userId, QStringLiteral("5"));
    EXPECT_EQ(profile->vipPageView->name, QStringLiteral("E"));
    const auto request = service.requestsTo(QStringLiteral("/api/Member/getuserinfo"));
    ASSERT_EQ(request.size(), 1);
    EXPECT_EQ(request[0].method, "GET");
}

TEST_F(BaseViewControllerTest, UserInfoFailureKeepsTheStoredProfile) {
    UserBaseModel before;
    before.userId = QStringLiteral("old");
    defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), before);
    // One reply refuses in proper form and the other cannot be parsed. Both must answer false and
    // leave the stored profile untouched.
    for (const ScriptedReply& reply : {ScriptedReply::refusal(QStringLiteral("失败")), ScriptedReply::notJson()}) {
        service.setReply(QStringLiteral("/api/Member/getuserinfo"), reply);
        std::optional<bool> answer;
        page->getUserInfo([&](bool ok) { answer = ok; });
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_FALSE(*answer);
        EXPECT_EQ(storedProfile()->userId, QStringLiteral("old"));
    }
}

TEST_F(BaseViewControllerTest, ReplyForAReleasedPageIsDropped) {
    // Holding the reply back fixes the order: the request has reached the service, then the page
    // is deleted, and only then does the answer go out.
    service.setReply(QStringLiteral("/api/Member/getuserinfo"), ScriptedReply::success({{"id", 5}}).held());
    bool called = false;
    page->getUserInfo([&](bool) { called = true; });
    ASSERT_TRUE(service.waitForRequests(1));
    delete page;
    service.releaseHeld();
    // There is no event to wait for when nothing should happen, so the loop runs for a while to
    // give a wrong callback the chance to show up.
    runEventLoopFor(400);
    EXPECT_FALSE(called);
    EXPECT_FALSE(storedProfile());
}

TEST_F(BaseViewControllerTest, ContactListKeepsTypeTwoEntriesInOrder) {
    nlohmann::json entries = nlohmann::json::array();
    // Odd numbers get type 2, so entries 1, 3 and 5 are expected to remain, in that order; only
    // number 5 is a picture.
    for (int i = 0; i < 6; ++i)
        entries.push_back({{"id", i}, {"type", i % 2 == 1 ? 2 : 1}, {"value", "v" + std::to_string(i)}, {"isPic", i == 5}});
    service.setReply(QStringLiteral("/api/LinkUs"), ScriptedReply::success(entries));
    std::optional<std::vector<ContactServiceModel>> got;
    page->getContactList([&](bool ok, std::vector<ContactServiceModel> list) {
        EXPECT_TRUE(ok);
        got = std::move(list);
    });
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
    ASSERT_EQ(got->size(), 3u);
    EXPECT_EQ((*got)[0].value, QStringLiteral("v1"));
    EXPECT_EQ((*got)[1].value, QStringLiteral("v3"));
    EXPECT_EQ((*got)[2].value, QStringLiteral("v5"));
    EXPECT_TRUE((*got)[2].isPic);
}

TEST_F(BaseViewControllerTest, ContactListWithoutTypeTwoIsEmptyAndFailureIsSilent) {
    // Neither entry is of type 2, one of them giving its type as a string. The request still
    // succeeded, so the callback runs with an empty list.
    service.setReply(QStringLiteral("/api/LinkUs"), ScriptedReply::success({{{"type", 1}}, {{"type", "3"}}}));
    std::optional<size_t> count;
    page->getContactList([&](bool, std::vector<ContactServiceModel> list) { count = list.size(); });
    ASSERT_TRUE(waitUntil([&] { return count.has_value(); }));
    EXPECT_EQ(*count, 0u);

    service.setReply(QStringLiteral("/api/LinkUs"), ScriptedReply::refusal(QStringLiteral("no")));
    bool called = false;
    page->getContactList([&](bool, std::vector<ContactServiceModel>) { called = true; });
    // The service's count includes the request from the first half, hence 2. Unlike getUserInfo, a
    // refused contact list does not call back at all.
    ASSERT_TRUE(service.waitForRequests(2));
    runEventLoopFor(400);
    EXPECT_FALSE(called);
}

TEST(ContactServiceModelTest, ReadsLenientlyWithDefaults) {
    // Values of the wrong type are converted where they can be: "2" and 2.0 become 2, the number 5
    // becomes "5", and 1 becomes true. What cannot be converted gets a default: the id "x" becomes
    // 0, and the null title and the absent value become empty strings.
    const auto entry = ContactServiceModel::fromJson(nlohmann::json::parse(
        R"({"chatType": "2", "icon": 5, "id": "x", "isPic": 1, "title": null, "type": 2.0})"));
    EXPECT_EQ(entry.chatType, 2);
    EXPECT_EQ(entry.icon, QStringLiteral("5"));
    EXPECT_EQ(entry.id, 0);
    EXPECT_TRUE(entry.isPic);
    EXPECT_TRUE(entry.title.isEmpty());
    EXPECT_EQ(entry.type, 2);
    EXPECT_TRUE(entry.value.isEmpty());
}

}  // namespace
