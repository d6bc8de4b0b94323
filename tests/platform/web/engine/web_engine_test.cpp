#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <memory>

#include "api/service_endpoints.h"
#include "platform/web/web_engine_backend.h"
#include "platform/web/web_view.h"
#include "support/fake_service.h"
#include "support/json_shapes.h"
#include "support/test_tls.h"
#include "support/wait_until.h"
#include "support/temporary_home.h"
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

// The window page: along the top, the main frame's button that opens a
// window, its link with a target, and two buttons that open a blank window
// and then lead it to an address; below, a frame of another origin with four
// regions: a click handler that opens a window, a link with a target, a click
// handler that opens a window and then gives the focus back to the top
// document, and one that opens a blank window and leads it to an address.
// On load the page opens a window and clicks a link by script; the frame
// opens windows on load and on a timer.
namespace {

struct WindowClick {
    QPoint at;
    const char* what;
    // The address (a path on the service) that reaches the owner, or none.
    const char* opens;
};

const WindowClick kMainOpen{{50, 30}, "the main frame's button", "/opened/main-click"};
const WindowClick kMainLink{{150, 30}, "the main frame's link", "/opened/main-link"};
const WindowClick kMainBlank{{250, 30}, "the main frame's blank window led on", "/opened/main-blank-led"};
const WindowClick kMainNoArguments{{350, 30}, "the main frame's window.open() led on", "/opened/main-noargs-led"};
const WindowClick kFrameClick{{50, 150}, "the frame's click handler", nullptr};
const WindowClick kFrameLink{{150, 150}, "the frame's link", nullptr};
const WindowClick kFrameRefocus{{250, 150}, "the frame's handler that refocuses the top document", nullptr};
const WindowClick kFrameBlank{{350, 150}, "the frame's blank window led on", nullptr};

const char* const kAllOpenedPaths[] = {
    "/opened/main-click",     "/opened/main-link",      "/opened/main-blank-led", "/opened/main-noargs-led",
    "/opened/main-load",      "/opened/main-script",    "/opened/main-scripted-link",
    "/opened/frame-click",    "/opened/frame-link",     "/opened/frame-refocus",  "/opened/frame-blank-led",
    "/opened/frame-load",     "/opened/frame-timer"};

class WindowEngineTest : public WebEngineTest {
protected:
    void SetUp() override {
        WebEngineTest::SetUp();
        const QByteArray base = service.baseUrl().toUtf8();
        const QByteArray frameOrigin = "https://localhost:" + QByteArray::number(service.port());
        QByteArray windows = R"HTML(<!doctype html><html><body style="margin:0">
            <button style="position:absolute;left:0;top:0;width:100px;height:60px"
                    onclick="window.open('BASE/opened/main-click')">open</button>
            <a href="BASE/opened/main-link" target="_blank"
               style="position:absolute;left:100px;top:0;width:100px;height:60px;display:block">link</a>
            <button style="position:absolute;left:200px;top:0;width:100px;height:60px"
                    onclick="var w = window.open('', '_blank'); w.location = 'BASE/opened/main-blank-led'">blank</button>
            <button style="position:absolute;left:300px;top:0;width:100px;height:60px"
                    onclick="var w = window.open(); w.location = 'BASE/opened/main-noargs-led'">none</button>
            <a id="scripted" href="BASE/opened/main-scripted-link" target="_blank">scripted</a>
            <iframe src="FRAME/window-frame"
                    style="position:absolute;left:0;top:100px;width:400px;height:100px;border:0"></iframe>
            <script>window.open('BASE/opened/main-load'); document.getElementById('scripted').click();</script>
            </body></html>)HTML";
        QByteArray frame = R"HTML(<!doctype html><html><body style="margin:0;width:400px;height:100px">
            <div style="position:absolute;left:0;top:0;width:100px;height:100px"
                 onclick="window.open('BASE/opened/frame-click')">click</div>
            <a href="BASE/opened/frame-link" target="_blank"
               style="position:absolute;left:100px;top:0;width:100px;height:100px;display:block">link</a>
            <div style="position:absolute;left:200px;top:0;width:100px;height:100px"
                 onclick="window.open('BASE/opened/frame-refocus'); window.top.focus()">refocus</div>
            <div style="position:absolute;left:300px;top:0;width:100px;height:100px"
                 onclick="var w = window.open('', '_blank'); w.location = 'BASE/opened/frame-blank-led'">blank</div>
            <script>
            window.open('BASE/opened/frame-load');
            setTimeout(function () { window.open('BASE/opened/frame-timer'); }, 200);
            </script></body></html>)HTML";
        service.setReply("/windows", html(windows.replace("BASE", base).replace("FRAME", frameOrigin)));
        service.setReply("/window-frame", html(frame.replace("BASE", base)));
    }

    // Loads the window page in `view` and gives its main document the focus.
    void loadWindowPage(WebView& view, LoadDelegate& delegate) {
        view.setExtraCaCertificates({TestTls::shared().caCertificate()});
        view.setTrustedOrigins({QUrl(service.baseUrl())});
        view.setNavigationDelegate(&delegate);
        view.show();
        view.load(QUrl(service.baseUrl() + "/windows"), 30000);
        ASSERT_TRUE(waitUntil([&] { return delegate.finished == 1 && !service.requestsTo("/window-frame").isEmpty(); },
                              60000));
        page = view.backend()->widget()->focusProxy();
        ASSERT_NE(page, nullptr);
        page->activateWindow();
        page->setFocus();
        // Each poll asks again, so answers to earlier polls may still come
        // after the wait has ended and this frame is gone: they write into
        // state they share, not into this frame.
        auto focused = std::make_shared<bool>(false);
        ASSERT_TRUE(waitUntil([&] {
            view.backend()->evaluateJavaScript("document.hasFocus()",
                                               [focused](const QVariant& v) { *focused = v.toBool(); });
            return *focused;
        }, 10000));
    }

    // Clicks each in turn, as the user would; a click that opens waits for
    // its window to reach the owner.
    void clickInTurn(LoadDelegate& delegate, std::initializer_list<WindowClick> clicks) {
        for (const WindowClick& click : clicks) {
            const qsizetype before = delegate.windows.size();
            QTest::mouseClick(page, Qt::LeftButton, {}, click.at);
            if (click.opens) {
                EXPECT_TRUE(waitUntil([&] { return delegate.windows.size() > before; }, 10000)) << click.what;
            } else {
                runEventLoopFor(500);
            }
        }
        runEventLoopFor(800);
        QStringList expected, opened;
        for (const WindowClick& click : clicks) {
            if (click.opens) expected.append(service.baseUrl() + click.opens);
        }
        for (const QUrl& url : delegate.windows) opened.append(url.toString());
        EXPECT_EQ(opened.join(' ').toStdString(), expected.join(' ').toStdString());
        for (const char* path : kAllOpenedPaths) {
            EXPECT_TRUE(service.requestsTo(path).isEmpty()) << path << ": nothing loads in a new window";
        }
    }

    QWidget* page = nullptr;
};

}  // namespace

// Scripts on their own open nothing, and a frame of another origin opens
// nothing whatever it does, even when it moves the focus back to the top
// document before the engine announces its window; the main frame's link and
// button, clicked by the user, reach the owner.
TEST_F(WindowEngineTest, OnlyTheMainFrameOpensWindowsAndOnlyOnAClick) {
    WebView view(ui::Rect(0, 0, 400, 300));
    LoadDelegate delegate;
    // The engine's own popup rule stops scripts that open windows without a
    // gesture; turned off here, the view's gate alone must refuse them.
    QWebEngineSettings* settings = qobject_cast<QWebEngineView*>(view.backend()->widget())->page()->settings();
    EXPECT_FALSE(settings->testAttribute(QWebEngineSettings::JavascriptCanOpenWindows));
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    loadWindowPage(view, delegate);
    if (HasFatalFailure()) return;
    // With the main document focused, a script of its own (no click, no key)
    // opens a window and clicks a link.
    view.backend()->evaluateJavaScript("window.open('" + service.baseUrl() +
                                           "/opened/main-script'); document.getElementById('scripted').click(); 1",
                                       nullptr);
    runEventLoopFor(800);
    EXPECT_TRUE(delegate.windows.isEmpty()) << "scripts on their own open nothing";

    // The first request of all is the user's click on a link.
    clickInTurn(delegate, {kMainLink, kFrameLink, kFrameClick, kFrameRefocus, kMainOpen, kFrameRefocus});
}

// A window opened without an address (window.open('', '_blank') or
// window.open()) on the user's click and then led to one reaches the owner
// with that address; a frame's such window does not.
TEST_F(WindowEngineTest, ABlankWindowOpensTheAddressItIsLedTo) {
    WebView view(ui::Rect(0, 0, 400, 300));
    LoadDelegate delegate;
    loadWindowPage(view, delegate);
    if (HasFatalFailure()) return;
    clickInTurn(delegate, {kMainBlank, kFrameBlank, kMainNoArguments});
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
    const TemporaryHome home;
    prepareWebEngineForTests();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
