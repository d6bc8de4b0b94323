#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "api/service_endpoints.h"
#include "platform/web/web_engine_backend.h"
#include "platform/web/web_view.h"
#include "support/fake_service.h"
#include "support/json_shapes.h"
#include "support/test_tls.h"
#include "support/wait_until.h"
#include "support/web_engine_test_setup.h"

using web::MessageKind;
using web::ScriptMessage;
using web::WebView;

namespace {

class LoadDelegate : public web::WebViewNavigationDelegate {
public:
    void webViewDidFinishNavigation(const QUrl&) override { ++finished; }
    void webViewDidFailNavigation(const QString&) override { ++failed; }
    void webViewDidRequestNewWindow(const QUrl& url) override { windows.append(url); }
    int finished = 0;
    int failed = 0;
    QList<QUrl> windows;
};

ScriptedReply html(const QByteArray& body) {
    ScriptedReply reply;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = body;
    return reply;
}

class WebEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.start());
        // The main page posts an object, a text and a number, then embeds a
        // frame of another origin (localhost instead of 127.0.0.1) that tries
        // every road to the handler it can see.
        const QByteArray frameOrigin = "https://localhost:" + QByteArray::number(service.port());
        service.setReply("/", html(R"(<!doctype html><html><body><script>
            window.webkit.messageHandlers.h.postMessage({type: 'success', data: {validate: 'v1'}});
            window.webkit.messageHandlers.h.postMessage('close');
            window.webkit.messageHandlers.h.postMessage(12);
            window.addEventListener('message', function () {
              window.webkit.messageHandlers.h.postMessage({type: 'frameDone', hasSend: typeof window.sendMessageToNative});
            });
            </script><iframe src=")" + frameOrigin + R"(/frame"></iframe></body></html>)"));
        service.setReply("/frame", html(R"(<!doctype html><html><body><script>
            try { window.webkit.messageHandlers.h.postMessage({type: 'success', from: 'frame-own'}); } catch (e) {}
            try { parent.webkit.messageHandlers.h.postMessage({type: 'success', from: 'frame-parent'}); } catch (e) {}
            try { window.sendMessageToNative({type: 'success', from: 'frame-send'}); } catch (e) {}
            parent.postMessage('done', '*');
            </script></body></html>)"));
    }

    FakeService service;
};

}  // namespace

TEST_F(WebEngineTest, MainFrameMessagesArriveAndFramesAreNotHeard) {
    WebView view(ui::Rect(0, 0, 400, 300));
    view.setExtraCaCertificates({TestTls::shared().caCertificate()});
    view.setTrustedOrigins({QUrl(service.baseUrl())});
    view.addUserScript("window.sendMessageToNative = function (m) { window.webkit.messageHandlers.h.postMessage(m); };");
    QList<ScriptMessage> got;
    view.addScriptMessageHandler("h", [&](const ScriptMessage& m) { got.append(m); });
    LoadDelegate delegate;
    view.setNavigationDelegate(&delegate);
    view.show();
    view.load(QUrl(service.baseUrl() + "/"), 30000);

    ASSERT_TRUE(waitUntil([&] { return got.size() >= 4; }, 60000)) << got.size();
    runEventLoopFor(300);
    ASSERT_EQ(got.size(), 4);
    EXPECT_EQ(got[0].kind, MessageKind::object);
    EXPECT_EQ(got[0].body["data"]["validate"], "v1");
    EXPECT_EQ(got[1].kind, MessageKind::text);
    EXPECT_EQ(got[1].body, "close");
    EXPECT_EQ(got[2].kind, MessageKind::other);
    EXPECT_EQ(got[3].body["type"], "frameDone");
    EXPECT_EQ(got[3].body["hasSend"], "function");
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_FALSE(service.requestsTo("/frame").isEmpty());
}

TEST_F(WebEngineTest, UntrustedCertificateShowsNoPage) {
    WebView view(ui::Rect(0, 0, 400, 300));
    QList<ScriptMessage> got;
    view.addScriptMessageHandler("h", [&](const ScriptMessage& m) { got.append(m); });
    LoadDelegate delegate;
    view.setNavigationDelegate(&delegate);
    view.show();
    view.load(QUrl(service.baseUrl() + "/"), 30000);
    ASSERT_TRUE(waitUntil([&] { return delegate.failed + delegate.finished > 0; }, 60000));
    runEventLoopFor(200);
    EXPECT_TRUE(got.isEmpty());
    EXPECT_TRUE(service.requestsTo("/").isEmpty());
}

// The page opens windows on load (a script, and a script clicking a link),
// and offers a link with a target and a button that opens a window; a frame
// of another origin opens windows on load, on a timer, on a click and from
// its own link. Only the main frame's link and button, clicked by the user,
// reach the owner, and nothing of any of them loads.
TEST_F(WebEngineTest, OnlyTheMainFrameOpensWindowsAndOnlyOnAClick) {
    const QByteArray base = service.baseUrl().toUtf8();
    const QByteArray frameOrigin = "https://localhost:" + QByteArray::number(service.port());
    QByteArray windows = R"HTML(<!doctype html><html><body style="margin:0">
        <button style="position:absolute;left:0;top:0;width:120px;height:60px"
                onclick="window.open('BASE/opened/main-click')">open</button>
        <a href="BASE/opened/main-link" target="_blank"
           style="position:absolute;left:200px;top:0;width:120px;height:60px;display:block">link</a>
        <a id="scripted" href="BASE/opened/main-scripted-link" target="_blank">scripted</a>
        <iframe src="FRAME/window-frame"
                style="position:absolute;left:0;top:100px;width:200px;height:100px;border:0"></iframe>
        <script>window.open('BASE/opened/main-load'); document.getElementById('scripted').click();</script>
        </body></html>)HTML";
    QByteArray frame = R"HTML(<!doctype html><html>
        <body style="margin:0;width:200px;height:100px" onclick="window.open('BASE/opened/frame-click')">
        <a href="BASE/opened/frame-link" target="_blank"
           style="position:absolute;left:0;top:0;width:80px;height:40px;display:block">link</a><script>
        window.open('BASE/opened/frame-load');
        setTimeout(function () { window.open('BASE/opened/frame-timer'); }, 200);
        </script></body></html>)HTML";
    service.setReply("/windows", html(windows.replace("BASE", base).replace("FRAME", frameOrigin)));
    service.setReply("/window-frame", html(frame.replace("BASE", base)));
    WebView view(ui::Rect(0, 0, 400, 300));
    view.setExtraCaCertificates({TestTls::shared().caCertificate()});
    view.setTrustedOrigins({QUrl(service.baseUrl())});
    LoadDelegate delegate;
    view.setNavigationDelegate(&delegate);
    // The engine's own popup rule stops scripts that open windows without a
    // gesture; turned off here, the view's gate alone must refuse them.
    QWebEngineSettings* settings = qobject_cast<QWebEngineView*>(view.backend()->widget())->page()->settings();
    EXPECT_FALSE(settings->testAttribute(QWebEngineSettings::JavascriptCanOpenWindows));
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    view.show();
    view.load(QUrl(service.baseUrl() + "/windows"), 30000);
    ASSERT_TRUE(waitUntil([&] { return delegate.finished == 1 && !service.requestsTo("/window-frame").isEmpty(); }, 60000));
    QWidget* page = view.backend()->widget()->focusProxy();
    ASSERT_NE(page, nullptr);
    // With the main document focused, a script of its own (no click, no key)
    // opens a window and clicks a link.
    page->activateWindow();
    page->setFocus();
    bool focused = false;
    ASSERT_TRUE(waitUntil([&] {
        view.backend()->evaluateJavaScript("document.hasFocus()", [&](const QVariant& v) { focused = v.toBool(); });
        return focused;
    }, 10000));
    view.backend()->evaluateJavaScript(
        "window.open('" + QString::fromUtf8(base) + "/opened/main-script'); document.getElementById('scripted').click(); 1",
        nullptr);
    runEventLoopFor(800);
    EXPECT_TRUE(delegate.windows.isEmpty()) << "scripts on their own open nothing";

    // The first request of all is the user's click on a link.
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(260, 30));  // the main frame's link
    ASSERT_TRUE(waitUntil([&] { return !delegate.windows.isEmpty(); }, 10000));
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(20, 120));  // the frame's link
    runEventLoopFor(500);
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(150, 170));  // elsewhere in the frame
    runEventLoopFor(500);
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(60, 30));  // the main frame's button
    ASSERT_TRUE(waitUntil([&] { return delegate.windows.size() >= 2; }, 10000));
    runEventLoopFor(800);
    EXPECT_EQ(delegate.windows, (QList<QUrl>{QUrl(service.baseUrl() + "/opened/main-link"),
                                             QUrl(service.baseUrl() + "/opened/main-click")}));
    for (const char* path : {"/opened/main-link", "/opened/main-click", "/opened/main-load", "/opened/main-script",
                             "/opened/main-scripted-link", "/opened/frame-link", "/opened/frame-click",
                             "/opened/frame-load", "/opened/frame-timer"}) {
        EXPECT_TRUE(service.requestsTo(path).isEmpty()) << path << ": nothing loads in a new window";
    }
}

// Each load gets a new secret; a script that takes the main frame to
// about:blank leaves the bridge quiet both ways.
TEST_F(WebEngineTest, EachLoadHasItsSecretAndLeavingTheOriginQuietsTheBridge) {
    WebView view(ui::Rect(0, 0, 400, 300));
    view.setExtraCaCertificates({TestTls::shared().caCertificate()});
    view.setTrustedOrigins({QUrl(service.baseUrl())});
    QList<ScriptMessage> got;
    view.addScriptMessageHandler("h", [&](const ScriptMessage& m) { got.append(m); });
    auto* engine = static_cast<web::WebEngineBackend*>(view.backend());
    view.show();
    view.load(QUrl(service.baseUrl() + "/"), 30000);
    ASSERT_TRUE(waitUntil([&] { return got.size() >= 4; }, 60000));
    const QString first = engine->secret();
    view.load(QUrl(service.baseUrl() + "/"), 30000);
    EXPECT_NE(engine->secret(), first);
    ASSERT_TRUE(waitUntil([&] { return got.size() >= 8; }, 60000));

    bool ran = false;
    view.evaluateJavaScript("location.href = 'about:blank'; true", [&](const QVariant&) { ran = true; });
    ASSERT_TRUE(waitUntil([&] { return ran && !view.isBridgeOpen(); }, 10000)) << view.url().toString().toStdString();
    runEventLoopFor(300);
    // The blank page tries the handler; native scripts are not run in it.
    const qsizetype before = got.size();
    bool posted = false;
    engine->evaluateJavaScript("try { window.webkit.messageHandlers.h.postMessage('from blank'); } catch (e) {} true",
                               [&](const QVariant&) { posted = true; });
    ASSERT_TRUE(waitUntil([&] { return posted; }, 10000));
    QVariant value(42);
    view.evaluateJavaScript("document.title = 'reached'; 1", [&](const QVariant& result) { value = result; });
    runEventLoopFor(800);
    EXPECT_EQ(got.size(), before);
    EXPECT_FALSE(value.isValid());
    bool titled = true;
    engine->evaluateJavaScript("document.title === 'reached'", [&](const QVariant& result) { titled = result.toBool(); });
    ASSERT_TRUE(waitUntil([&] { return !titled; }, 5000));
}

// A page can post any text through the bridge (here by replacing
// JSON.stringify): a message nested deeper than the bound is dropped as one
// that is not JSON, and the messages after it still arrive.
TEST_F(WebEngineTest, MessagesNestedTooDeepAreDroppedAsTextsThatAreNotJson) {
    nlohmann::json payloads = nlohmann::json::array();
    QStringList expected;
    for (const JsonShape& shape : jsonShapes(2)) {
        payloads.push_back(R"({"kind":"object","value":{"name":")" + std::string(shape.name) + R"(","v":)" +
                           shape.value + "}}");
        if (shape.withinBound) expected.append(QString::fromUtf8(shape.name));
    }
    expected.append(QStringLiteral("done"));
    service.setReply("/shapes", html(R"(<!doctype html><html><body><script>
        var payloads = )" + QByteArray::fromStdString(payloads.dump()) + R"(;
        var real = JSON.stringify;
        var next = null;
        // Only the handler's own call takes the text; the channel's calls after it are real.
        JSON.stringify = function () {
          var text = next;
          next = null;
          return text !== null ? text : real.apply(JSON, arguments);
        };
        payloads.forEach(function (payload) { next = payload; window.webkit.messageHandlers.h.postMessage(0); });
        window.webkit.messageHandlers.h.postMessage({name: 'done'});
        </script></body></html>)"));
    WebView view(ui::Rect(0, 0, 400, 300));
    view.setExtraCaCertificates({TestTls::shared().caCertificate()});
    view.setTrustedOrigins({QUrl(service.baseUrl())});
    QStringList got;
    view.addScriptMessageHandler("h", [&](const ScriptMessage& m) {
        got.append(m.kind == MessageKind::object ? QString::fromStdString(m.body.value("name", std::string())) : "?");
    });
    view.show();
    view.load(QUrl(service.baseUrl() + "/shapes"), 30000);
    ASSERT_TRUE(waitUntil([&] { return got.contains(QStringLiteral("done")); }, 60000)) << got.join(',').toStdString();
    EXPECT_EQ(got, expected);
}

int main(int argc, char** argv) {
    prepareWebEngineForTests();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
