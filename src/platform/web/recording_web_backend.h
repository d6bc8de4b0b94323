#pragma once

#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "platform/web/web_view_backend.h"

namespace web {

// The test backend: records what the web view asks of the engine and lets a
// test play the page's part (navigations, load results, script messages)
// without starting Chromium.
class RecordingWebBackend : public WebViewBackend {
    Q_OBJECT
public:
    RecordingWebBackend();
    ~RecordingWebBackend() override;

    // Every recorder made since the last clear, oldest first (tests reach the
    // backend of a view made deep inside a page this way).
    static QList<QPointer<RecordingWebBackend>>& made();
    static RecordingWebBackend* last();

    QWidget* widget() override { return widget_; }
    void setUserScripts(const QStringList& sources) override { userScripts = sources; }
    void setMessageHandlerNames(const QStringList& names) override { handlerNames = names; }
    void load(const QUrl& url) override;
    void loadHtml(const QString& html, const QUrl& baseUrl) override;
    void stop() override { ++stops; }
    QUrl url() const override { return currentUrl; }
    void evaluateJavaScript(const QString& script, std::function<void(const QVariant&)> result) override;

    // The page's side. A main-frame navigation that the view refuses leaves
    // the address as it was; finishLoad reports the load's end.
    bool navigate(const QUrl& url, bool isMainFrame = true);
    void finishLoad(bool ok = true, const QString& error = {});
    // The main frame shows `url` without the view having been asked (as a
    // script's location.href = 'about:blank' does in the engine).
    void changeUrlUnasked(const QUrl& url) {
        currentUrl = url;
        if (client_) client_->backendDidChangeUrl(url);
    }
    // The page asks for a new window showing `url`: by default the main
    // frame (whose origin is currentUrl's) on a click.
    void requestNewWindow(const QUrl& url, std::optional<QUrl> initiator = std::nullopt, bool userGesture = true) {
        if (client_) client_->backendDidRequestNewWindow({url, initiator.value_or(currentUrl), userGesture});
    }
    // A message posted from the main frame.
    void postMessage(const QString& name, MessageKind kind, const nlohmann::json& body);
    void postObject(const QString& name, const nlohmann::json& object) { postMessage(name, MessageKind::object, object); }
    void postText(const QString& name, const QString& text) { postMessage(name, MessageKind::text, text.toStdString()); }
    // A certificate the system does not trust; returns the view's decision.
    bool presentCertificate(const QList<QSslCertificate>& chain, const QString& host);

    QStringList userScripts;
    QStringList handlerNames;
    QList<QUrl> loads;
    QList<QString> evaluated;
    int stops = 0;
    QUrl currentUrl;

private:
    QPointer<QWidget> widget_;
};

}  // namespace web
