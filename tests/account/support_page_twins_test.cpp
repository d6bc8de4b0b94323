#include "account/support_page_twins.h"

#include "account_fixture.h"

using nlohmann::json;

namespace {

class SupportPageTwinsTest : public AccountTest {
protected:
    template <class Page>
    void appear(Page& page) {
        page.setNetworkTool(&tool);
        host.content()->addSubview(page.view());
        page.view()->setFrame(ui::Rect(0, 0, 900, 600));
    }
    void reply(const json& result) {
        service.setReply(QStringLiteral("/api/sysconfig/getbycode"), ScriptedReply::success(result));
    }
    int contactRequests() const { return int(service.requestsTo(QStringLiteral("/api/sysconfig/getbycode")).size()); }
};

TEST_F(SupportPageTwinsTest, TheContactPageShowsTheLastEntryAndKeepsItsDefaultsOtherwise) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        QString title;
        QString value;
    };
    const Case cases[] = {
        {"three entries",
         ScriptedReply::success(json::array({{{"title", "一"}, {"value", "1"}},
                                             {{"title", "二"}, {"value", "2"}},
                                             {{"title", "客服微信"}, {"value", "tolkaro_help"}}})),
         QStringLiteral("客服微信"), QStringLiteral("tolkaro_help")},
        {"empty list", ScriptedReply::success(json::array()), QStringLiteral("我的客服"),
         BusinessCooperationAlertView::placeholderHandle},
        {"refused", ScriptedReply::refusal(QStringLiteral("不行")), QStringLiteral("我的客服"),
         BusinessCooperationAlertView::placeholderHandle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        service.setReply(QStringLiteral("/api/sysconfig/getbycode"), c.reply);
        ContactCustomerVC page;
        appear(page);
        ASSERT_TRUE(waitUntil([&] { return contactRequests() == 1; }));
        settle(100);
        EXPECT_EQ(service.requestsTo(QStringLiteral("/api/sysconfig/getbycode"))[0].query.queryItemValue(QStringLiteral("code")),
                  QStringLiteral("CONTACT"));
        EXPECT_EQ(page.tipLab()->stringValue(), c.title);
        EXPECT_EQ(page.tip1Lab()->stringValue(), c.value);
        page.view()->removeFromSuperview();
    }
}

TEST_F(SupportPageTwinsTest, TheBusinessPageFillsItsTilesAndCopiesOne) {
    reply(json::array({{{"value", "wx"}}, {{"value", "qq"}}, {{"value", "tel"}}}));
    BusinessCooperationVC page;
    appear(page);
    ASSERT_TRUE(waitUntil([&] { return page.titlArr().size() == 3; }));
    EXPECT_EQ(page.weixinView()->tip1Lab()->stringValue(), QStringLiteral("wx"));
    EXPECT_EQ(page.qqView()->tip1Lab()->stringValue(), QStringLiteral("qq"));
    EXPECT_EQ(page.phoneView()->tip1Lab()->stringValue(), QStringLiteral("tel"));
    EXPECT_EQ(page.urlView()->tip1Lab()->stringValue(), QString());
    clickView(page.phoneView());
    EXPECT_EQ(ui::Pasteboard::general().string(), QStringLiteral("tel"));

    // Every appearance loads the list again.
    page.view()->removeFromSuperview();
    host.content()->addSubview(page.view());
    EXPECT_TRUE(waitUntil([&] { return contactRequests() == 2; }));
    page.view()->removeFromSuperview();
}

TEST_F(SupportPageTwinsTest, RecordsAreReadLeniently) {
    const json entry = {{"code", "CONTACT"}, {"id", "12"}, {"imageUrl", nullptr}, {"parentId", 3},
                        {"platform", "x"}, {"title", 5}, {"value", "v"}};
    const BusinessCooperationItemModel model = BusinessCooperationItemModel::fromJson(entry);
    EXPECT_EQ(model.code, QStringLiteral("CONTACT"));
    EXPECT_EQ(model.id, 12);
    EXPECT_EQ(model.imageUrl, QString());
    EXPECT_EQ(model.parentId, 3);
    EXPECT_EQ(model.platform, 0);
    EXPECT_EQ(model.title, QStringLiteral("5"));
    EXPECT_EQ(model.value, QStringLiteral("v"));
    EXPECT_TRUE(BusinessCooperationItemModel::listFromReply({{"result", nullptr}}).empty());
    EXPECT_EQ(BusinessCooperationItemModel::listFromReply({{"result", json::array({"text", 3})}}).size(), 2u);
}

}  // namespace
