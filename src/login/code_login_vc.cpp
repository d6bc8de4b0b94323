#include "login/code_login_vc.h"

#include "api/f_network_tool.h"
#include "common/print_log.h"
#include "login/code_login_views.h"
#include "login/login_form_controls.h"
#include "login/sign_in_flow.h"
#include "platform/appkit/button.h"
#include "platform/appkit/text_field.h"
#include "shell/progress_hud.h"
#include "shell/tip_alert_view.h"

CodeLoginVC::CodeLoginVC() : countdown_(new CodeCountdown(this)) {
    QPointer<CodeLoginVC> self(this);
    countdown_->showOn([self]() -> ui::Button* { return self && self->form_ ? self->form_->codeBtn() : nullptr; });
}

CodeLoginVC::~CodeLoginVC() {
    countdown_->stop();
    dropCaptcha();
}

CodeLoginFormView* CodeLoginVC::form() {
    if (!form_) {
        form_ = makeForm();
        QPointer<CodeLoginVC> self(this);
        form_->didSelectItem = [self](int code) {
            if (!self || self->hasLeft_) return;
            switch (code) {
            case 1:
                self->askForCode();
                break;
            case 2:
                printLog({"取消"});
                self->goBack();
                break;
            case 3:
                printLog({"注册"});
                if (!self->isStartRigster) {
                    self->isStartRigster = true;
                    self->login();
                }
                break;
            default:
                break;
            }
        };
    }
    return form_;
}

void CodeLoginVC::viewDidLoad() {
    BaseViewController::viewDidLoad();
    signin::fillPage(this, form());
    signin::fetchContactList(this, form()->leftView(), std::nullopt);
}

void CodeLoginVC::viewWillDisappear() {
    BaseViewController::viewWillDisappear();
    countdown_->stop();
}

QString CodeLoginVC::account() const { return form_ ? form_->phoneText()->textFiled()->stringValue() : QString(); }

std::optional<QString> CodeLoginVC::accountProblem() const {
    const QString typed = account();
    if (typed.isEmpty()) return emptyAccountMessage();
    if (!signin::isSendable(typed)) return malformedAccountMessage();
    return std::nullopt;
}

void CodeLoginVC::askForCode() {
    // One click, one request: no second captcha while one is shown, and the
    // button takes no clicks from the captcha's success to the reply or
    // during the countdown.
    if (captchaView_ || sendPending_ || countdown_->isRunning()) return;
    if (auto problem = accountProblem()) {
        TipAlertView::show(view(), *problem, QStringLiteral("确定"));
        return;
    }
    captchaView_ = signin::showCaptcha(view(), this);
}

void CodeLoginVC::dropCaptcha() {
    signin::dropCaptcha(captchaView_);
}

void CodeLoginVC::captchaViewDidReceiveMessage(CaptchaView* captcha, const nlohmann::json& message) {
    const std::optional<QString> validate = signin::captchaValidate(message);
    if (!validate || captcha != captchaView_) return;
    dropCaptcha();
    sendCode(*validate);
}

void CodeLoginVC::captchaViewDidClose(CaptchaView* captcha) {
    if (captcha == captchaView_) dropCaptcha();
}

void CodeLoginVC::sendCode(const QString& validate) {
    if (sendPending_) return;
    sendPending_ = true;
    form()->codeBtn()->setEnabled(false);
    QPointer<CodeLoginVC> self(this);
    tool().request(sendCodePath(), HTTPMethod::get, sendCodeParams(account(), validate),
                   [self](FResponseStatus status, std::optional<nlohmann::json>, std::optional<QString>) {
                       if (!self || self->hasLeft_) return;
                       self->sendPending_ = false;
                       if (status != FResponseStatus::success) {
                           self->form()->codeBtn()->setEnabled(true);
                           return;
                       }
                       self->countdown_->start();
                   });
}

void CodeLoginVC::login() {
    if (auto problem = accountProblem()) {
        TipAlertView::show(view(), *problem, QStringLiteral("确定"));
        isStartRigster = false;
        return;
    }
    const QString code = form()->codeText()->textFiled()->stringValue();
    if (code.isEmpty()) {
        TipAlertView::show(view(), QStringLiteral("请输入验证码"), QStringLiteral("确定"));
        isStartRigster = false;
        return;
    }
    if (!signin::isSendable(code)) {
        TipAlertView::show(view(), QStringLiteral("请输入正确的验证码"), QStringLiteral("确定"));
        isStartRigster = false;
        return;
    }
    ProgressHUD::shared().show(QStringLiteral("登录中..."), ProgressHUDMode::indeterminate());
    QPointer<CodeLoginVC> self(this);
    tool().request(QStringLiteral("/api/Member/NewLogin"), HTTPMethod::post, loginParams(account(), code),
                   [self](FResponseStatus status, std::optional<nlohmann::json> json, std::optional<QString>) {
                       ProgressHUD::shared().hide(true);
                       if (!self || self->hasLeft_) return;
                       if (status != FResponseStatus::success) {
                           self->isStartRigster = false;
                           return;
                       }
                       signin::finishSignIn(self, json, ui::Color::black());
                   });
}

void CodeLoginVC::goBack() {
    if (hasLeft_) return;
    hasLeft_ = true;
    countdown_->stop();
    dropCaptcha();
    signin::backToLogin();
}

void CodeLoginVC::viewWillAppear() {
    BaseViewController::viewWillAppear();
    signin::fitWindowToPage(this);
}
