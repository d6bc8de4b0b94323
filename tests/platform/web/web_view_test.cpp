#include <gtest/gtest.h>

#include <QSslCertificate>

#include "platform/web/certificate_chain.h"
#include "platform/web/recording_web_backend.h"
#include "platform/web/web_view.h"
#include "support/test_tls.h"
#include "support/wait_until.h"

using web::MessageKind;
using web::RecordingWebBackend;
using web::ScriptMessage;
using web::WebView;

namespace {

// Keeps the argument of each callback in order of arrival, so that tests can compare both what was
// reported and how often.
class RecordingDelegate : public web::WebViewNavigationDelegate {
public:
    void webViewDidFinishNavigation(const QUrl& url) override { finished.append(url); }
    void webViewDidFailNavigation(const QString& error) override { failures.append(error); }
    void webViewDidRequestNewWindow(const QUrl& url) override { windows.append(url); }
    QList<QUrl> finished;
    QStringList failures;
    QList<QUrl> windows;
};

class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This has to precede the view's construction: the unchecked cast below relies on the view
        // having taken its backend from this factory.
        WebView::setBackendFactory([] { return std::make_unique<RecordingWebBackend>(); });
        view = std::make_unique<WebView>(ui::Rect(0, 0, 300, 200));
        backend = static_cast<RecordingWebBackend*>(view->backend());
    }
    // The factory outlives the fixture object, so it is reset here for whatever test comes next.
    void TearDown() override { WebView::setBackendFactory({}); }

    std::unique_ptr<WebView> view;
    // Not owned: the backend belongs to the view and is valid only as long as the view is.
    RecordingWebBackend* backend = nullptr;
};

}  // namespace

TEST_F(WebViewTest, DeliversMessagesByNameWithTheirKind) {
    QList<ScriptMessage> got;
    view->addScriptMessageHandler("captchaHandler", [&](const ScriptMessage& m) { got.append(m); });
    EXPECT_EQ(backend->handlerNames, QStringList{"captchaHandler"});
    view->load(QUrl("https://captcha.example/"));
    backend->postObject("captchaHandler", {{"type", "success"}});
    backend->postText("captchaHandler", "close");
    backend->postMessage("captchaHandler", MessageKind::other, 12);
    // No handler was added under this name, so of the four posts only three arrive.
    backend->postObject("otherHandler", {{"type", "success"}});
    // An ASSERT, since the indexing below would run past the end of a shorter list.
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0].kind, MessageKind::object);
    EXPECT_EQ(got[0].body["type"], "success");
    EXPECT_EQ(got[1].kind, MessageKind::text);
    EXPECT_EQ(got[1].body, "close");
    EXPECT_EQ(got[2].kind, MessageKind::other);
    // A message carries the address of the page that was loaded when it was posted.
    EXPECT_EQ(got[2].pageUrl, QUrl("https://captcha.example/"));
}

TEST_F(WebViewTest, TrustedOriginsLimitMainFrameNavigationAndMessages) {
    int count = 0;
    view->addScriptMessageHandler("h", [&](const ScriptMessage&) { ++count; });
    // The rule compares scheme, host and port together; path and query play no part, as the table
    // shows.
    view->setTrustedOrigins({QUrl("https://captcha.example:8443")});

    struct Case {
        const char* url;
        bool mainFrame;
        bool allowed;
    };
    // The upper-case host passes because QUrl lowers the case of hosts. The longer host that
    // merely begins with the trusted name fails, so a prefix match would not do.
    const Case cases[] = {
        {"https://captcha.example:8443/", true, true},
        {"https://captcha.example:8443/a/b?c=1", true, true},
        {"https://CAPTCHA.example:8443/", true, true},
        {"https://captcha.example/", true, false},          // other port
        {"http://captcha.example:8443/", true, false},      // other scheme
        {"https://evil.example:8443/", true, false},
        {"https://captcha.example.evil:8443/", true, false},
        {"https://evil.example/frame", false, true},        // frames may load elsewhere
    };
    for (const Case& c : cases) {
        // navigate() returns the view's verdict on a navigation the page asked for.
        EXPECT_EQ(backend->navigate(QUrl(c.url), c.mainFrame), c.allowed) << c.url;
    }
    // The main frame is still on the trusted page: messages count.
    backend->postObject("h", nlohmann::json::object());
    EXPECT_EQ(count, 1);
    // A page that got elsewhere (say, before the rule was set) is not heard.
    backend->currentUrl = QUrl("https://evil.example/");
    backend->postObject("h", nlohmann::json::object());
    // The count is a running total: still 1 means that the second post was dropped.
    EXPECT_EQ(count, 1);
}

TEST_F(WebViewTest, NavigationDelegateHearsLoadsAndTimeOuts) {
    RecordingDelegate delegate;
    view->setNavigationDelegate(&delegate);
    view->load(QUrl("https://a.example/"), 10000);
    backend->finishLoad(true);
    ASSERT_EQ(delegate.finished.size(), 1);
    EXPECT_EQ(delegate.finished[0], QUrl("https://a.example/"));

    // Nobody finishes this load, so its limit of 30 runs out: the view stops the backend and
    // reports one failure.
    view->load(QUrl("https://a.example/slow"), 30);
    EXPECT_TRUE(waitUntil([&] { return backend->stops == 1; }));
    EXPECT_EQ(delegate.failures.size(), 1);

    // An empty address fails at once, with no waiting, and adds the second failure to the one from
    // the limit.
    view->load(QUrl());
    EXPECT_EQ(delegate.failures.size(), 2);
}

TEST_F(WebViewTest, UserScriptsReachTheBackendInOrder) {
    view->addUserScript("window.a = 1;");
    view->addUserScript("window.b = 2;");
    // Comparing whole lists checks the order and also that nothing else was injected.
    EXPECT_EQ(backend->userScripts, (QStringList{"window.a = 1;", "window.b = 2;"}));
    view->evaluateJavaScript("clearHistory()");
    EXPECT_EQ(backend->evaluated, QList<QString>{"clearHistory()"});
}

TEST_F(WebViewTest, UntrustedCertificatesNeedTheExtraAuthority) {
    const TestTls& tls = TestTls::shared();
    // The chain holds the leaf alone, so its issuer can come only from the extra authorities set
    // on the view.
    const QList<QSslCertificate> chain{tls.serverCertificate()};
    EXPECT_FALSE(backend->presentCertificate(chain, "127.0.0.1"));  // no extra authority
    view->setExtraCaCertificates({tls.caCertificate()});
    EXPECT_TRUE(backend->presentCertificate(chain, "127.0.0.1"));
    EXPECT_TRUE(backend->presentCertificate(chain, "localhost"));
    EXPECT_FALSE(backend->presentCertificate(chain, "captcha.example"));  // not the certificate's host
    // A self-signed leaf is not vouched for by the authority.
    EXPECT_FALSE(backend->presentCertificate({tls.caCertificate()}, "127.0.0.1"));
    // An empty chain has no leaf to check and must fail even when an authority is given.
    EXPECT_FALSE(web::chainVerifies({}, {tls.caCertificate()}, "127.0.0.1"));
}

// Only the main frame's origin, on the user's gesture, reaches the owner.
TEST_F(WebViewTest, NewWindowsOnlyForTheMainFrameOnAGesture) {
    RecordingDelegate delegate;
    view->setNavigationDelegate(&delegate);
    view->setTrustedOrigins({QUrl("https://chat.example")});
    view->load(QUrl("https://chat.example/client/1"));
    struct Case {
        const char* name;
        const char* initiator;
        bool gesture;
        bool asked;
    };
    // Of the six cases only the first is asked: gesture and matching origin are both required, and
    // a different port already makes another origin.
    const Case cases[] = {
        {"the main frame on a click", "https://chat.example", true, true},
        {"the main frame on its own", "https://chat.example", false, false},
        {"a frame of another origin on a click", "https://ads.example", true, false},
        {"a frame of another origin on its own", "https://ads.example", false, false},
        {"the same host on another port", "https://chat.example:8443", true, false},
        {"an origin the engine could not tell", "", true, false},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that the size below is 0 or 1 for that case alone.
        delegate.windows.clear();
        // The target lies outside the trusted origins in every case: only the initiator is held to
        // them, not the address to be opened.
        backend->requestNewWindow(QUrl("https://help.example/faq"), QUrl(c.initiator), c.gesture);
        EXPECT_EQ(delegate.windows.size(), c.asked ? 1 : 0) << c.name;
    }
}

// A script may take the main frame off its origin without being asked about
// it (location.href = 'about:blank'): the bridge goes quiet both ways until
// the owner loads again.
TEST_F(WebViewTest, LeavingTheTrustedOriginsQuietsTheBridge) {
    RecordingDelegate delegate;
    view->setNavigationDelegate(&delegate);
    int messages = 0;
    view->addScriptMessageHandler("h", [&](const ScriptMessage&) { ++messages; });
    view->setTrustedOrigins({QUrl("https://chat.example")});
    view->load(QUrl("https://chat.example/"));
    view->evaluateJavaScript("receiveMessage('answer')");
    backend->postText("h", "one");
    EXPECT_EQ(messages, 1);
    EXPECT_EQ(backend->evaluated.size(), 1);

    // Moves the page without asking the view for a verdict, so the view can learn of it only from
    // the change of address.
    backend->changeUrlUnasked(QUrl("about:blank"));
    EXPECT_FALSE(view->isBridgeOpen());
    bool answered = false;
    // The script is not run, yet its callback is still called, with an invalid value and before
    // the call returns. A caller waiting for an answer is therefore not left hanging.
    view->evaluateJavaScript("receiveMessage('secret answer')", [&](const QVariant& value) {
        answered = true;
        EXPECT_FALSE(value.isValid());
    });
    EXPECT_TRUE(answered);
    backend->postText("h", "from the blank page");
    // A trusted initiator with a gesture would be passed on while the bridge is open; here the
    // closed bridge alone holds it back.
    backend->requestNewWindow(QUrl("https://help.example/"), QUrl("https://chat.example"), true);
    // Back on the origin by the page's own doing (history): still quiet.
    backend->changeUrlUnasked(QUrl("https://chat.example/"));
    backend->postText("h", "back again");
    view->evaluateJavaScript("receiveMessage('x')");
    EXPECT_EQ(messages, 1);
    EXPECT_EQ(backend->evaluated.size(), 1);
    EXPECT_TRUE(delegate.windows.isEmpty());

    // The owner's next load opens it again.
    view->load(QUrl("https://chat.example/"));
    // Open as soon as load() returns, without waiting for the load to finish.
    EXPECT_TRUE(view->isBridgeOpen());
    backend->postText("h", "two");
    // The handler added at the start still serves; reopening needs no new registration.
    EXPECT_EQ(messages, 2);
}
