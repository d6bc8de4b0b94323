#pragma once

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <functional>

class QWidget;

namespace web {

// How the page posted a script message's value.
enum class MessageKind { object, text, other };

// A page's request for a new window (a link with a target, or window.open).
struct NewWindowRequest {
    QUrl url;
    // The origin of the frame that asked; empty when the engine cannot tell.
    QUrl initiator;
    // Whether a gesture of the user (a click, a key) started it.
    bool userGesture = false;
};

// What a backend tells its web view. Calls arrive on the main thread.
class WebViewBackendClient {
public:
    virtual ~WebViewBackendClient() = default;
    // A navigation is about to start; false refuses it.
    virtual bool backendShouldNavigate(const QUrl& url, bool isMainFrame) = 0;
    // The main frame finished loading (ok) or failed with an error text.
    virtual void backendDidFinishLoad(bool ok, const QString& error) = 0;
    // The page posted `body` to the handler `name` from the main frame.
    virtual void backendDidReceiveMessage(const QString& name, MessageKind kind, const nlohmann::json& body) = 0;
    // The server's certificate did not verify against the system's roots.
    virtual bool backendShouldAcceptCertificate(const QList<QSslCertificate>& chain, const QString& host) = 0;
    // The page asked for a new window. No window is made; the client decides
    // whether and where the address goes.
    virtual void backendDidRequestNewWindow(const NewWindowRequest& request) {}
    // The main frame's address changed (a load, a link, a script, history).
    virtual void backendDidChangeUrl(const QUrl& url) {}
};

// The engine under a WebView. The real one runs QtWebEngine; tests use a
// recorder (RecordingWebBackend) so pages with web content work offscreen.
class WebViewBackend : public QObject {
    Q_OBJECT
public:
    ~WebViewBackend() override = default;

    void setClient(WebViewBackendClient* client) { client_ = client; }

    // The widget that shows the page (owned by the backend until reparented).
    virtual QWidget* widget() = 0;
    // Scripts run at document start in the main frame only, in this order,
    // after the message-handler shim. Take effect from the next load; every
    // load() and loadHtml() gives the shim a new secret.
    virtual void setUserScripts(const QStringList& sources) = 0;
    // Names under window.webkit.messageHandlers. Take effect from the next load.
    virtual void setMessageHandlerNames(const QStringList& names) = 0;
    virtual void load(const QUrl& url) = 0;
    virtual void loadHtml(const QString& html, const QUrl& baseUrl) = 0;
    virtual void stop() = 0;
    // The main frame's current address.
    virtual QUrl url() const = 0;
    // Runs a script in the main frame; `result` gets the script's value.
    virtual void evaluateJavaScript(const QString& script, std::function<void(const QVariant&)> result) = 0;

protected:
    WebViewBackendClient* client_ = nullptr;
};

}  // namespace web
