/*
 * Tests the chat page's controller against a recording web backend instead of a real web view.
 * Scripts the controller runs on the page are kept as strings in backend->evaluated, and the tests
 * play the page's part through finishLoad, postText and navigate. A typed question goes from the
 * text view into a stored row and on to the page as a script; streamed answers come back as
 * further scripts carrying that row's id. The backend factory has to be installed before a
 * controller is created, and makePage() can be called again to open a new page on the same store.
 */
#include "ai_chat_fixture.h"

#include "ai/ai_web_view_controller.h"
#include "ai/chat_text.h"
#include "ai/report_view.h"
#include "platform/appkit/button.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/window.h"
#include "platform/web/recording_web_backend.h"

#include <QApplication>
#include <QDesktopServices>
#include <QTest>

namespace {

// Stands in for the system's browser. QDesktopServices calls its handler by slot name, so this has
// to be a QObject, and the slot has to match the "open" given in SetUp.
class Browser : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

class AIWebViewControllerTest : public AiChatTest {
protected:
    void SetUp() override {
        AiChatTest::SetUp();
        web::WebView::setBackendFactory([] { return std::make_unique<web::RecordingWebBackend>(); });
        // The schemes that should be refused are caught as well, so a link wrongly let through
        // shows up in browser.opened instead of starting a program.
        for (const char* scheme : {"http", "https", "file", "javascript", "data"}) {
            QDesktopServices::setUrlHandler(scheme, &browser, "open");
        }
        service.setReply(AIStreamingClient::path, ScriptedReply::streamed({StreamStep::holdPoint()}));
        makePage();
    }
    void TearDown() override {
        // The controller goes first, while the store it was given, the URL handlers and the
        // backend factory are still in place.
        delete vc.data();
        for (const char* scheme : {"http", "https", "file", "javascript", "data"}) QDesktopServices::unsetUrlHandler(scheme);
        web::WebView::setBackendFactory({});
        AiChatTest::TearDown();
    }
    // Deleting a null pointer does nothing, so the first call needs no special case. A later call
    // keeps the stored rows, as when the page is closed and opened again.
    void makePage() {
        delete vc.data();
        vc = new AIWebViewController(store.get());
        vc->logoutBlock = [this] { ++logouts; };
        vc->view()->setFrame(ui::Rect(0, 0, 320, 600));
        // Has to follow the creation of the controller, as last() would otherwise not give the
        // backend of the new page.
        backend = web::RecordingWebBackend::last();
    }
    QStringList scripts() const { return backend->evaluated; }
    // The page as it is once its first load has ended, with nothing run on it yet.
    void loadPage() {
        backend->finishLoad();
        backend->evaluated.clear();
    }
    // Keeps the order of the subviews, which the tests rely on when they index the result; views
    // of another type give null in the cast and are left out.
    QList<ReportView*> sheets() const {
        QList<ReportView*> found;
        for (ui::View* view : vc->view()->subviews()) {
            if (auto* sheet = qobject_cast<ReportView*>(view)) found.append(sheet);
        }
        return found;
    }
    void type(const QString& text) { vc->textView->setString(text); }

    // QPointer turns null when its object is destroyed, so makePage() and TearDown can delete
    // through it without tracking whether a page exists.
    QPointer<AIWebViewController> vc;
    QPointer<web::RecordingWebBackend> backend;
    Browser browser;
    int logouts = 0;
};

}  // namespace

TEST(EscapeForJSTest, EscapesForASingleQuotedString) {
    // A carriage return is dropped, while a line feed becomes backslash and n. U+2028 and U+2029
    // are escaped because JavaScript has treated them as line ends, which would break off a quoted
    // string. The last row shows why backslashes must be doubled before quotes get theirs: \' has
    // to become \\\', and in the other order the backslash added for the quote would be doubled
    // too.
    const struct {
        QString text;
        QString escaped;
    } cases[] = {
        {"plain 文字", "plain 文字"},
        {"a\\b'c\"d\ne\rf", "a\\\\b\\'c\\\"d\\ne" "f"},
        {QString("x") + QChar(0x2028) + "y" + QChar(0x2029), "x\\u2028y\\u2029"},
        {"tab\there", "tab\there"},
        {"');alert(1);//</script>", "\\');alert(1);//</script>"},
        {"\\'", "\\\\\\'"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeForJS(c.text), c.escaped) << c.text.toStdString();
}

TEST_F(AIWebViewControllerTest, LoadsTheOwnPageWithTheBridge) {
    ASSERT_TRUE(backend);
    EXPECT_EQ(backend->loads, QList<QUrl>{QUrl("qrc:/web/index.html")});
    ASSERT_EQ(backend->userScripts, QStringList{AIWebViewController::userScript});
    // Pins the script's length in bytes, so a change to its text that alters the length must
    // change this number as well.
    EXPECT_EQ(AIWebViewController::userScript.toUtf8().size(), 336);
    EXPECT_EQ(backend->handlerNames, (QStringList{"copyMessage", "openUrl", "reportMessage"}));
    backend->finishLoad();
    EXPECT_TRUE(scripts().isEmpty()) << "no history: no loadRecord";
}

TEST_F(AIWebViewControllerTest, SendsTheTypedQuestionAndShowsStoredHistoryAfterAReload) {
    loadPage();
    // Holds each character that needs escaping, and a "%2" that must reach the page as typed and
    // not be taken for a QString::arg placeholder.
    type("a\\b'c\"\nd%2");
    vc->sendMessage();
    ASSERT_EQ(rows().size(), 1u);
    // arg() fills the lowest-numbered placeholder, here %1 for the row id, and so leaves the
    // question's "%2" alone.
    EXPECT_EQ(scripts(), QStringList{QStringLiteral("sendMessage('a\\\\b\\'c\\\"\\nd%2', '%1')").arg(*rows()[0].id)});
    EXPECT_EQ(vc->textView->string(), "");
    EXPECT_FALSE(vc->placeholderLabel->isHidden());
    // The row keeps the text as typed; escaping is done for the script only.
    EXPECT_EQ(rows()[0].userMessage, "a\\b'c\"\nd%2");

    type("");
    vc->sendMessage();
    type("   ");
    vc->sendMessage();
    EXPECT_EQ(rows().size(), 2u) << "empty: nothing; spaces: sent";

    backend->evaluated.clear();
    // A second end of load stands for a reload: the stored rows go in with one loadRecord call,
    // and sendMessage is not run again for them.
    backend->finishLoad();
    ASSERT_EQ(scripts().size(), 1);
    EXPECT_TRUE(scripts()[0].startsWith("loadRecord([{")) << scripts()[0].toStdString();
    EXPECT_EQ(logouts, 0);
}

// Before its first load ends the page may have no functions yet, and the
// load's end puts the stored conversation in: a question asked meanwhile
// reaches the page after that conversation, once, and not inside it.
TEST_F(AIWebViewControllerTest, AQuestionAskedWhileThePageLoadsReachesItOnceAfterTheStoredConversation) {
    type("早");
    vc->sendMessage();
    loadPage();
    type("再问");
    vc->sendMessage();
    ASSERT_EQ(rows().size(), 2u);
    backend->evaluated.clear();
    // Asked while loading: held, not lost.
    makePage();
    type("晚");
    vc->sendMessage();
    // The row is stored at once although the page has not been told yet, so the history put in at
    // the end of the load has to leave this one out.
    ASSERT_EQ(rows().size(), 3u);
    EXPECT_TRUE(scripts().isEmpty()) << scripts().join(" | ").toStdString();
    backend->finishLoad();
    ASSERT_EQ(scripts().size(), 2) << scripts().join(" | ").toStdString();
    EXPECT_TRUE(scripts()[0].startsWith("loadRecord([{")) << scripts()[0].toStdString();
    EXPECT_TRUE(scripts()[0].contains("再问")) << scripts()[0].toStdString();
    EXPECT_FALSE(scripts()[0].contains("晚")) << "shown by its own call, not twice";
    EXPECT_EQ(scripts()[1], QStringLiteral("sendMessage('晚', '%1')").arg(*rows()[2].id));
}

// Being signed out has to be noticed before anything else happens: no row is written, no script
// runs, and the input is not emptied.
TEST_F(AIWebViewControllerTest, SignedOutSendKeepsTheTextAndSignsOut) {
    loginSession::clearSignedInUser();
    type("还在吗");
    vc->sendMessage();
    EXPECT_EQ(logouts, 1);
    EXPECT_EQ(vc->textView->string(), "还在吗");
    EXPECT_TRUE(scripts().isEmpty());
    EXPECT_TRUE(rows().empty());
}

TEST_F(AIWebViewControllerTest, PageMessagesActOnlyOnDecimalStringBodies) {
    const qint64 id = *store->insertChatMessage(0, 1, "q");
    store->updateChatResponse(id, "复制的答案");
    ui::Pasteboard::general().setString("before");
    // Neither a body that is not text nor digits after a space may touch the pasteboard, which
    // "before" would show.
    backend->postMessage("copyMessage", web::MessageKind::other, 12);
    backend->postText("copyMessage", " " + QString::number(id));
    EXPECT_EQ(ui::Pasteboard::general().string(), "before");
    backend->postText("copyMessage", QString::number(id));
    EXPECT_EQ(ui::Pasteboard::general().string(), "复制的答案");

    backend->postMessage("reportMessage", web::MessageKind::other, 12);
    backend->postText("reportMessage", " 12");
    backend->postText("reportMessage", "");
    EXPECT_TRUE(sheets().isEmpty());
    backend->postText("reportMessage", "12");
    // A leading plus sign still counts as a decimal number, so both messages open a sheet for 12.
    // The second sheet is added beside the first and does not replace it.
    backend->postText("reportMessage", "+12");
    ASSERT_EQ(sheets().size(), 2);
    EXPECT_EQ(sheets()[0]->reportDbId, 12);
    EXPECT_EQ(sheets()[1]->reportDbId, 12);

    backend->postText("openUrl", "https://example.com/doc?a=1");
    backend->postText("openUrl", "http://example.com");
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,x", "not a url"}) {
        backend->postText("openUrl", refused);
    }
    // Compares the whole list, so each accepted link must be opened exactly once and in the order
    // it was posted.
    EXPECT_EQ(browser.opened, (QList<QUrl>{QUrl("https://example.com/doc?a=1"), QUrl("http://example.com")}));
}

TEST_F(AIWebViewControllerTest, OtherPagesNeitherLoadNorReachTheBridge) {
    EXPECT_FALSE(backend->navigate(QUrl("https://evil.example/")));
    EXPECT_FALSE(backend->navigate(QUrl("https://evil.example/frame"), false)) << "no frames";
    EXPECT_FALSE(backend->navigate(QUrl("qrc:/web/other.html")));
    EXPECT_EQ(backend->currentUrl, QUrl("qrc:/web/index.html"));
    // Were the page elsewhere anyway, its messages would not count.
    backend->currentUrl = QUrl("https://evil.example/");
    // The link itself is one that the proper page may open, so only the sender's address can be
    // the reason for refusing it. The next message shows that another page under qrc: is refused
    // too.
    backend->postText("openUrl", "https://example.com");
    backend->currentUrl = QUrl("qrc:/web/other.html");
    backend->postText("openUrl", "https://example.com");
    EXPECT_TRUE(browser.opened.isEmpty());
}

TEST_F(AIWebViewControllerTest, ClearEmptiesPageAndTable) {
    loadPage();
    type("q");
    vc->sendMessage();
    // Any value other than 0 would do; it makes the reset by clearHistory() visible.
    vc->viewModel->sessionId = 5;
    backend->evaluated.clear();
    vc->clearHistory();
    EXPECT_EQ(scripts(), QStringList{"clearHistory()"});
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(vc->viewModel->sessionId, 0);
}

TEST_F(AIWebViewControllerTest, StreamedTextEndsAndErrorsReachThePage) {
    service.setReply(AIStreamingClient::path,
                     ScriptedReply::streamed({StreamStep::chunk("error:慢一点\n"), StreamStep::chunk("data:It's\ndata:ok", 10)}));
    loadPage();
    type("q");
    vc->sendMessage();
    const qint64 id = rows().at(0).id.value();
    const QString end = QStringLiteral("handleReceiveComplete({ id: '%1' })").arg(id);
    ASSERT_TRUE(waitUntil([&] { return scripts().contains(end); }));
    const QStringList got = scripts();
    EXPECT_EQ(got.first(), QStringLiteral("sendMessage('q', '%1')").arg(id));
    // The error script carries only the row id. The error's text goes to the alert checked at the
    // end, and the answer goes on after it.
    EXPECT_EQ(got[1], QStringLiteral("handleReceiveError('%1')").arg(id));
    EXPECT_EQ(got.last(), end);
    QString text;
    const QString turn = QStringLiteral("', '%1')").arg(id);
    for (const QString& script : got) {
        // The answer may be spread over any number of receiveMessage calls, so their texts are
        // joined before comparing.
        if (!script.startsWith("receiveMessage('")) continue;
        EXPECT_TRUE(script.endsWith(turn)) << script.toStdString();
        // 16 is the length of "receiveMessage('"; chopped() takes off the closing quote and the
        // id, leaving the escaped text.
        text += script.mid(16).chopped(turn.size());
    }
    // The line feed before the second "data:" belongs to the first piece; the quote and the line
    // feed arrive in escaped form.
    EXPECT_EQ(text, "It\\'s\\nok");
    EXPECT_EQ(alerts, QStringList{"慢一点|"});
}

TEST_F(AIWebViewControllerTest, AClickOnTheBarOrItsPlaceholderFocusesTheInput) {
    ui::Window window(ui::Rect(100, 100, 320, 600), ui::StyleMask::titled);
    // The window lives on the stack and must not be released by being closed.
    window.setReleasedWhenClosed(false);
    window.contentView()->addSubview(vc->view());
    vc->view()->setFrame(ui::Rect(0, 0, 320, 600));
    window.orderFront();
    // Qt reports a focus widget only while the application has an active window, so the focus
    // checks below depend on both waits.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.widget()));
    window.widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));
    QWidget* top = window.widget();
    // A widget is not its own ancestor, so this holds when the focus is on a widget inside the
    // text view.
    auto inputFocused = [&] { return QApplication::focusWidget() && vc->textView->isAncestorOf(QApplication::focusWidget()); };
    // The placeholder lies over the text; the bar's rounded end is beside it.
    const QList<QPoint> spots = {
        vc->placeholderLabel->mapTo(top, vc->placeholderLabel->rect().center()),
        vc->inputBar->mapTo(top, QPoint(4, vc->inputBar->height() / 2)),
    };
    for (const QPoint& spot : spots) {
        // Takes the focus away before each click; otherwise the second spot would pass on the
        // focus left by the first.
        vc->sendButton->setFocus();
        ASSERT_FALSE(inputFocused());
        // Sent to the window and not to a chosen widget, so Qt finds the widget under the point
        // itself, as with a real click.
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, spot);
        EXPECT_TRUE(waitUntil(inputFocused)) << spot.x() << "," << spot.y();
    }
    // Over an open report sheet a click beside the card changes nothing.
    backend->postText("reportMessage", "12");
    ASSERT_EQ(sheets().size(), 1);
    ReportView* sheet = sheets().first();
    sheet->textView->becomeFirstResponder();
    auto sheetFocused = [&] { return QApplication::focusWidget() && sheet->textView->isAncestorOf(QApplication::focusWidget()); };
    ASSERT_TRUE(waitUntil(sheetFocused));
    // The sheet must cover the whole view before the click, or the point could still hit what lies
    // below it.
    ASSERT_TRUE(waitUntil([&] { return sheet->geometry() == vc->view()->rect(); }));
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, vc->view()->mapTo(top, QPoint(160, 6)));
    // There is no event to wait for when nothing should change, so a wrong change of focus is
    // simply given time to happen.
    QTest::qWait(50);
    EXPECT_TRUE(sheetFocused());
    EXPECT_FALSE(inputFocused());
    // The view belongs to the controller, which TearDown deletes after the window is gone, so it
    // is taken out of the window first.
    vc->view()->removeFromSuperview();
}

#include "ai_web_view_controller_test.moc"
