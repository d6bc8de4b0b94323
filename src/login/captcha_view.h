#pragma once

#include <QPointer>

#include <nlohmann/json.hpp>

#include "platform/appkit/view.h"
#include "platform/web/web_view.h"

namespace ui {
class Button;
}

class CaptchaView;

// What a captcha box tells its owner.
class CaptchaViewDelegate {
public:
    virtual ~CaptchaViewDelegate() = default;
    // Every object message of the page, before the box looks at its type.
    virtual void captchaViewDidReceiveMessage(CaptchaView* view, const nlohmann::json& message) = 0;
    // The user closed the box, or the page cancelled or ended the captcha.
    virtual void captchaViewDidClose(CaptchaView* view) = 0;
};

// The service's web captcha in a small box over a sign-in page, with a
// dimming view over the whole window content below it. The page talks to the
// client only through the handler "captchaHandler" (or window.sendMessageToNative),
// and only while the main frame is on the captcha host; the box never leaves
// that host. A passed captcha is an object {"type": "success", "data":
// {"validate": ...}} that the owner takes.
class CaptchaView : public ui::View, private web::WebViewNavigationDelegate {
    Q_OBJECT
public:
    static constexpr const char* handlerName = "captchaHandler";

    explicit CaptchaView(const ui::Rect& frame = {});
    ~CaptchaView() override;

    CaptchaViewDelegate* delegate() const { return delegate_; }
    void setDelegate(CaptchaViewDelegate* delegate) { delegate_ = delegate; }

    ui::View* bg() const { return bg_; }
    ui::Button* closeButton() const { return closeButton_; }
    ui::View* card() const { return card_; }
    web::WebView* webView() const { return webView_; }

    // The captcha page: "https://<captchaHost>/".
    static QUrl captchaURL();

    void loadCaptcha();
    void closeButtonClicked();
    void handleDictionaryMessage(const nlohmann::json& message);
    void handleStringMessage(const QString& text);
    // Removes the dimming view (also when the box goes).
    void removeDimming();

private:
    void webViewDidFinishNavigation(const QUrl& url) override;
    void webViewDidFailNavigation(const QString& error) override;
    void setupUI();
    void didReceive(const web::ScriptMessage& message);

    CaptchaViewDelegate* delegate_ = nullptr;
    QPointer<ui::View> bg_;
    ui::Button* closeButton_ = nullptr;
    ui::View* card_ = nullptr;
    web::WebView* webView_ = nullptr;
};
