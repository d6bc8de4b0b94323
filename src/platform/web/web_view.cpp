/*
 * Puts a swappable page engine inside a view and decides what may pass between the page and the
 * view's owner. Calls go down to the backend, and its callbacks come back through the private
 * client methods, where the trusted origins are checked before a delegate or handler hears of
 * them. Those checks share one flag, set when the main frame's address leaves the trusted origins
 * and cleared only by a new load. Handlers and scripts are stored here and sent down whole after
 * each change.
 */
#include "platform/web/web_view.h"

#include <QDebug>
#include <QWidget>

#include "platform/web/certificate_chain.h"
#include "platform/web/unavailable_web_backend.h"
#include "platform/web/web_engine_backend.h"

namespace web {

namespace {
// Built on first use and shared by every view. An empty function tests false, so the constructor
// then chooses a backend itself.
WebView::BackendFactory& backendFactory() {
    static WebView::BackendFactory factory;
    return factory;
}
}  // namespace

WebView::WebView(const ui::Rect& frame) : ui::View(frame) {
    if (backendFactory())
        backend_ = backendFactory()();
    else if (webPagesCanDraw())
        backend_ = std::make_unique<WebEngineBackend>();
    else
        backend_ = std::make_unique<UnavailableWebBackend>();
    // Must come before any load: without a client, WebEngineBackend refuses every navigation.
    backend_->setClient(this);
    QWidget* widget = backend_->widget();
    widget->setParent(this);
    widget->setGeometry(rect());
    widget->show();
    loadTimer_.setSingleShot(true);
    connect(&loadTimer_, &QTimer::timeout, this, [this] {
        backend_->stop();
        if (navigationDelegate_) navigationDelegate_->webViewDidFailNavigation(QStringLiteral("页面加载超时"));
    });
}

WebView::~WebView() {
    // Cleared first, so nothing the backend reports during teardown reaches a half-destroyed view.
    backend_->setClient(nullptr);
    // The page widget belongs to the backend: take it out of the view first.
    if (QWidget* widget = backend_->widget()) widget->setParent(nullptr);
    backend_.reset();
}

void WebView::setBackendFactory(BackendFactory factory) { backendFactory() = std::move(factory); }

void WebView::addUserScript(const QString& source) {
    userScripts_.append(source);
    pushConfiguration();
}

void WebView::addScriptMessageHandler(const QString& name, std::function<void(const ScriptMessage&)> handler) {
    // A second handler under the same name replaces the first.
    handlers_[name] = std::move(handler);
    pushConfiguration();
}

void WebView::removeScriptMessageHandler(const QString& name) {
    handlers_.erase(name);
    pushConfiguration();
}

void WebView::setTrustedOrigins(const QList<QUrl>& origins) { trustedOrigins_ = origins; }

void WebView::pushConfiguration() {
    QStringList names;
    for (const auto& entry : handlers_) names.append(entry.first);
    backend_->setMessageHandlerNames(names);
    backend_->setUserScripts(userScripts_);
}

void WebView::load(const QUrl& url, int timeoutMs) {
    // An invalid address returns before the timer and the flag are touched, so the page already
    // showing keeps its state.
    if (!url.isValid()) {
        if (navigationDelegate_) navigationDelegate_->webViewDidFailNavigation(QStringLiteral("无效的地址"));
        return;
    }
    if (timeoutMs > 0) loadTimer_.start(timeoutMs);
    leftTrustedOrigins_ = false;
    backend_->load(url);
}

void WebView::loadHtml(const QString& html, const QUrl& baseUrl) {
    leftTrustedOrigins_ = false;
    backend_->loadHtml(html, baseUrl);
}

void WebView::stopLoading() {
    loadTimer_.stop();
    backend_->stop();
}

QUrl WebView::url() const { return backend_->url(); }

// Both halves are needed: a page that went from a trusted origin to about:blank and back passes
// isTrusted again, but the flag still keeps the bridge closed.
bool WebView::isBridgeOpen() const { return !leftTrustedOrigins_ && isTrusted(url()); }

void WebView::evaluateJavaScript(const QString& script, std::function<void(const QVariant&)> result) {
    // Scripts carry the owner's data (answers, records): never into a page
    // that is not the owner's.
    if (!isBridgeOpen()) {
        qInfo().noquote() << "[web] script not run: page not on a trusted origin";
        // The callback runs before this method returns, unlike an engine result, which comes
        // later.
        if (result) result(QVariant());
        return;
    }
    backend_->evaluateJavaScript(script, std::move(result));
}

bool WebView::sameOrigin(const QUrl& a, const QUrl& b) {
    if (a.scheme().toLower() != b.scheme().toLower()) return false;
    if (a.host().toLower() != b.host().toLower()) return false;
    const int defaultPort = a.scheme().toLower() == QLatin1String("http") ? 80 : 443;
    return a.port(defaultPort) == b.port(defaultPort);
}

bool WebView::isTrusted(const QUrl& url) const {
    if (trustedOrigins_.isEmpty()) return true;
    for (const QUrl& origin : trustedOrigins_) {
        if (sameOrigin(origin, url)) return true;
    }
    return false;
}

void WebView::resizeSubviewsWithOldSize(ui::Size oldSize) {
    ui::View::resizeSubviewsWithOldSize(oldSize);
    if (QWidget* widget = backend_->widget()) widget->setGeometry(rect());
}

bool WebView::backendShouldNavigate(const QUrl& url, bool isMainFrame) {
    // Subframes skip the origin rule but are still put to the delegate.
    if (isMainFrame && !isTrusted(url)) {
        qInfo().noquote() << "[web] navigation refused:" << url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
        return false;
    }
    if (navigationDelegate_) return navigationDelegate_->webViewShouldNavigate(url, isMainFrame);
    return true;
}

void WebView::backendDidFinishLoad(bool ok, const QString& error) {
    // Stopped before the delegate is told, so a load it starts from the callback keeps its own
    // timeout.
    loadTimer_.stop();
    if (!navigationDelegate_) return;
    if (ok) {
        navigationDelegate_->webViewDidFinishNavigation(url());
    } else {
        navigationDelegate_->webViewDidFailNavigation(error);
    }
}

void WebView::backendDidRequestNewWindow(const NewWindowRequest& request) {
    // Only the main frame, on a trusted origin and on the user's gesture, may
    // ask; what opens is the owner's call.
    const QUrl page = url();
    if (!request.userGesture) {
        qInfo().noquote() << "[web] new window refused: no user gesture";
        return;
    }
    // The empty check matters because sameOrigin finds two empty addresses equal.
    if (!isBridgeOpen() || request.initiator.isEmpty() || !sameOrigin(request.initiator, page)) {
        qInfo().noquote() << "[web] new window refused: not asked by the main frame";
        return;
    }
    if (navigationDelegate_) navigationDelegate_->webViewDidRequestNewWindow(request.url);
}

void WebView::backendDidChangeUrl(const QUrl& url) {
    // Once set, the flag is left alone, so leaving is logged once per load. With no trusted
    // origins, it is never set.
    if (leftTrustedOrigins_ || isTrusted(url)) return;
    leftTrustedOrigins_ = true;
    qInfo().noquote() << "[web] the page left its trusted origins; the bridge is quiet until the next load";
}

void WebView::backendDidReceiveMessage(const QString& name, MessageKind kind, const nlohmann::json& body) {
    const QUrl pageUrl = url();
    if (!isBridgeOpen()) {
        qInfo().noquote() << "[web] message ignored: page not on a trusted origin";
        return;
    }
    auto found = handlers_.find(name);
    if (found == handlers_.end() || !found->second) return;
    ScriptMessage message{name, kind, body, pageUrl};
    // The handler may remove itself or drop the view.
    auto handler = found->second;
    // Runs the local copy, since removing the handler destroys the map's function in mid-call. No
    // member may be used after this line.
    handler(message);
}

bool WebView::backendShouldAcceptCertificate(const QList<QSslCertificate>& chain, const QString& host) {
    // Without extra authorities the answer is no, and WebEngineBackend rejects the certificate.
    if (extraCas_.isEmpty()) return false;
    return chainVerifies(chain, extraCas_, host);
}

}  // namespace web
