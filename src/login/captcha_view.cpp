#include "login/captcha_view.h"

#include "api/service_endpoints.h"
#include "common/json_helpers.h"
#include "common/print_log.h"
#include "common/secret_mask.h"
#include "platform/appkit/button.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/layer.h"
#include "platform/web/web_view.h"
#include "shell/app_delegate.h"

namespace {

// The page may post through this function as well as through the handler; it
// exists in the main frame only.
const QString kSendMessageScript = QStringLiteral(
    "window.sendMessageToNative = function (message) {"
    " window.webkit.messageHandlers.captchaHandler.postMessage(message); };");

constexpr int kLoadTimeoutMs = 60000;

QString printable(const nlohmann::json& value) { return QString::fromStdString(maskSecrets(value).dump()); }

// The box is small: the page shows without scroll bars.
const QString kNoScrollBarsScript = QStringLiteral(
    "document.documentElement.style.overflow = 'hidden';"
    " if (document.body) document.body.style.overflow = 'hidden';");

}  // namespace

CaptchaView::CaptchaView(const ui::Rect& frame) : ui::View(frame) {
    setupUI();
    loadCaptcha();
}

CaptchaView::~CaptchaView() {
    // The web view outlives this part of the object: it must not call back.
    webView_->setNavigationDelegate(nullptr);
    removeDimming();
}

QUrl CaptchaView::captchaURL() {
    return QUrl(QStringLiteral("https://") + ServiceEndpoints::shared().captchaHost + QStringLiteral("/"),
                QUrl::StrictMode);
}

void CaptchaView::setupUI() {
    bg_ = new ui::View;
    bg_->setWantsLayer(true);
    bg_->layer()->setBackgroundColor(ui::Color::lightGray().withAlphaComponent(0.5));
    AppDelegate* app = AppDelegate::current();
    ui::View* content = app && app->window() ? app->window()->contentView() : nullptr;
    // Pinned to the content's edges, so it follows the window's size.
    if (content) {
        content->addSubview(bg_);
    } else {
        addSubview(bg_);
    }
    ui::snp(bg_).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });

    // One white box holds the web captcha and its close button, so the ✕
    // reads as the box's own corner rather than floating on the dimming.
    card_ = new ui::View;
    card_->setWantsLayer(true);
    card_->layer()->setBackgroundColor(ui::Color::white());
    card_->layer()->setCornerRadius(8);
    addSubview(card_);
    ui::snp(card_).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });

    webView_ = new web::WebView;
    webView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    webView_->setNavigationDelegate(this);
    const QUrl page = captchaURL();
    webView_->setTrustedOrigins({page});
    webView_->setExtraCaCertificates(ServiceEndpoints::shared().extraCaCertificates());
    webView_->addUserScript(kSendMessageScript);
    QPointer<CaptchaView> self(this);
    webView_->addScriptMessageHandler(handlerName, [self](const web::ScriptMessage& message) {
        if (self) self->didReceive(message);
    });
    addSubview(webView_);
    ui::snp(webView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(30);
        make.trailing().equalToSuperview().offset(-30);
        make.leading().bottom().equalToSuperview();
    });

    closeButton_ = new ui::Button(ui::Rect(0, 0, 30, 30));
    closeButton_->setBezelStyle(static_cast<ui::BezelStyle>(2));
    closeButton_->setBordered(false);
    closeButton_->setTitle(QStringLiteral("✕"));
    closeButton_->action = [self](ui::Button*) {
        if (self) self->closeButtonClicked();
    };
    closeButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(closeButton_);
    ui::snp(closeButton_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().trailing().equalToSuperview();
        make.width().height().equalTo(30);
    });
}

void CaptchaView::webViewDidFinishNavigation(const QUrl&) { webView_->evaluateJavaScript(kNoScrollBarsScript); }

void CaptchaView::webViewDidFailNavigation(const QString& error) {
    printLog({QStringLiteral("WebView加载失败: ") + error});
}

void CaptchaView::loadCaptcha() {
    const QUrl url = captchaURL();
    if (!url.isValid() || url.host().isEmpty()) return;
    webView_->load(url, kLoadTimeoutMs);
}

void CaptchaView::closeButtonClicked() {
    QPointer<CaptchaView> self(this);
    if (delegate_) delegate_->captchaViewDidClose(this);
    if (self) removeDimming();
}

void CaptchaView::removeDimming() {
    if (bg_) {
        bg_->removeFromSuperview();
        bg_->deleteLater();
        bg_ = nullptr;
    }
}

void CaptchaView::didReceive(const web::ScriptMessage& message) {
    if (message.name != QLatin1String(handlerName)) return;
    switch (message.kind) {
    case web::MessageKind::object:
        handleDictionaryMessage(message.body);
        break;
    case web::MessageKind::text: {
        const QString text = QString::fromStdString(message.body.get<std::string>());
        printLog({QStringLiteral("收到网页消息(字符串): ") + maskSecrets(text)});
        handleStringMessage(text);
        break;
    }
    case web::MessageKind::other:
        printLog({QStringLiteral("收到网页消息: ") + printable(message.body)});
        break;
    }
}

void CaptchaView::handleDictionaryMessage(const nlohmann::json& message) {
    printLog({QStringLiteral("收到网页消息(字典): ") + printable(message)});
    // The owner may drop this view while it is told.
    QPointer<CaptchaView> self(this);
    if (delegate_) delegate_->captchaViewDidReceiveMessage(this, message);
    if (!self) return;
    if (!message.empty() && message.contains("type") && message["type"].is_string()) {
        const std::string type = message["type"].get<std::string>();
        if (type == "captchaSuccess" || type == "success") {
            printLog({"验证码获取成功"});
        } else if (type == "captchaFailure") {
            printLog({"验证码获取失败"});
        } else if (type == "captchaCancel") {
            if (delegate_) delegate_->captchaViewDidClose(this);
            if (!self) return;
        } else {
            printLog({QStringLiteral("未知消息类型: ") + QString::fromStdString(type)});
        }
    }
    removeDimming();
}

void CaptchaView::handleStringMessage(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    nlohmann::json parsed = parseJson(std::string_view(bytes.constData(), size_t(bytes.size())), /*allowExceptions=*/false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        handleDictionaryMessage(parsed);
        return;
    }
    printLog({QStringLiteral("收到字符串消息: ") + maskSecrets(text)});
    if (text == QLatin1String("captchaComplete") || text == QLatin1String("close")) {
        QPointer<CaptchaView> self(this);
        if (delegate_) delegate_->captchaViewDidClose(this);
        if (self) removeDimming();
    }
}
