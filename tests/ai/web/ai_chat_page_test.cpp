#include "ai/ai_chat_fixture.h"

#include "ai/ai_web_view_controller.h"
#include "ai/report_view.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/window.h"
#include "support/alert_recorder.h"
#include "support/temporary_home.h"
#include "support/web_engine_test_setup.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QWebEnginePage>

#include <memory>
#include <optional>

namespace {

class Browser : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

ScriptedReply html(const QByteArray& body) {
    ScriptedReply reply;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = body;
    return reply;
}

// The real chat page in Chromium against the TLS fake and a real SQLite file.
class AIChatPageTest : public AiChatTest {
protected:
    void SetUp() override {
        AiChatTest::SetUp();
        for (const char* scheme : {"http", "https", "file"}) QDesktopServices::setUrlHandler(scheme, &browser, "open");
        vc = new AIWebViewController(store.get());
        vc->logoutBlock = [this] { ++logouts; };
        window = std::make_unique<ui::Window>(ui::Rect(0, 0, 320, 600), ui::StyleMask::titled);
        window->setContentViewController(vc);
        window->makeKeyAndOrderFront();
        page = vc->webView->findChild<QWebEnginePage*>();
        ASSERT_NE(page, nullptr);
        // The page's functions exist before its load has ended, and the end
        // puts the stored conversation in (loadRecord). Most tests start on
        // a page that has it; AIChatPageWhileLoadingTest asks at once.
        if (waitsForLoad) {
            ASSERT_TRUE(waitUntil([&] { return js("typeof window.sendMessage === 'function' && !!window.Android").toBool(); }, 60000));
            ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }, 60000));
        }
    }
    void TearDown() override {
        window.reset();
        for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(scheme);
        AiChatTest::TearDown();
    }
    // Runs a script in the page and waits for its value. The engine may
    // answer after the wait gave up (or when the page goes): the answer
    // lands in a place of its own, never in a frame of a later call.
    QVariant js(const QString& script) {
        auto answer = std::make_shared<std::optional<QVariant>>();
        vc->webView->evaluateJavaScript(script, [answer](const QVariant& result) { *answer = result; });
        waitUntil([&] { return answer->has_value(); }, 10000);
        return answer->value_or(QVariant());
    }
    QString pageText() { return js("document.getElementById('conversation').innerText").toString(); }
    int rowCount() { return js("document.querySelectorAll('.row').length").toInt(); }
    void send(const QString& text) {
        vc->textView->setString(text);
        vc->sendMessage();
    }

    // Two questions in flight: each answer shows under its own question, and
    // its copy and report buttons act on that answer, whichever ends first.
    // `questionsShown`: the answers begin once the page shows both questions.
    void askTwoQuestions(bool questionsShown = false);

    bool waitsForLoad = true;
    QPointer<AIWebViewController> vc;
    QPointer<QWebEnginePage> page;
    std::unique_ptr<ui::Window> window;
    Browser browser;
    int logouts = 0;
};

// A user may ask as soon as the panel shows, before the page's load has
// ended and the stored conversation is put in.
class AIChatPageWhileLoadingTest : public AIChatPageTest {
protected:
    AIChatPageWhileLoadingTest() { waitsForLoad = false; }
};

}  // namespace

TEST_F(AIChatPageTest, AQuestionStreamsIntoThePageAndItsRow) {
    service.setReply(AIStreamingClient::path,
                     ScriptedReply::streamed({StreamStep::chunk("session_id:7\n"), StreamStep::chunk("data:你好，"),
                                              StreamStep::chunk("data:<b>x</b> '\\data:"), StreamStep::holdPoint(),
                                              StreamStep::chunk("见 https://example.com/a", 10)}));
    send("问题</script><img src=x onerror=alert(1)>");
    ASSERT_TRUE(waitUntil([&] { return pageText().contains("问题</script><img src=x onerror=alert(1)>"); }, 10000));
    EXPECT_EQ(js("document.querySelectorAll('img').length").toInt(), 0) << "text, not markup";

    // The first pieces show while the rest is held back.
    ASSERT_TRUE(waitUntil([&] { return service.streamsAtHoldPoint() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return pageText().contains("你好，<b>x</b> '\\"); }, 10000)) << pageText().toStdString();
    EXPECT_EQ(js("document.querySelectorAll('b').length").toInt(), 0);
    service.releaseStreams();
    ASSERT_TRUE(waitUntil([&] { return js("!!document.querySelector('.answer[data-id]')").toBool(); }, 10000));
    EXPECT_TRUE(pageText().contains("你好，<b>x</b> '\\见 https://example.com/a")) << pageText().toStdString();

    const AIChatMessageRecord row = rows().at(0);
    EXPECT_TRUE(row.isFinished);
    EXPECT_EQ(row.sessionId, 7);
    EXPECT_EQ(row.responseText, "你好，<b>x</b> '\\见 https://example.com/a");
    EXPECT_EQ(js("document.querySelector('.answer').dataset.id").toString(), QString::number(*row.id));

    // The page shows both bubbles: the question's green and the answer's grey.
    runEventLoopFor(300);
    const QImage image = window->contentView()->grab().toImage();
    if (qEnvironmentVariableIsSet("TOLKARO_GRAB_DIR")) image.save(qEnvironmentVariable("TOLKARO_GRAB_DIR") + "/ai_chat_page.png");
    int green = 0, grey = 0;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - 0x0F) < 12 && qAbs(c.green() - 0xE3) < 12 && qAbs(c.blue() - 0xBD) < 12) ++green;
            if (c.red() == 0xF2 && c.green() == 0xF3 && c.blue() == 0xF5) ++grey;
        }
    }
    EXPECT_GT(green, 100);
    EXPECT_GT(grey, 300);

    // A link of the answer opens outside; other schemes do not.
    js("document.querySelector('.answer a').click()");
    js("window.Android.openUrl('file:///etc/passwd')");
    ASSERT_TRUE(waitUntil([&] { return !browser.opened.isEmpty(); }));
    runEventLoopFor(200);
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl("https://example.com/a")});

    // The answer's report button opens the sheet over the page.
    js("document.querySelector('.answer button.report').click()");
    ASSERT_TRUE(waitUntil([&] { return vc->view()->findChild<ReportView*>() != nullptr; }));
    ReportView* sheet = vc->view()->findChild<ReportView*>();
    EXPECT_EQ(sheet->reportDbId, *row.id);
    vc->view()->rootView()->layoutSubtreeIfNeeded();
    runEventLoopFor(100);
    const QImage covered = window->contentView()->grab().toImage();
    if (qEnvironmentVariableIsSet("TOLKARO_GRAB_DIR")) covered.save(qEnvironmentVariable("TOLKARO_GRAB_DIR") + "/ai_chat_report.png");
    const QPoint corner = sheet->mapTo(window->contentView(), QPoint(2, 2));
    EXPECT_LT(covered.pixelColor(corner).red(), 200) << "the mask darkens the page";
    sheet->closeAction();

    // A reload shows the stored conversation again.
    js("window.oldPage = true");
    vc->webView->load(AIWebViewController::pageUrl);
    ASSERT_TRUE(waitUntil([&] { return js("!window.oldPage && document.querySelectorAll('.row').length === 2").toBool(); }, 20000));
    EXPECT_TRUE(pageText().contains("问题</script>"));

    vc->clearHistory();
    EXPECT_EQ(rowCount(), 0);
    EXPECT_TRUE(rows().empty());

    loginSession::clearSignedInUser();
    send("没登录");
    EXPECT_EQ(logouts, 1);
    EXPECT_EQ(vc->textView->string(), "没登录");
}

void AIChatPageTest::askTwoQuestions(bool questionsShown) {
    service.setReply(AIStreamingClient::path, ScriptedReply::streamed({StreamStep::holdPoint()}));
    send("问一");
    send("问二");
    if (questionsShown) {
        ASSERT_TRUE(waitUntil([&] { return js("document.querySelectorAll('.question').length === 2").toBool(); }, 60000));
    }
    ASSERT_EQ(vc->viewModel->streamModels.size(), 2u);
    AIStreamModel& first = *vc->viewModel->streamModels[0];
    AIStreamModel& second = *vc->viewModel->streamModels[1];
    auto piece = [](AIStreamModel& turn, const QString& text) {
        turn.responseText += text;
        turn.onUpdate(text);
    };
    piece(first, "答一");
    piece(second, "答二");
    runEventLoopFor(100);
    second.onError("慢一点");
    piece(first, "（续）");
    second.didComplete(second.id, second.responseText, second.sessionId);
    first.didComplete(first.id, first.responseText, first.sessionId);
    // The load's end puts the stored conversation in: the checks look at
    // the page after it.
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }, 60000));
    ASSERT_TRUE(waitUntil([&] { return js("document.querySelectorAll('.answer[data-id]').length").toInt() == 2; }, 10000));
    const QString order = "Array.prototype.map.call(document.querySelectorAll('.row'), function (row) {"
                          " return row.querySelector('.bubble').textContent; }).join('|')";
    EXPECT_EQ(js(order).toString().toStdString(), "问一|答一（续）|问二|答二");
    const QString answers = "Array.prototype.map.call(document.querySelectorAll('.answer'), function (row) {"
                            " return row.dataset.id + ':' + row.querySelector('.bubble').textContent + ':' +"
                            " !!row.querySelector('.error-note'); }).join('|')";
    EXPECT_EQ(js(answers).toString().toStdString(),
              QStringLiteral("%1:答一（续）:false|%2:答二:true").arg(first.id).arg(second.id).toStdString());

    ui::Pasteboard::general().setString("before");
    js("document.querySelectorAll('.answer')[0].querySelector('button.copy').click()");
    ASSERT_TRUE(waitUntil([&] { return ui::Pasteboard::general().string().value_or(QString()) != "before"; }));
    EXPECT_EQ(ui::Pasteboard::general().string().value_or(QString()), "答一（续）");
    js("document.querySelectorAll('.answer')[1].querySelector('button.report').click()");
    ASSERT_TRUE(waitUntil([&] { return vc->view()->findChild<ReportView*>() != nullptr; }));
    EXPECT_EQ(vc->view()->findChild<ReportView*>()->reportDbId, second.id);
}

TEST_F(AIChatPageTest, TwoQuestionsInFlightKeepTheirAnswers) { askTwoQuestions(); }

TEST_F(AIChatPageWhileLoadingTest, QuestionsAndAnswersBeforeTheLoadEnds) { askTwoQuestions(); }

TEST_F(AIChatPageWhileLoadingTest, QuestionsBeforeTheLoadEndsAnswersOnceTheyShow) { askTwoQuestions(true); }

TEST_F(AIChatPageTest, NeitherFramesNorOtherPagesReachTheBridge) {
    const QByteArray origin = service.baseUrl().toUtf8();
    service.setReply("/frame", html("<script>try { parent.Android.openUrl('https://example.com/frame'); } catch (e) {}"
                                    "try { window.webkit.messageHandlers.openUrl.postMessage('https://example.com/own'); } catch (e) {}</script>"));
    js("var f = document.createElement('iframe'); f.src = '" + origin + "/frame'; document.body.appendChild(f); true");
    js("location.href = '" + origin + "/elsewhere'; true");
    runEventLoopFor(1500);
    EXPECT_EQ(vc->webView->url(), AIWebViewController::pageUrl);
    EXPECT_TRUE(service.requestsTo("/elsewhere").isEmpty());
    EXPECT_TRUE(service.requestsTo("/frame").isEmpty()) << "the page's policy loads no frame";
    js("window.Android.openUrl('https://example.com/page')");
    ASSERT_TRUE(waitUntil([&] { return !browser.opened.isEmpty(); }));
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl("https://example.com/page")});
}

// On a desktop with no program for web addresses (no xdg-open and no browser
// on the PATH, none named by BROWSER), a link of an answer says so, with its
// address to copy; once a program for them is on the PATH, the link goes to
// it and nothing is said. Both through the system's own way of opening links.
TEST_F(AIChatPageTest, WithoutABrowserALinkOfAnAnswerShowsItsAddressToCopy) {
    for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(scheme);
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    struct Environment {
        QByteArray path = qgetenv("PATH"), browser = qgetenv("BROWSER"), defaultBrowser = qgetenv("DEFAULT_BROWSER");
        ~Environment() {
            qputenv("PATH", path);
            if (!browser.isNull()) qputenv("BROWSER", browser);
            if (!defaultBrowser.isNull()) qputenv("DEFAULT_BROWSER", defaultBrowser);
        }
    } saved;
    qputenv("PATH", QFile::encodeName(bin.path()));
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    AlertRecorder alerts(0);  // "复制链接"
    const QStringList& shown = alerts.shown;
    ui::Pasteboard::general().setString("before");
    service.setReply(AIStreamingClient::path, ScriptedReply::streamed({StreamStep::chunk("session_id:7\n"),
                                                                       StreamStep::chunk("data:见 https://example.com/a")}));
    send("链接");
    ASSERT_TRUE(waitUntil([&] { return js("!!document.querySelector('.answer[data-id] a')").toBool(); }, 10000));

    js("document.querySelector('.answer a').click()");
    ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty(); }, 10000));
    EXPECT_EQ(shown, QStringList{"无法打开网页|没有找到可以打开网页的浏览器，请复制下面的地址，在浏览器中打开：\n"
                                 "https://example.com/a"});
    EXPECT_EQ(ui::Pasteboard::general().string().value_or(QString()), "https://example.com/a");

    QFile opener(bin.filePath("xdg-open"));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(bin.filePath("opened")) + "'\n");
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    js("document.querySelector('.answer a').click()");
    QFile opened(bin.filePath("opened"));
    ASSERT_TRUE(waitUntil([&] { return opened.exists() && opened.size() > 0; }, 10000));
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(opened.readAll(), "https://example.com/a\n");
    EXPECT_EQ(shown.size(), 1);
}

int main(int argc, char** argv) {
    const TemporaryHome home;
    prepareWebEngineForTests();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "ai_chat_page_test.moc"
