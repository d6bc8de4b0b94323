#pragma once

#include <QMap>
#include <QPointer>
#include <QString>

#include <functional>

#include <nlohmann/json.hpp>

#include "login/captcha_view.h"
#include "shell/base_view_controller.h"

class LoginMianView;

// The password login page, the main window's content whenever nobody is
// signed in. A login passes the web captcha, then POST "/api/Member/NewLogin";
// on success the token, account and password are stored, the profile fetched
// and the home page installed. The form's other items switch to the SMS-code
// and e-mail code pages and to password recovery.
class LoginVC : public BaseViewController, public CaptchaViewDelegate {
    Q_OBJECT
public:
    LoginVC();
    ~LoginVC() override;

    CaptchaView* captchaView() const { return captchaView_; }
    int index = 0;
    QString num;
    QMap<QString, QString> countryModel{{QStringLiteral("name"), QStringLiteral("中国")},
                                        {QStringLiteral("code"), QStringLiteral("86")}};
    bool isAutoLogin = false;
    LoginMianView* mianView();

    void getNewCode();
    void handleSelection();
    void login(const QString& validate);
    // Whether a login request is on its way.
    bool isLoginPending() const { return loginPending_; }

    void captchaViewDidReceiveMessage(CaptchaView* view, const nlohmann::json& message) override;
    void captchaViewDidClose(CaptchaView* view) override;

    // The password recovery page of item 2 (another part of the program
    // provides it; until then the item does nothing).
    static void setForgetPasswordPageFactory(std::function<ui::ViewController*()> factory);
    // The update check of the "/api/sysversion/getversion" reply: given the
    // host to lay an alert over (the page view's superview, or the page view
    // when it has none) and the reply's "result". Until the program wires the
    // update alert, a newer version is only printed.
    static void setVersionCheck(std::function<void(ui::View* host, const nlohmann::json& result)> check);

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    void startLogin();
    void checkVersion(const nlohmann::json& result);
    void dropCaptcha();

    QPointer<CaptchaView> captchaView_;
    QPointer<LoginMianView> mianView_;
    bool loginPending_ = false;
};
