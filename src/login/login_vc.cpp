#include "login/login_vc.h"

#include <QCoreApplication>
#include <QDateTime>

#include "store/defaults.h"
#include "api/f_network_tool.h"
#include "api/login_session.h"
#include "common/print_log.h"
#include "login/email_login_vc.h"
#include "login/login_form_controls.h"
#include "login/login_left_view.h"
#include "login/login_mian_view.h"
#include "login/phone_login_vc.h"
#include "login/sign_in_flow.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/text_field.h"
#include "shell/progress_hud.h"
#include "shell/tip_alert_view.h"

namespace {

const QString kLoginUser = QStringLiteral("login_user");
const QString kLoginPwd = QStringLiteral("login_pwd");

std::function<ui::ViewController*()>& forgetPasswordFactory() {
    static std::function<ui::ViewController*()> factory;
    return factory;
}

std::function<void(ui::View*, const nlohmann::json&)>& versionCheck() {
    static std::function<void(ui::View*, const nlohmann::json&)> check;
    return check;
}

}  // namespace

LoginVC::LoginVC() = default;

LoginVC::~LoginVC() { dropCaptcha(); }

void LoginVC::setForgetPasswordPageFactory(std::function<ui::ViewController*()> factory) {
    forgetPasswordFactory() = std::move(factory);
}

void LoginVC::setVersionCheck(std::function<void(ui::View*, const nlohmann::json&)> check) {
    versionCheck() = std::move(check);
}

LoginMianView* LoginVC::mianView() {
    if (!mianView_) {
        mianView_ = new LoginMianView;
        QPointer<LoginVC> self(this);
        mianView_->didSelectItem = [self](int item) {
            if (!self) return;
            self->index = item;
            self->handleSelection();
        };
        loginkit::onClick(mianView_->pwdView()->iconImg(), [self](ui::View*) {
            if (self) self->getNewCode();
        });
        loginkit::onClick(mianView_->pwdView()->reflshImg(), [self](ui::View*) {
            if (self) self->getNewCode();
        });
    }
    return mianView_;
}

void LoginVC::viewDidLoad() {
    BaseViewController::viewDidLoad();
    view()->setWantsLayer(true);
    view()->layer()->setBackgroundColor(ui::Color::white());
    signin::fillPage(this, mianView());
    Defaults::shared().removeObject(QStringLiteral("login_token"));
    getNewCode();
    LoginPwdView* form = mianView()->pwdView();
    if (auto user = Defaults::shared().string(kLoginUser)) form->phoneText()->textFiled()->setStringValue(*user);
    if (auto pwd = Defaults::shared().string(kLoginPwd)) form->pwdText()->textFiled()->setStringValue(*pwd);

    signin::fetchContactList(this, mianView()->leftView(), ui::Image::named(QStringLiteral("login_nodata")));

    QPointer<LoginVC> self(this);
    tool().request(QStringLiteral("/api/sysversion/getversion"), HTTPMethod::get, nlohmann::json::object(),
                   [self](FResponseStatus status, std::optional<nlohmann::json> json, std::optional<QString>) {
                       if (!self || status != FResponseStatus::success || !json) return;
                       self->checkVersion(json->is_object() && json->contains("result") ? json->at("result")
                                                                                         : nlohmann::json());
                   });
}

void LoginVC::getNewCode() {
    num = QString::number(static_cast<double>(QDateTime::currentMSecsSinceEpoch()), 'g', 17);
    QPointer<LoginVC> self(this);
    tool().request(QStringLiteral("/api/Member/GetNewCode"), HTTPMethod::get, {{"num", num.toStdString()}},
                   [self](FResponseStatus status, std::optional<nlohmann::json> json, std::optional<QString>) {
                       if (!self || status != FResponseStatus::success || !json || !json->is_object()) return;
                       if (!json->contains("result") || !json->at("result").is_string()) return;
                       const QByteArray base64 = QByteArray::fromStdString(json->at("result").get<std::string>());
                       auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
                       if (!decoded) return;
                       if (auto image = ui::Image::fromData(*decoded)) {
                           self->mianView()->pwdView()->iconImg()->setImage(*image);
                       }
                   });
}

void LoginVC::checkVersion(const nlohmann::json& result) {
    ui::View* host = view()->superview() ? view()->superview() : view();
    if (versionCheck()) {
        versionCheck()(host, result);
    } else {
        printLog({QStringLiteral("版本信息:"), result});
    }
}

void LoginVC::handleSelection() {
    switch (index) {
    case 0:
        printLog({"手机验证"});
        signin::switchPage(1, 0.25, std::nullopt, [] { return new PhoneLoginVC; });
        break;
    case 1:
        printLog({"邮箱验证"});
        signin::switchPage(1, 0.25, std::nullopt, [] { return new EmailLoginVC; });
        break;
    case 2:
        printLog({"忘记密码"});
        if (forgetPasswordFactory()) signin::switchPage(1, 0.01, std::nullopt, forgetPasswordFactory());
        break;
    case 3:
        printLog({"登录"});
        startLogin();
        break;
    case 4:
        printLog({"自动登录"});
        isAutoLogin = !isAutoLogin;
        break;
    default:
        break;
    }
}

void LoginVC::startLogin() {
    // One click, one request: no second captcha while one is shown or a
    // login is on its way.
    if (captchaView_ || loginPending_) return;
    Defaults::shared().removeObject(QStringLiteral("login_token"));
    LoginPwdView* form = mianView()->pwdView();
    if (form->account().isEmpty()) {
        TipAlertView::show(view(), QStringLiteral("请输入账号"), QStringLiteral("确定"));
        return;
    }
    if (form->password().isEmpty()) {
        TipAlertView::show(view(), QStringLiteral("请输入密码"), QStringLiteral("确定"));
        return;
    }
    captchaView_ = signin::showCaptcha(view(), this);
}

void LoginVC::dropCaptcha() {
    signin::dropCaptcha(captchaView_);
}

void LoginVC::captchaViewDidReceiveMessage(CaptchaView* captcha, const nlohmann::json& message) {
    const std::optional<QString> validate = signin::captchaValidate(message);
    if (!validate || captcha != captchaView_) return;
    dropCaptcha();
    login(*validate);
}

void LoginVC::captchaViewDidClose(CaptchaView* captcha) {
    if (captcha == captchaView_) dropCaptcha();
}

void LoginVC::login(const QString& validate) {
    if (loginPending_) return;
    Defaults::shared().removeObject(QStringLiteral("login_token"));
    LoginPwdView* form = mianView()->pwdView();
    const QString account = form->account();
    const QString password = form->password();
    if (account.isEmpty()) {
        TipAlertView::show(view(), QStringLiteral("请输入账号"), QStringLiteral("确定"));
        return;
    }
    if (password.isEmpty()) {
        TipAlertView::show(view(), QStringLiteral("请输入密码"), QStringLiteral("确定"));
        return;
    }
    const nlohmann::json body = {{"type", 11},
                                 {"account", account.toStdString()},
                                 {"password", password.toStdString()},
                                 {"osRegister", "mac-official"},
                                 {"validate", validate.toStdString()}};
    loginPending_ = true;
    ProgressHUD::shared().show(QStringLiteral("登录中..."), ProgressHUDMode::indeterminate());
    QPointer<LoginVC> self(this);
    tool().request(QStringLiteral("/api/Member/NewLogin"), HTTPMethod::post, body,
                   [self, password](FResponseStatus status, std::optional<nlohmann::json> json, std::optional<QString>) {
                       ProgressHUD::shared().hide(true);
                       if (!self) return;
                       if (status != FResponseStatus::success) {
                           self->loginPending_ = false;
                           return;
                       }
                       signin::finishSignIn(self, json, ui::Color::white(), [self, password] {
                           if (!self) return;
                           Defaults::shared().setValue(kLoginUser, self->mianView()->pwdView()->account());
                           Defaults::shared().setValue(kLoginPwd, password);
                       });
                   });
}

void LoginVC::viewWillAppear() {
    BaseViewController::viewWillAppear();
    signin::fitWindowToPage(this);
}
