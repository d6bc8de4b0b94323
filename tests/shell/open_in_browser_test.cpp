#include "shell/open_in_browser.h"

#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QTimer>

#include <optional>

#include "platform/appkit/alert.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/workspace.h"
#include "support/browser_stand_in.h"
#include "support/desktop_opener_stand_in.h"
#include "support/wait_until.h"

namespace {

// Tests run on the offscreen platform, which has no browser to hand an
// address to: QDesktopServices fails there as it does on a desktop without
// one. A case puts a stand-in browser in place.
class OpenInBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::Alert::setPresenter([this](const ui::Alert& alert) {
            alerts.append(alert.messageText + "|" + alert.informativeText + "|" + alert.buttonTitles().join(','));
            return answer;
        });
        ui::Pasteboard::general().clearContents();
        ui::Pasteboard::general().setString("before");
    }
    void TearDown() override { ui::Alert::setPresenter(nullptr); }
    // Runs what was queued so far (the alert is queued behind the call).
    void settle() {
        bool done = false;
        QTimer::singleShot(0, [&done] { done = true; });
        waitUntil([&] { return done; });
    }

    QStringList alerts;
    int answer = 0;
};

TEST_F(OpenInBrowserTest, WithoutABrowserTheAlertShowsTheAddressAndCopiesIt) {
    const QString encoded = "https://help.example/文档?q=a%20b#part";
    EXPECT_FALSE(openInBrowser(QUrl("https://help.example/文档?q=a b#part")));
    ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }));
    EXPECT_EQ(alerts, QStringList{"无法打开网页|没有找到可以打开网页的浏览器，请复制下面的地址，在浏览器中打开：\n" +
                                  encoded + "|复制链接,确定"});
    EXPECT_EQ(ui::Pasteboard::general().string(), encoded) << "the first button copies the address";

    // "确定" leaves the pasteboard alone.
    ui::Pasteboard::general().setString("before");
    answer = 1;
    EXPECT_FALSE(openInBrowser(QUrl("http://example.org/b")));
    ASSERT_TRUE(waitUntil([&] { return alerts.size() == 2; }));
    EXPECT_TRUE(alerts[1].contains("\nhttp://example.org/b|")) << alerts[1].toStdString();
    EXPECT_EQ(ui::Pasteboard::general().string(), "before");
}

TEST_F(OpenInBrowserTest, OnlyAWebAddressThatNoBrowserTookIsReported) {
    const struct {
        const char* address;
        bool withBrowser;
        bool opens;
        bool alerts;
    } cases[] = {
        {"https://example.com/page?a=1", true, true, false},
        {"http://example.com", true, true, false},
        {"https://example.com/page", false, false, true},
        {"file:///etc/passwd", true, false, false},
        {"file:///etc/passwd", false, false, false},
        {"javascript:alert(1)", false, false, false},
        {"tolkaro://open", false, false, false},
        {"https://", false, false, false},
        {"", false, false, false},
    };
    for (const auto& c : cases) {
        alerts.clear();
        std::optional<BrowserStandIn> browser;
        if (c.withBrowser) browser.emplace();
        EXPECT_EQ(openInBrowser(QUrl(c.address)), c.opens) << c.address;
        settle();
        EXPECT_EQ(browser ? browser->opened.size() : 0, c.opens ? 1 : 0) << c.address;
        EXPECT_EQ(alerts.size(), c.alerts ? 1 : 0) << c.address;
    }
}

// Where the program opens links with xdg-open, the opener's exit status says
// whether a browser took the address: a desktop with xdg-open but no program
// for web addresses answers "no method available" and exits 3, and the user
// is shown the address as where there is no opener at all.
TEST_F(OpenInBrowserTest, TheDesktopOpenersExitStatusSaysWhetherTheAddressOpened) {
    ui::Workspace::shared().useDesktopOpener();
    const auto restore = qScopeGuard([] { ui::Workspace::shared().useDesktopOpener(false); });
    const QString address = "https://help.example/文档?q=a%20b";
    const QString encoded = QUrl(address).toString(QUrl::FullyEncoded);
    const struct {
        const char* name;
        std::optional<int> exitStatus;
        const char* message;
        bool handedOn;
        bool opened;
    } cases[] = {
        {"a browser takes it", 0, "", true, true},
        {"no program for web addresses", 3, "xdg-open: no method available for opening '%s'", true, false},
        {"the browser failed", 4, "", true, false},
        {"no xdg-open and no browser", std::nullopt, "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        DesktopOpenerStandIn opener(c.exitStatus, c.message);
        ASSERT_TRUE(opener.ready());
        std::optional<bool> opened;
        EXPECT_EQ(openInBrowser(QUrl(address), [&opened](bool result) { opened = result; }), c.handedOn);
        ASSERT_TRUE(waitUntil([&] { return opened.has_value(); }));
        EXPECT_EQ(*opened, c.opened);
        settle();
        EXPECT_EQ(opener.opened(), c.exitStatus ? QStringList{encoded} : QStringList{});
        EXPECT_EQ(alerts, c.opened ? QStringList{}
                                   : QStringList{"无法打开网页|没有找到可以打开网页的浏览器，请复制下面的地址，在浏览器中打开：\n" +
                                                 QUrl(address).toString(QUrl::PrettyDecoded | QUrl::EncodeSpaces) +
                                                 "|复制链接,确定"});
    }
}

}  // namespace
