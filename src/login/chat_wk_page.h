#pragma once

#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

#include "platform/appkit/view_controller.h"
#include "platform/web/web_view.h"

// The outside customer-service chat page in a web view, in a window of its
// own. The page may post to "captchaHandler" with the captcha's success
// convention: a success hands its "validate" text to the closure and closes
// the window. Only the main frame on the chat origin is heard, and the main
// frame never leaves that origin.
class ChatWKPage : public ui::ViewController, public web::WebViewNavigationDelegate {
    Q_OBJECT
public:
    static constexpr const char* handlerName = "captchaHandler";

    ChatWKPage();

    std::function<void(const QString&)> onValidateReceived;
    web::WebView* webView() const { return webView_; }
    // Not read by the page: it always loads chatURL().
    QString url;

    // https://<chat host>/code/client/<account id>/1
    static QUrl chatURL();

    void userContentControllerDidReceiveScriptMessage(const web::ScriptMessage& message);
    void webViewDidFinishNavigation(const QUrl& url) override;
    // Links for a new window: web pages go to the default browser, any
    // other address nowhere.
    void webViewDidRequestNewWindow(const QUrl& url) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    QPointer<web::WebView> webView_;
};
