#pragma once

#include <QPointer>

#include <optional>

#include "login/captcha_view.h"
#include "login/sign_in_flow.h"
#include "shell/base_view_controller.h"

class CodeLoginFormView;

// What the SMS-code and e-mail code login pages share: the code button with
// its captcha and countdown, the login with a typed code, and going back.
// Subclasses say which account they take and what they send.
class CodeLoginVC : public BaseViewController, public CaptchaViewDelegate {
    Q_OBJECT
public:
    ~CodeLoginVC() override;

    CaptchaView* captchaView() const { return captchaView_; }
    CodeCountdown* countdown() const { return countdown_; }
    bool isStartRigster = false;
    CodeLoginFormView* form();

    void captchaViewDidReceiveMessage(CaptchaView* view, const nlohmann::json& message) override;
    void captchaViewDidClose(CaptchaView* view) override;

    // The actions of the form's buttons.
    void askForCode();
    void login();
    void sendCode(const QString& validate);
    // From here on the page takes no clicks and its pending replies change
    // nothing: it stays alive until the next page is installed.
    void goBack();
    bool hasLeft() const { return hasLeft_; }

protected:
    CodeLoginVC();
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;

    virtual CodeLoginFormView* makeForm() = 0;
    // The alert for an empty account, and for one that cannot be right.
    virtual QString emptyAccountMessage() const = 0;
    virtual QString malformedAccountMessage() const = 0;
    virtual QString sendCodePath() const = 0;
    virtual nlohmann::json sendCodeParams(const QString& account, const QString& validate) const = 0;
    virtual nlohmann::json loginParams(const QString& account, const QString& code) const = 0;

    QString account() const;

private:
    // The alert for this input, or none when it may be sent.
    std::optional<QString> accountProblem() const;
    void dropCaptcha();

    QPointer<CaptchaView> captchaView_;
    QPointer<CodeLoginFormView> form_;
    CodeCountdown* countdown_;
    bool sendPending_ = false;
    bool hasLeft_ = false;
};
