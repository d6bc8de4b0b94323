#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFile>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

#include "login/chat_wk_page.h"
#include "sign_in_fixture.h"

namespace {

ScriptedReply htmlPage(const QByteArray& body) {
    ScriptedReply reply;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = body;
    return reply;
}

// The chat page with the real engine over TLS: it first posts a body with
// "validate" at the top level and a message to a handler it does not have,
// then a frame of another origin posts a success, and once the frame has
// spoken the page posts its own success.
class ChatEngineTest : public SignInFixture {
protected:
    void SetUp() override {
        SignInFixture::SetUp();
        web::WebView::setBackendFactory({});  // the real engine
        const QByteArray frame = "https://localhost:" + QByteArray::number(service.port()) + "/chat-frame";
        service.setReply("/code/client/" + ServiceEndpoints::shared().customerChatId + "/1",
                         htmlPage(R"(<!doctype html><html><body><p>chat</p><script>
            function post(m) {
              if (window.sendMessageToNative) { window.sendMessageToNative(m); return; }
              window.webkit.messageHandlers.captchaHandler.postMessage(m);
            }
            post({type: 'success', validate: 'top-level-chat-secret'});
            window.open('https://help.example/faq', '_blank');
            window.open('file:///etc/passwd', '_blank');
            try { window.webkit.messageHandlers.otherHandler.postMessage({type: 'success', data: {validate: 'x'}}); } catch (e) {}
            window.addEventListener('message', function () {
              post({type: 'success', data: {validate: 'page-chat-validate'}});
            });
            </script><iframe src=")" + frame + R"("></iframe></body></html>)"));
        service.setReply("/chat-frame", htmlPage(R"(<!doctype html><html><body><script>
            try { window.webkit.messageHandlers.captchaHandler.postMessage({type: 'success', data: {validate: 'frame'}}); } catch (e) {}
            try { parent.webkit.messageHandlers.captchaHandler.postMessage({type: 'success', data: {validate: 'frame'}}); } catch (e) {}
            try { window.sendMessageToNative({type: 'success', data: {validate: 'frame'}}); } catch (e) {}
            parent.postMessage('done', '*');
            </script></body></html>)"));
    }
};

// Catches the addresses handed to the default browser.
class ChatBrowserCatcher : public QObject {
    Q_OBJECT
public:
    ChatBrowserCatcher() {
        QDesktopServices::setUrlHandler("https", this, "open");
        QDesktopServices::setUrlHandler("file", this, "open");
    }
    ~ChatBrowserCatcher() override {
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("file");
    }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

}  // namespace

TEST_F(ChatEngineTest, PageSuccessClosesTheWindowAndOtherMessagesDoNot) {
    // The page opens windows as it loads, with no click of the user: nothing
    // reaches the browser (a click's window is tried in the web view tests).
    ChatBrowserCatcher browser;
    QTemporaryFile file;
    file.open();
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(file.handle(), STDOUT_FILENO);

    QPointer<ui::Window> window = new ui::Window(ui::Rect(0, 0, 700, 600), ui::StyleMask::titled | ui::StyleMask::closable);
    auto* page = new ChatWKPage;
    QStringList received;
    page->onValidateReceived = [&received](const QString& validate) { received << validate; };
    window->setContentViewController(page);
    window->setContentSize({700, 600});
    window->makeKeyAndOrderFront();
    const bool closed = waitUntil([&] { return !window || !window->isVisible(); }, 60000);

    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    QFile read(file.fileName());
    read.open(QIODevice::ReadOnly);
    const QByteArray printed = read.readAll();

    ASSERT_TRUE(closed) << printed.constData();
    EXPECT_EQ(received, QStringList{"page-chat-validate"});
    EXPECT_EQ(printed.count("解析失败，数据格式不符合预期"), 1) << printed.constData();
    EXPECT_FALSE(printed.contains("top-level-chat-secret"));
    runEventLoopFor(500);
    EXPECT_TRUE(browser.opened.isEmpty()) << browser.opened.first().toString().toStdString();
    if (window) delete window.data();
}

#include "chat_engine_test.moc"
