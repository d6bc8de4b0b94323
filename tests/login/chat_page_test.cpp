/*
 * Drives the customer chat page over a recording web backend, with the test playing the web page's
 * part: finishing loads, posting script messages, navigating and asking for new windows. Results
 * are read from the window's visibility, the page's callback, captured standard output, addresses
 * handed to the browser and recorded alerts. The fixture finishes the first load before a test
 * body starts, so bodies begin with a loaded chat and one recorded load.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFile>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

#include "login/chat_wk_page.h"
#include "support/alert_recorder.h"
#include "sign_in_fixture.h"

namespace {

// The chat page in its own window as the home window opens it, over the
// recording web backend: the test plays the page's messages.
class ChatPageTest : public SignInFixture {
protected:
    void SetUp() override {
        SignInFixture::SetUp();
        chatWindow = new ui::Window(ui::Rect(0, 0, 700, 600), ui::StyleMask::titled | ui::StyleMask::closable);
        page = new ChatWKPage;
        chatWindow->setContentViewController(page);
        chatWindow->makeKeyAndOrderFront();
        backend()->finishLoad();
    }
    void TearDown() override {
        // The QPointer reads null once something else has deleted the window, so it is not deleted
        // twice.
        if (chatWindow) delete chatWindow.data();
        SignInFixture::TearDown();
    }
    web::RecordingWebBackend* backend() const {
        return static_cast<web::RecordingWebBackend*>(page->webView()->backend());
    }
    // What the work printed on standard output.
    static QByteArray printedDuring(const std::function<void()>& work) {
        QTemporaryFile file;
        file.open();
        // Text already buffered must go to the real output first, or it would be counted as the
        // work's.
        std::fflush(stdout);
        const int saved = ::dup(STDOUT_FILENO);
        ::dup2(file.handle(), STDOUT_FILENO);
        work();
        // The work's buffered text has to reach the file before the descriptor is put back.
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        // Opened anew to read from the start: the duplicated descriptor shares its offset with the
        // file's own handle, and the writes moved it to the end.
        QFile read(file.fileName());
        read.open(QIODevice::ReadOnly);
        return read.readAll();
    }

    QPointer<ui::Window> chatWindow;
    QPointer<ChatWKPage> page;
};

TEST_F(ChatPageTest, LoadsTheChatAddressOfTheSettings) {
    ASSERT_EQ(backend()->loads.size(), 1);
    EXPECT_EQ(backend()->loads[0],
              QUrl("https://" + ServiceEndpoints::shared().customerChatHost + "/code/client/" +
                   ServiceEndpoints::shared().customerChatId + "/1"));
    EXPECT_EQ(chatWindow->contentViewController(), page.data());
    // The load finished in SetUp printed before any capture began, so it is finished again here.
    const QByteArray printed = printedDuring([&] { backend()->finishLoad(); });
    EXPECT_TRUE(printed.contains(("✅ 页面加载完成: " + backend()->loads[0].toString()).toUtf8())) << printed.constData();
}

TEST_F(ChatPageTest, SuccessClosesTheWindowWithOrWithoutAClosure) {
    for (bool withClosure : {false, true}) {
        SCOPED_TRACE(withClosure);
        // The first pass closes the window from SetUp, so the second needs a new window and page;
        // backend() looks through the page pointer and then reaches the new page's backend.
        if (withClosure) {
            chatWindow = new ui::Window(ui::Rect(0, 0, 700, 600), ui::StyleMask::titled | ui::StyleMask::closable);
            page = new ChatWKPage;
            chatWindow->setContentViewController(page);
            chatWindow->makeKeyAndOrderFront();
        }
        QString received;
        if (withClosure) page->onValidateReceived = [&received](const QString& v) { received = v; };
        // The token has to be a string under data, beside a type of success; the next test breaks
        // this shape piece by piece.
        backend()->postObject("captchaHandler", {{"type", "success"}, {"data", {{"validate", "chat-validate-secret"}}}});
        EXPECT_FALSE(chatWindow->isVisible());
        EXPECT_EQ(received, withClosure ? "chat-validate-secret" : "");
    }
}

TEST_F(ChatPageTest, OtherBodiesPrintAMaskedWarningAndTheWindowStays) {
    // Each body misses the accepted shape in its own way: the token outside data, a type other
    // than success, a number as the token, and nothing at all.
    const QList<nlohmann::json> bodies = {
        {{"type", "success"}, {"validate", "top-level-secret"}},
        {{"type", "fail"}, {"data", {{"validate", "x"}}}},
        {{"type", "success"}, {"data", {{"validate", 5}}}},
        nlohmann::json::object(),
    };
    for (const nlohmann::json& body : bodies) {
        SCOPED_TRACE(body.dump());
        const QByteArray printed = printedDuring([&] { backend()->postObject("captchaHandler", body); });
        EXPECT_TRUE(printed.contains("解析失败，数据格式不符合预期")) << printed.constData();
        EXPECT_FALSE(printed.contains("top-level-secret"));
        EXPECT_TRUE(chatWindow->isVisible());
    }
    const QByteArray text = printedDuring([&] { backend()->postText("captchaHandler", "success"); });
    EXPECT_TRUE(text.contains("解析失败"));
    EXPECT_TRUE(chatWindow->isVisible());
}

TEST_F(ChatPageTest, OtherHandlersAndOtherOriginsAreIgnored) {
    const QByteArray printed = printedDuring([&] {
        // This body closes the window when it comes through captchaHandler, so only the handler's
        // name can be what keeps it open.
        backend()->postObject("otherHandler", {{"type", "success"}, {"data", {{"validate", "v"}}}});
    });
    EXPECT_FALSE(printed.contains("解析失败"));
    EXPECT_TRUE(chatWindow->isVisible());
    // The main frame does not leave the chat origin; were it elsewhere, its
    // messages would not count.
    EXPECT_FALSE(backend()->navigate(QUrl("https://elsewhere.example/"), true));
    // The address is set directly because the navigation was just refused; the message is
    // otherwise one that closes the window.
    backend()->currentUrl = QUrl("https://elsewhere.example/");
    backend()->postObject("captchaHandler", {{"type", "success"}, {"data", {{"validate", "v"}}}});
    EXPECT_TRUE(chatWindow->isVisible());
}

// Catches the addresses handed to the default browser.
class BrowserCatcher : public QObject {
    Q_OBJECT
public:
    BrowserCatcher() {
        // Qt calls the slot by its name and keeps the handler for the whole process, so the
        // destructor has to take both schemes back.
        QDesktopServices::setUrlHandler("https", this, "open");
        QDesktopServices::setUrlHandler("http", this, "open");
    }
    ~BrowserCatcher() override {
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
    }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

TEST_F(ChatPageTest, NewWindowLinksGoToTheBrowserOnlyForWebPages) {
    BrowserCatcher browser;
    for (const char* address : {"https://help.example/faq", "http://help.example/a", "file:///etc/passwd",
                                "javascript:alert(1)", "tolkaro://open"}) {
        backend()->requestNewWindow(QUrl(address));
    }
    // Comparing whole lists also checks that each web address was handed over once and in order.
    EXPECT_EQ(browser.opened, (QList<QUrl>{QUrl("https://help.example/faq"), QUrl("http://help.example/a")}));
    EXPECT_EQ(backend()->currentUrl, backend()->loads[0]);  // the chat stays
}

// With no browser on the system (the offscreen platform has none), the
// link's address is shown to copy, over the chat, which stays.
TEST_F(ChatPageTest, WithNoBrowserANewWindowLinkShowsItsAddress) {
    AlertRecorder alerts(1);
    backend()->requestNewWindow(QUrl("https://help.example/faq"));
    ASSERT_TRUE(waitUntil([&] { return !alerts.shown.isEmpty(); }));
    EXPECT_TRUE(alerts.shown[0].startsWith("无法打开网页|")) << alerts.shown[0].toStdString();
    EXPECT_TRUE(alerts.shown[0].endsWith("\nhttps://help.example/faq")) << alerts.shown[0].toStdString();
    EXPECT_TRUE(chatWindow->isVisible());
}

}  // namespace

#include "chat_page_test.moc"
