#include "ai/ai_web_view_controller.h"

#include "ai/chat_text.h"
#include "ai/report_view.h"
#include "ai/show_alert.h"
#include "api/login_session.h"
#include "common/log_levels.h"
#include "common/print_log.h"
#include "platform/appkit/button.h"
#include "platform/appkit/color.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/event.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/window.h"
#include "shell/open_in_browser.h"

#include <QFile>

#include <utility>

namespace {

// The panel and its input bar: a click on either (the placeholder over the
// text included) puts the caret into the input.
class FocusingView : public ui::View {
public:
    explicit FocusingView(std::function<void()> onMouseDown) : onMouseDown_(std::move(onMouseDown)) {}
    void mouseDown(ui::Event&) override {
        if (onMouseDown_) onMouseDown_();
    }

private:
    std::function<void()> onMouseDown_;
};

}  // namespace

const QUrl AIWebViewController::pageUrl(QStringLiteral("qrc:/web/index.html"));

const QString AIWebViewController::userScript = QStringLiteral(
    "window.Android = {\n"
    "    reportMessage: function(id) {\n"
    "        window.webkit.messageHandlers.reportMessage.postMessage(id);\n"
    "    },\n"
    "    copyMessage: function(id) {\n"
    "        window.webkit.messageHandlers.copyMessage.postMessage(id);\n"
    "    },\n"
    "    openUrl: function(url) {\n"
    "        window.webkit.messageHandlers.openUrl.postMessage(url);\n"
    "    }\n"
    "};");

AIWebViewController::AIWebViewController(SQLiteDataManager* store, AIStreamViewModel::ScheduleAfter scheduleAfter,
                                         FNetworkTool* networkTool, QObject* parent)
    : store_(store), networkTool_(networkTool) {
    if (parent) setParent(parent);
    viewModel = new AIStreamViewModel(store, std::move(scheduleAfter), this);
}

AIWebViewController::~AIWebViewController() {
    if (webView) webView->setNavigationDelegate(nullptr);
    if (textView) textView->setDelegate(nullptr);
}

void AIWebViewController::focusInput() {
    if (textView) textView->becomeFirstResponder();
}

void AIWebViewController::loadView() {
    QPointer<AIWebViewController> self = this;
    auto* root = new FocusingView([self] {
        if (self) self->focusInput();
    });
    root->setWantsLayer(true);
    root->layer()->setBackgroundColor(ui::Color::windowBackgroundColor());
    setView(root);
}

void AIWebViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    view()->layer()->setBackgroundColor(ui::Color::white());
    setupWebView();
    setupInputBar();
    loadLocalPage();
    bindViewModel();
}

void AIWebViewController::setupWebView() {
    webView = new web::WebView;
    // The page and nothing else: any navigation elsewhere is refused and a
    // message counts only while the main frame shows it.
    webView->setTrustedOrigins({pageUrl});
    webView->addUserScript(userScript);
    QPointer<AIWebViewController> self = this;
    for (const QString& name : {QStringLiteral("reportMessage"), QStringLiteral("copyMessage"), QStringLiteral("openUrl")}) {
        webView->addScriptMessageHandler(name, [self](const web::ScriptMessage& message) {
            if (self) self->didReceiveScriptMessage(message);
        });
    }
    webView->setNavigationDelegate(this);
    view()->addSubview(webView);
}

void AIWebViewController::setupInputBar() {
    QPointer<AIWebViewController> self = this;
    inputBar = new FocusingView([self] {
        if (self) self->focusInput();
    });
    inputBar->setWantsLayer(true);
    inputBar->layer()->setBackgroundColor(ui::Color::white());
    inputBar->layer()->setCornerRadius(24);
    inputBar->layer()->setBorderWidth(1);
    inputBar->layer()->setBorderColor(ui::Color::lightGray());
    view()->addSubview(inputBar);

    scrollView = new ui::ScrollView;
    scrollView->setHasVerticalScroller(true);
    scrollView->setAutohidesScrollers(true);
    scrollView->setDrawsBackground(false);

    textView = new ui::TextView;
    textView->setFont(ui::Font::systemFont(14));
    textView->setTextColor(ui::Color::black());
    textView->setEditable(true);
    textView->setSelectable(true);
    textView->setDrawsBackground(false);
    textView->setBackgroundColor(ui::Color::clear());
    textView->setTextContainerInset(ui::Size(8, 6));
    textView->setWantsLayer(true);
    textView->setDelegate(this);
    scrollView->setDocumentView(textView);
    textView->setAutoresizingMask(ui::AutoresizingMask::width | ui::AutoresizingMask::height);

    placeholderLabel = ui::TextField::labelWithString(QStringLiteral("请输入您要发送的信息"));
    placeholderLabel->setFont(ui::Font::systemFont(13));
    placeholderLabel->setTextColor(ui::Color::secondaryLabelColor());

    sendButton = ui::Button::buttonWithTitle(QStringLiteral("发送"), [self](ui::Button*) {
        if (self) self->sendMessage();
    });
    sendButton->setBezelStyle(ui::BezelStyle::rounded);

    inputBar->addSubview(scrollView);
    inputBar->addSubview(placeholderLabel);
    inputBar->addSubview(sendButton);

    ui::View* root = view();
    ui::snp(webView).makeConstraints([this, root](ui::ConstraintMaker& make) {
        make.top().left().right().equalTo(root);
        make.bottom().equalTo(ui::snp(inputBar).top());
    });
    ui::snp(inputBar).makeConstraints([this, root](ui::ConstraintMaker& make) {
        make.left().equalTo(root).offset(10);
        make.right().equalTo(root).offset(-10);
        make.bottom().equalTo(root).offset(-10);
        make.height().equalTo(inputBarHeight);
    });
    ui::snp(sendButton).makeConstraints([this](ui::ConstraintMaker& make) {
        make.centerY().equalTo(inputBar);
        make.right().equalTo(inputBar).offset(-12);
        make.width().equalTo(60);
    });
    ui::snp(scrollView).makeConstraints([this](ui::ConstraintMaker& make) {
        make.centerY().equalTo(inputBar);
        make.left().equalTo(inputBar).offset(12);
        make.right().equalTo(ui::snp(sendButton).left()).offset(-8);
        make.height().equalTo(36);
    });
    ui::snp(placeholderLabel).makeConstraints([this](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(scrollView).left()).offset(12);
        make.centerY().equalTo(ui::snp(scrollView).centerY()).offset(-3);
    });
}

void AIWebViewController::loadLocalPage() {
    if (!QFile::exists(QStringLiteral(":/web/index.html"))) {
        printWarning({QStringLiteral("index.html not found")});
        return;
    }
    webView->load(pageUrl);
}

void AIWebViewController::runScript(const QString& script) {
    if (!pageLoaded_) {
        heldScripts_.append(script);
        return;
    }
    if (webView) webView->evaluateJavaScript(script);
}

void AIWebViewController::bindViewModel() {
    QPointer<AIWebViewController> self = this;
    // Every call names its turn, so the page puts text, end and error on
    // that turn's answer however many questions are in flight.
    viewModel->didStreamTextBack = [self](qint64 id, const QString& text) {
        if (self) self->runScript(QStringLiteral("receiveMessage('") + escapeForJS(text) + QStringLiteral("', '") +
                                  QString::number(id) + QStringLiteral("')"));
    };
    viewModel->didStreamModelEndBack = [self](const AIStreamModel& turn) {
        if (self) self->runScript(QStringLiteral("handleReceiveComplete({ id: '%1' })").arg(turn.id));
    };
    viewModel->onError = [self](qint64 id, const QString& text) {
        if (!self) return;
        self->runScript(QStringLiteral("handleReceiveError('%1')").arg(id));
        showAlert(text, QString());
    };
}

void AIWebViewController::viewDidLayout() {
    ui::ViewController::viewDidLayout();
    if (scrollView && textView) textView->setFrame(scrollView->contentView()->bounds());
}

void AIWebViewController::viewDidAppear() {
    ui::ViewController::viewDidAppear();
    focusInput();
}

void AIWebViewController::sendMessage() {
    const QString text = textView->string();
    if (text.isEmpty()) return;
    if (!loginSession::loginToken()) {
        if (logoutBlock) logoutBlock();
        return;
    }
    textView->setString(QString());
    placeholderLabel->setHidden(false);
    // A question that could not be stored gets no turn: the page shows it
    // with no answer to wait for.
    const std::optional<qint64> id = viewModel->send(text);
    if (id && !pageLoaded_) heldTurns_.insert(*id);
    const QString turn = id ? QStringLiteral("', '") + QString::number(*id) : QString();
    runScript(QStringLiteral("sendMessage('") + escapeForJS(text) + turn + QStringLiteral("')"));
}

void AIWebViewController::clearHistory() {
    runScript(QStringLiteral("clearHistory()"));
    viewModel->clearHistory();
}

bool AIWebViewController::isOwnPage(const QUrl& url) {
    return url.scheme() == pageUrl.scheme() && url.host() == pageUrl.host() && url.path() == pageUrl.path() &&
           !url.hasQuery();
}

void AIWebViewController::didReceiveScriptMessage(const web::ScriptMessage& message) {
    if (!isOwnPage(message.pageUrl)) return;
    if (message.kind != web::MessageKind::text || !message.body.is_string()) return;
    const QString body = QString::fromStdString(message.body.get<std::string>());
    if (message.name == QLatin1String("reportMessage")) {
        const auto id = parseDecimalInteger(body);
        if (!id) return;
        auto* sheet = new ReportView(store_, networkTool_);
        sheet->reportDbId = *id;
        sheet->show(view());
    } else if (message.name == QLatin1String("copyMessage")) {
        if (const auto id = parseDecimalInteger(body)) viewModel->copyResponse(*id);
    } else if (message.name == QLatin1String("openUrl")) {
        const QUrl url(body, QUrl::StrictMode);
        // Only web addresses leave the page: file:, javascript:, data: and
        // every other scheme are refused.
        if (url.isValid()) openInBrowser(url);
    }
}

bool AIWebViewController::webViewShouldNavigate(const QUrl& url, bool isMainFrame) {
    if (isMainFrame) return isOwnPage(url);
    // The page embeds no frames; none may load.
    return false;
}

void AIWebViewController::webViewDidFinishNavigation(const QUrl&) {
    if (!webView) return;
    // The page runs scripts in the order given: the stored conversation
    // first, then the calls held meanwhile, whose turns it leaves out.
    const auto json = viewModel->getAllChatJSData(heldTurns_);
    if (json) {
        webView->evaluateJavaScript(QStringLiteral("loadRecord(") + *json + QStringLiteral(")"), [](const QVariant& result) {
            // The page's loadRecord returns true once it has shown the records.
            if (result.isValid() && result.toBool()) {
                printLog({QStringLiteral("✅ loadRecord 执行成功")});
            } else {
                printWarning({QStringLiteral("loadRecord JS 执行失败:"), result.toString()});
            }
        });
    }
    pageLoaded_ = true;
    heldTurns_.clear();
    const QStringList held = std::exchange(heldScripts_, {});
    for (const QString& script : held) runScript(script);
}

bool AIWebViewController::textViewShouldChangeTextInRange(ui::TextView*, ui::TextRange, const QString&) {
    if (placeholderLabel) placeholderLabel->setHidden(true);
    return true;
}

void AIWebViewController::textDidChange(ui::TextView* view) {
    if (placeholderLabel) placeholderLabel->setHidden(!view->string().isEmpty());
    const int end = int(view->string().size());
    view->scrollRangeToVisible(ui::TextRange{end, 0});
}
