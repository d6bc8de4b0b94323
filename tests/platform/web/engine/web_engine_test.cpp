#include <gtest/gtest.h>

#include <QApplication>

#include "api/service_endpoints.h"
#include "platform/web/web_engine_backend.h"
#include "platform/web/web_view.h"
#include "support/fake_service.h"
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
    int finished = 0;
    int failed = 0;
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

int main(int argc, char** argv) {
    prepareWebEngineForTests();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
