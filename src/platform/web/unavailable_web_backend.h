#pragma once

#include <QPointer>
#include <QUrl>

#include "platform/web/web_view_backend.h"

class QLabel;

namespace web {

// The engine where web pages cannot be drawn: this process has no usable
// OpenGL, and a Qt web view in a window without it takes the whole app down
// at the window's next frame. Shows a line saying so in the page's place;
// every load fails (from the event loop, as a real one would) and scripts
// give no value.
class UnavailableWebBackend : public WebViewBackend {
    Q_OBJECT
public:
    UnavailableWebBackend();
    ~UnavailableWebBackend() override;

    QWidget* widget() override;
    void setUserScripts(const QStringList&) override {}
    void setMessageHandlerNames(const QStringList&) override {}
    void load(const QUrl& url) override;
    void loadHtml(const QString& html, const QUrl& baseUrl) override;
    void stop() override {}
    QUrl url() const override { return url_; }
    void evaluateJavaScript(const QString& script, std::function<void(const QVariant&)> result) override;

private:
    void failLater();

    QPointer<QLabel> label_;
    QUrl url_;
};

}  // namespace web
