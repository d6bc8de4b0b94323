#pragma once

#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "platform/appkit/view.h"
#include "platform/web/web_view_backend.h"

namespace web {

// One message a page posted to a named handler.
struct ScriptMessage {
    QString name;
    MessageKind kind = MessageKind::other;
    // The object (kind object), the string (kind text), or the value (other).
    nlohmann::json body;
    // The main frame's address when the message arrived.
    QUrl pageUrl;
};

// What a page owner may decide about navigations and hear about loads.
class WebViewNavigationDelegate {
public:
    virtual ~WebViewNavigationDelegate() = default;
    // Asked for navigations that the origin rule lets through; false refuses.
    virtual bool webViewShouldNavigate(const QUrl& url, bool isMainFrame) { return true; }
    virtual void webViewDidFinishNavigation(const QUrl& url) {}
    // A load failed, was refused or did not finish in time.
    virtual void webViewDidFailNavigation(const QString& error) {}
    // The page asked for a new window showing `url`; by default nothing opens.
    virtual void webViewDidRequestNewWindow(const QUrl& url) {}
};

// A web page as a view: QtWebEngine under it, the page's script messages
// delivered to handlers by name through window.webkit.messageHandlers.<name>.
//
// Safety rules shared by every page:
// - the handler shim and the user scripts run in the main frame only, so an
//   embedded frame never sees them;
// - with trusted origins set, the main frame may navigate only to them, and
//   the bridge (messages in, scripts out) works only while it is on one of
//   them; once the main frame has shown anything else (a script's
//   location.href = 'about:blank' is not asked about), the bridge stays
//   quiet until the owner's next load;
// - a new window is asked of the owner only when the main frame's own
//   origin asked for it on a gesture of the user; frames of other origins
//   and scripts running on their own open nothing;
// - a certificate that the system does not trust is accepted only when its
//   chain verifies against the view's extra authorities for that host.
class WebView : public ui::View, private WebViewBackendClient {
    Q_OBJECT
public:
    using BackendFactory = std::function<std::unique_ptr<WebViewBackend>()>;

    explicit WebView(const ui::Rect& frame = {});
    ~WebView() override;

    // Backends of views made from now on (tests install the recorder).
    // An empty factory restores the QtWebEngine backend.
    static void setBackendFactory(BackendFactory factory);

    // Configuration: takes effect from the next load.
    void addUserScript(const QString& source);
    void addScriptMessageHandler(const QString& name, std::function<void(const ScriptMessage&)> handler);
    void removeScriptMessageHandler(const QString& name);
    // Origins ("https://host:port") the main frame may show; empty: any.
    void setTrustedOrigins(const QList<QUrl>& origins);
    QList<QUrl> trustedOrigins() const { return trustedOrigins_; }
    // Extra authorities for certificates the system does not trust.
    void setExtraCaCertificates(const QList<QSslCertificate>& certificates) { extraCas_ = certificates; }

    void setNavigationDelegate(WebViewNavigationDelegate* delegate) { navigationDelegate_ = delegate; }

    // Loads the address; a load that has not finished after `timeoutMs`
    // (0: never) is stopped and reported as failed. Opens the bridge again.
    void load(const QUrl& url, int timeoutMs = 0);
    void loadHtml(const QString& html, const QUrl& baseUrl);
    void stopLoading();
    QUrl url() const;
    // Runs a script in the main frame; nothing runs (and `result` gets an
    // invalid value) while the bridge is quiet.
    void evaluateJavaScript(const QString& script, std::function<void(const QVariant&)> result = {});
    // Whether messages and scripts pass: the main frame is on a trusted
    // origin and has not left them since the last load.
    bool isBridgeOpen() const;

    // Whether an address has one of the trusted origins (any when none are set).
    bool isTrusted(const QUrl& url) const;
    static bool sameOrigin(const QUrl& a, const QUrl& b);

    WebViewBackend* backend() const { return backend_.get(); }

    void resizeSubviewsWithOldSize(ui::Size oldSize) override;

private:
    bool backendShouldNavigate(const QUrl& url, bool isMainFrame) override;
    void backendDidFinishLoad(bool ok, const QString& error) override;
    void backendDidReceiveMessage(const QString& name, MessageKind kind, const nlohmann::json& body) override;
    bool backendShouldAcceptCertificate(const QList<QSslCertificate>& chain, const QString& host) override;
    void backendDidRequestNewWindow(const NewWindowRequest& request) override;
    void backendDidChangeUrl(const QUrl& url) override;
    void pushConfiguration();

    std::unique_ptr<WebViewBackend> backend_;
    QStringList userScripts_;
    std::map<QString, std::function<void(const ScriptMessage&)>> handlers_;
    QList<QUrl> trustedOrigins_;
    QList<QSslCertificate> extraCas_;
    WebViewNavigationDelegate* navigationDelegate_ = nullptr;
    QTimer loadTimer_;
    bool leftTrustedOrigins_ = false;
};

}  // namespace web
