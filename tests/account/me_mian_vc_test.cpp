#include "account/me_mian_vc.h"

#include "account/business_cooperation_alert_view.h"
#include "account/contact_customer_alert_view.h"
#include "account/feek_back_view.h"
#include "account/me_main_view.h"
#include "account/share_app_alert_view.h"
#include "account_fixture.h"
#include "history/saved_session_list.h"
#include "api/vt_global_option_manager.h"
#include "history/views/history_view.h"
#include "platform/hotkey/test_hot_key_backend.h"
#include "platform/qr/qr_decode.h"
#include "shell/custom_tip_view.h"
#include "shell/app_delegate.h"
#include "shell/home_main_item_view.h"
#include "shell/home_tip_views.h"
#include "shell/sign_out_hooks.h"
#include "shell/tip_alert_view.h"

#include <set>

using nlohmann::json;

namespace {

constexpr int kHistory = 0, kShare = 1, kBusiness = 2, kContact = 3, kFeedback = 4, kDelete = 5;

class MeMianVCTest : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        service.setReply(QStringLiteral("/api/Member/getuserinfo"),
                         ScriptedReply::success({{"id", 7}, {"account", "demo"}, {"nickName", "新名字"}}));
        service.setReply(QStringLiteral("/clqrcode.jpg"), ScriptedReply::notJson());
    }
    void TearDown() override {
        if (TipAlertView::shared().tipView()) TipAlertView::shared().tipView()->removeFromSuperview();
        page.reset();
        AccountTest::TearDown();
    }

    // The page in the window as the home window hosts it, beside a 200-point menu.
    MeMianVC* show() {
        if (!page) {
            page = std::make_unique<MeMianVC>();
            page->setNetworkTool(&tool);
        }
        host.content()->addSubview(page->view());
        page->view()->setFrame(ui::Rect(200, 0, 800, 550));
        return page.get();
    }
    void hide() { page->view()->removeFromSuperview(); }
    int requestsTo(const char* path) const { return int(service.requestsTo(QString::fromLatin1(path)).size()); }
    bool onScreen(ui::View* popup) const { return popup && popup->superview() == host.content(); }
    static QString alertText() {
        HomeTipNoView* alert = TipAlertView::shared().tipView();
        return alert && alert->superview() ? alert->tipLab()->stringValue() : QString();
    }
    // The success popup (its tick, not the warning sign).
    static QString successText() {
        CustomSuccessTipView* popup = TipAlertView::shared().suceessView();
        return popup && popup->superview() ? popup->tipLab()->stringValue() : QString();
    }

    // The history's listing under way, if any, has brought its rows (the
    // saved list is read on the preferences store's thread).
    bool listed() {
        return waitUntil([&] { return !page->historyView()->isLoading(); });
    }

    std::unique_ptr<MeMianVC> page;
};

// The history shown over the page is listed again at each appearance; a
// closed one holds no rows.
TEST_F(MeMianVCTest, EachAppearanceRefreshesTheProfileAndReloadsTheHistory) {
    show();
    ASSERT_TRUE(waitUntil([&] { return page->meView()->nameLab()->stringValue() == QStringLiteral("新名字"); }));
    page->moreItemSelected(kHistory);
    ASSERT_TRUE(onScreen(page->historyView()));
    ASSERT_TRUE(listed());
    const size_t first = page->historyView()->contentView()->dataArr.size();

    SavedSessionList saved = SavedSessionList::load();
    VtHistoryListModel session;
    session.title = QStringLiteral("会议");
    session.timeStr = 1e12;
    saved.sessions.push_back(session);
    saved.save();

    // A failed refresh redraws from the profile stored last.
    service.setReply(QStringLiteral("/api/Member/getuserinfo"), ScriptedReply::refusal(QStringLiteral("忙")));
    UserBaseModel stored = profile;
    stored.nickName = QStringLiteral("本地名字");
    defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), stored);
    hide();
    show();
    ASSERT_TRUE(listed());
    EXPECT_EQ(page->historyView()->contentView()->dataArr.size(), first + 1) << "the list is reloaded on appearing";
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/api/Member/getuserinfo") == 2; }));
    EXPECT_TRUE(waitUntil([&] { return page->meView()->nameLab()->stringValue() == QStringLiteral("本地名字"); }));

    page->historyView()->didTap1();
    hide();
    show();
    EXPECT_TRUE(page->historyView()->contentView()->dataArr.empty()) << "a closed history lists only when it shows";
}

TEST_F(MeMianVCTest, ASessionSavedWhileThePageIsOpenIsListedWhenTheHistoryOpens) {
    show();
    ASSERT_TRUE(listed());
    const size_t first = page->historyView()->contentView()->dataArr.size();
    SavedSessionList saved = SavedSessionList::load();
    VtHistoryListModel session;
    session.title = QStringLiteral("刚保存的会话");
    session.timeStr = 2e12;
    saved.sessions.push_back(session);
    saved.save();
    page->moreItemSelected(kHistory);
    ASSERT_TRUE(onScreen(page->historyView()));
    ASSERT_TRUE(listed());
    EXPECT_EQ(page->historyView()->contentView()->dataArr.size(), first + 1);
}

// The history popup is made while the page shows, before any click and
// without listing (a closed popup holds no rows); the click on 历史记录 then
// lists and shows that popup, laid out in the click's turn.
TEST_F(MeMianVCTest, TheHistoryIsMadeAheadWithoutListingAndTheClickListsAndShowsIt) {
    SavedSessionList saved;
    VtHistoryListModel session;
    session.title = QStringLiteral("会议");
    session.timeStr = 1e12;
    saved.sessions.push_back(session);
    saved.save();
    show();
    ASSERT_TRUE(waitUntil([&] { return page->historyViewIfMade() != nullptr; })) << "not made ahead";
    HistoryView* ahead = page->historyViewIfMade();
    EXPECT_EQ(ahead->superview(), nullptr);
    EXPECT_FALSE(ahead->isLoading()) << "a popup made ahead listed";
    EXPECT_TRUE(ahead->contentView()->dataArr.empty());

    page->moreItemSelected(kHistory);
    EXPECT_EQ(page->historyView(), ahead) << "the click made another popup";
    ASSERT_TRUE(onScreen(ahead));
    EXPECT_EQ(ahead->frame().size, host.content()->frame().size) << "not laid out in the click's turn";
    ASSERT_TRUE(listed());
    EXPECT_EQ(ahead->contentView()->dataArr.size(), 1u);
}

TEST_F(MeMianVCTest, TheShareCardCarriesTheFirstAddressAsASharpCodeAndCopiesIt) {
    service.setReply(QStringLiteral("/api/sysconfig/getbycode"),
                     ScriptedReply::success(json::array({{{"value", "https://www.tolkaro.com/app?id=1"}},
                                                         {{"value", "https://second.example"}}})));
    show();
    page->moreItemSelected(kShare);
    ASSERT_TRUE(waitUntil([&] { return onScreen(page->shareView()); }));
    const RecordedRequest request = service.requestsTo(QStringLiteral("/api/sysconfig/getbycode")).first();
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("code")), QStringLiteral("WEBSITE"));

    ShareAppAlertView* card = page->shareView();
    EXPECT_EQ(card->titleLab()->stringValue(), QStringLiteral("@demo")) << "the account, not the nickname";
    EXPECT_EQ(card->urlString, QStringLiteral("https://www.tolkaro.com/app?id=1"));
    const QImage code = card->codeImg()->image()->bitmap();
    EXPECT_LE(code.width(), 120);
    EXPECT_LE(code.height(), 120);
    std::set<int> levels;
    const QImage grey = code.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x) levels.insert(qGray(grey.pixel(x, y)));
    EXPECT_EQ(levels, (std::set<int>{0, 255}));
    QImage framed(200, 200, QImage::Format_Grayscale8);
    framed.fill(255);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x) framed.setPixel(40 + x, 40 + y, grey.pixel(x, y));
    EXPECT_EQ(decodeQRCode(framed), QStringLiteral("https://www.tolkaro.com/app?id=1"));

    ui::Pasteboard::general().clearContents();
    ui::Pasteboard::general().setString(QStringLiteral("old"));
    clickView(card->sureBtn());
    EXPECT_EQ(ui::Pasteboard::general().string(), QStringLiteral("https://www.tolkaro.com/app?id=1"));
    EXPECT_EQ(successText(), QStringLiteral("复制成功"));
    EXPECT_EQ(alertText(), QString()) << "a copy is no warning";
    EXPECT_TRUE(onScreen(card)) << "the card stays open under the alert";
}

TEST_F(MeMianVCTest, NoCardForAnEmptyResultACardForAnEmptyAddress) {
    show();
    service.setReply(QStringLiteral("/api/sysconfig/getbycode"), ScriptedReply::success(json::array()));
    page->moreItemSelected(kShare);
    ASSERT_TRUE(service.waitForRequests(1));
    settle(100);
    EXPECT_FALSE(onScreen(page->shareView()));

    service.clearRequests();
    service.setReply(QStringLiteral("/api/sysconfig/getbycode"),
                     ScriptedReply::success(json::array({{{"value", ""}}})));
    page->moreItemSelected(kShare);
    ASSERT_TRUE(waitUntil([&] { return onScreen(page->shareView()); }));
    ShareAppAlertView* card = page->shareView();
    EXPECT_EQ(card->urlString, QString());
    ASSERT_TRUE(card->codeImg()->image().has_value());
    ui::Pasteboard::general().setString(QStringLiteral("old"));
    clickView(card->sureBtn());
    EXPECT_EQ(ui::Pasteboard::general().string().value_or(QStringLiteral("none")), QString());
    EXPECT_EQ(successText(), QStringLiteral("复制成功"));
    EXPECT_EQ(alertText(), QString()) << "a copy is no warning";
}

TEST_F(MeMianVCTest, BusinessCooperationReusesOnePopupAndFillsRowsInListOrder) {
    service.setReply(QStringLiteral("/api/sysconfig/getbycode"),
                     ScriptedReply::success(json::array({{{"value", "wx1"}}, {{"value", "qq1"}}, {{"value", "tel1"}},
                                                         {{"value", "url1"}}, {{"value", "extra"}}})));
    show();
    page->moreItemSelected(kBusiness);
    ASSERT_TRUE(waitUntil([&] { return onScreen(page->businessView()); }));
    BusinessCooperationAlertView* first = page->businessView();
    auto shown = [&] {
        QStringList values;
        for (BusinessCooperationItemView* row : first->rows()) values << row->tip1Lab()->stringValue();
        return values;
    };
    EXPECT_EQ(shown(), (QStringList{"wx1", "qq1", "tel1", "url1"}));
    EXPECT_EQ(first->rows()[1]->tipLab()->stringValue(), QStringLiteral("合作QQ"));

    first->didTap1();
    EXPECT_FALSE(onScreen(first));
    // Fewer than four entries: the missing rows show nothing.
    service.setReply(QStringLiteral("/api/sysconfig/getbycode"),
                     ScriptedReply::success(json::array({{{"value", "wx2"}}, {{"title", "no value"}}})));
    page->moreItemSelected(kBusiness);
    ASSERT_TRUE(waitUntil([&] { return onScreen(page->businessView()); }));
    EXPECT_EQ(page->businessView(), first);
    EXPECT_EQ(shown(), (QStringList{"wx2", "", "", ""}));

    ui::Pasteboard::general().setString(QStringLiteral("old"));
    clickView(first->qqView()->copyeImg());
    EXPECT_EQ(ui::Pasteboard::general().string(), QString());
    EXPECT_EQ(successText(), QStringLiteral("复制成功"));
    EXPECT_EQ(alertText(), QString()) << "a copy is no warning";
    clickView(TipAlertView::shared().suceessView()->sureBtn());
    clickView(first->weixinView()->copyeImg());
    EXPECT_EQ(ui::Pasteboard::general().string(), QStringLiteral("wx2"));
}

TEST_F(MeMianVCTest, ARepliesAfterThePageIsGoneChangeNothing) {
    service.setReply(QStringLiteral("/api/sysconfig/getbycode"),
                     ScriptedReply::success(json::array({{{"value", "https://www.tolkaro.com"}}})).held());
    show();
    page->moreItemSelected(kShare);
    page->moreItemSelected(kBusiness);
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 2; }));
    const int children = int(host.content()->subviews().size());
    hide();
    page.reset();
    service.releaseHeld();
    settle(200);
    EXPECT_EQ(int(host.content()->subviews().size()), children - 1);
}

TEST_F(MeMianVCTest, PopupsWithoutRequestsCoverTheContentAndAreReused) {
    show();
    page->moreItemSelected(kFeedback);
    FeekBackView* feedback = page->feekBackView();
    EXPECT_TRUE(onScreen(feedback));
    feedback->didTap1();
    EXPECT_FALSE(onScreen(feedback));
    page->moreItemSelected(kFeedback);
    EXPECT_EQ(page->feekBackView(), feedback);
    EXPECT_TRUE(onScreen(feedback));

    page->moreItemSelected(kContact);
    EXPECT_TRUE(onScreen(page->contactView()));
    EXPECT_EQ(host.content()->subviews().back(), page->contactView()) << "the newest popup lies on top";
    page->moreItemSelected(kHistory);
    EXPECT_TRUE(onScreen(page->historyView()));

    page->moreItemSelected(kDelete);
    EXPECT_EQ(page->tipView()->superview(), page->view()) << "the confirmation covers the page only";
    page->noTip();
    EXPECT_EQ(page->tipView()->superview(), nullptr);
    EXPECT_EQ(requestsTo("/api/member/offuser"), 0);
}

// Account deletion: what each reply leaves behind.
class AccountDeletionTest : public MeMianVCTest {
protected:
    void SetUp() override {
        MeMianVCTest::SetUp();
        platform::HotKeyBackend::setShared(std::make_unique<platform::TestHotKeyBackend>());
        AppDelegate::Hooks hooks;
        hooks.makeLoginPage = [] {
            auto* login = new ui::ViewController;
            login->setObjectName(QStringLiteral("login"));
            return login;
        };
        delegate = std::make_unique<AppDelegate>(hooks);
        delegate->launch();
        delegate->window()->setBackgroundColor(ui::Color::black());
        SignOutHooks::shared().add(&hookOwner, [this] { ++signOutHooksRun; });
        SavedSessionList saved;
        VtHistoryListModel session;
        session.title = QStringLiteral("保留");
        saved.sessions.push_back(session);
        saved.save();
        historysKey = SavedSessionList::currentKeyName();
    }
    void TearDown() override {
        MeMianVCTest::TearDown();
        delegate.reset();
        platform::HotKeyBackend::setShared(nullptr);
    }
    QString contentName() const {
        ui::ViewController* content = delegate->window()->contentViewController();
        return content ? content->objectName() : QString();
    }

    std::unique_ptr<AppDelegate> delegate;
    QObject hookOwner;
    int signOutHooksRun = 0;
    QString historysKey;
};

TEST_F(AccountDeletionTest, OnlySuccessSignsOutAndTheHistoryStays) {
    struct Case {
        const char* name;
        std::optional<ScriptedReply> reply;  // none: the service is unreachable
        bool deleted;
        bool forcedSignOut;
        const char* toast;
    };
    const Case cases[] = {
        {"refused", ScriptedReply::refusal(QStringLiteral("不能注销")), false, false, "不能注销"},
        {"offline", std::nullopt, false, false, "网络连接失败"},
        {"unauthorized", ScriptedReply::unauthorized(false), false, true, nullptr},
        {"success", ScriptedReply::success(), true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toasts.clear();
        forcedSignOuts = 0;
        loginSession::setLoginToken(QStringLiteral("token-1"));
        defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), profile);
        const QString savedBase = apiBaseURL();
        if (c.reply) service.setReply(QStringLiteral("/api/member/offuser"), *c.reply);
        else apiBaseURL() = QStringLiteral("https://127.0.0.1:%1").arg(FakeService::refusedPort());

        VtGlobalOptionManager::shared().showTranslateWindow();
        show();
        page->moreItemSelected(kDelete);
        clickView(page->tipView()->sureBtn());
        ASSERT_TRUE(waitUntil([&] { return !page->isDeleting(); }, 10000));
        if (c.toast) {
            EXPECT_TRUE(waitUntil([&] { return toasts.contains(QString::fromUtf8(c.toast)); }));
        }
        EXPECT_EQ(forcedSignOuts, c.forcedSignOut ? 1 : 0);
        apiBaseURL() = savedBase;

        if (c.deleted) {
            EXPECT_FALSE(loginSession::loginToken().has_value());
            EXPECT_FALSE(defaults().get(DefaultsKeys::userInfo<UserBaseModel>()).has_value());
            EXPECT_EQ(contentName(), QStringLiteral("login"));
            EXPECT_EQ(delegate->window()->backgroundColor(), ui::Color::white());
            EXPECT_EQ(signOutHooksRun, 1);
            EXPECT_EQ(VtGlobalOptionManager::shared().translateWindow(), nullptr) << "the floating window is closed";
            ASSERT_EQ(SavedSessionList::load(historysKey).sessions.size(), 1u);
        } else {
            EXPECT_EQ(page->tipView()->superview(), nullptr)
                << "the confirmation closes: the refusal toast covers no 确认注销 button";
            EXPECT_NE(contentName(), QStringLiteral("login"));
            EXPECT_EQ(signOutHooksRun, 0);
            if (!c.forcedSignOut) {
                EXPECT_NE(VtGlobalOptionManager::shared().translateWindow(), nullptr);
            }
            if (!c.forcedSignOut) {
                EXPECT_TRUE(loginSession::loginToken().has_value());
            }
        }
        page->noTip();
        hide();
        VtGlobalOptionManager::shared().closeTranslateWindow();
    }
}

TEST_F(AccountDeletionTest, ADoubleClickSendsOneRequest) {
    service.setReply(QStringLiteral("/api/member/offuser"), ScriptedReply::refusal(QStringLiteral("不能注销")).held());
    show();
    page->moreItemSelected(kDelete);
    clickView(page->tipView()->sureBtn());
    clickView(page->tipView()->sureBtn());
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    settle(100);
    EXPECT_EQ(requestsTo("/api/member/offuser"), 1);
    service.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !page->isDeleting(); }));
    page->moreItemSelected(kDelete);
    clickView(page->tipView()->sureBtn());
    EXPECT_TRUE(waitUntil([&] { return requestsTo("/api/member/offuser") == 2; })) << "a new click after the reply sends again";
    service.releaseHeld();
}

}  // namespace
