#include "login/chat_wk_page.h"

#include "api/service_endpoints.h"
#include "common/log_levels.h"
#include "common/print_log.h"
#include "common/secret_mask.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/window.h"
#include "shell/open_in_browser.h"

namespace {
constexpr int kLoadTimeoutMs = 60000;
}

ChatWKPage::ChatWKPage() = default;

QUrl ChatWKPage::chatURL() {
    const ServiceEndpoints& endpoints = ServiceEndpoints::shared();
    return QUrl(QStringLiteral("https://%1/code/client/%2/1").arg(endpoints.customerChatHost, endpoints.customerChatId),
                QUrl::StrictMode);
}

void ChatWKPage::loadView() { setView(new ui::View(ui::Rect(0, 0, 700, 600))); }

void ChatWKPage::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    webView_ = new web::WebView;
    QPointer<ChatWKPage> self(this);
    webView_->addScriptMessageHandler(QString::fromLatin1(handlerName), [self](const web::ScriptMessage& message) {
        if (self) self->userContentControllerDidReceiveScriptMessage(message);
    });
    const QUrl address = chatURL();
    // The chat origin only: messages from elsewhere never count and the main
    // frame is not led away.
    webView_->setTrustedOrigins({QUrl(address.scheme() + QStringLiteral("://") + address.authority())});
    webView_->setExtraCaCertificates(ServiceEndpoints::shared().extraCaCertificates());
    webView_->setNavigationDelegate(this);
    webView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    view()->addSubview(webView_);
    ui::snp(webView_).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    webView_->load(address, kLoadTimeoutMs);
}

void ChatWKPage::userContentControllerDidReceiveScriptMessage(const web::ScriptMessage& message) {
    if (message.name != QLatin1String(handlerName)) return;
    const nlohmann::json& body = message.body;
    const bool taken = message.kind == web::MessageKind::object && body.is_object() && !body.empty() &&
                       body.contains("type") && body["type"].is_string() &&
                       body["type"].get_ref<const std::string&>() == "success" && body.contains("data") &&
                       body["data"].is_object() && body["data"].contains("validate") &&
                       body["data"]["validate"].is_string();
    if (!taken) {
        // The body may carry a validate text: it is printed masked.
        printWarning({QStringLiteral("解析失败，数据格式不符合预期: ") + QString::fromStdString(maskSecrets(body).dump())});
        return;
    }
    const QString validate = QString::fromStdString(body["data"]["validate"].get<std::string>());
    if (onValidateReceived) onValidateReceived(validate);
    if (ui::Window* window = view()->window()) window->close();
}

void ChatWKPage::webViewDidRequestNewWindow(const QUrl& url) {
    openInBrowser(url);
}

void ChatWKPage::webViewDidFinishNavigation(const QUrl&) {
    const QUrl current = webView_ ? webView_->url() : QUrl();
    printLog({QStringLiteral("✅ 页面加载完成: ") +
              (current.isEmpty() ? QStringLiteral("unknown") : maskSecrets(current.toString()))});
}
