#include "login/register_vc.h"

#include "api/f_network_tool.h"
#include "common/print_log.h"
#include "login/register_form_views.h"
#include "login/register_phone_vc.h"
#include "login/sign_in_flow.h"
#include "platform/appkit/button.h"
#include "platform/appkit/image_view.h"
#include "shell/progress_hud.h"
#include "shell/tip_alert_view.h"

RegisterVC::RegisterVC() = default;

RegisterMainView* RegisterVC::mianView() {
    if (!mianView_) {
        mianView_ = new RegisterMainView;
        mianView_->titleLab()->setStringValue(QStringLiteral("账号密码注册"));
        QPointer<RegisterVC> self(this);
        mianView_->didSelectItem = [self](int code) {
            if (!self || self->hasLeft_) return;
            switch (code) {
            case 1:
                self->fetchImageCode();
                break;
            case 2:
                self->goBack();
                break;
            case 3:
                if (self->isStartRigster) return;
                self->isStartRigster = true;
                self->registerAccount();
                break;
            case 4:
                self->openPhoneRegistration();
                break;
            default:
                break;
            }
        };
    }
    return mianView_;
}

void RegisterVC::viewDidLoad() {
    BaseViewController::viewDidLoad();
    signin::fillPage(this, mianView());
    fetchImageCode();
}

void RegisterVC::viewWillAppear() {
    BaseViewController::viewWillAppear();
    signin::fitWindowToPage(this);
}

void RegisterVC::fetchImageCode() {
    ui::Button* button = mianView()->codeBtn();
    if (!button->isEnabled()) return;
    button->setEnabled(false);
    QPointer<RegisterVC> self(this);
    tool().request(QStringLiteral("/api/Member/GetNewCode"), HTTPMethod::get, nlohmann::json::object(),
                   [self](FResponseStatus status, std::optional<nlohmann::json> json, std::optional<QString>) {
                       if (!self) return;
                       self->mianView()->codeBtn()->setEnabled(true);
                       if (status != FResponseStatus::success) return;
                       std::string result;
                       if (json && json->is_object() && json->contains("result") && json->at("result").is_string()) {
                           result = json->at("result").get<std::string>();
                       }
                       // Text that is not Base64, or bytes that are no
                       // picture, clear the image rather than keep a stale one.
                       const auto decoded = QByteArray::fromBase64Encoding(
                           QByteArray::fromStdString(result), QByteArray::AbortOnBase64DecodingErrors);
                       std::optional<ui::Image> image;
                       if (decoded) image = ui::Image::fromData(*decoded);
                       self->mianView()->iconImg()->setImage(image);
                   });
}

void RegisterVC::refuse(const QString& message) {
    TipAlertView::show(view(), message, QStringLiteral("确定"));
    isStartRigster = false;
}

void RegisterVC::registerAccount() {
    RegisterMainView* form = mianView();
    const QString account = form->phone();
    const QString password = form->password();
    const QString confirmation = form->confirmation();
    const QString code = form->code();
    if (account.isEmpty()) return refuse(QStringLiteral("请输入账号"));
    if (password.isEmpty()) return refuse(QStringLiteral("请输入6-12位的数字字母组合"));
    if (confirmation.isEmpty()) return refuse(QStringLiteral("请输入确认密码"));
    if (password != confirmation) return refuse(QStringLiteral("两次密码不一致"));
    if (code.isEmpty()) return refuse(QStringLiteral("请输入验证码"));
    if (!signin::isSendable(account)) return refuse(QStringLiteral("请输入正确的账号"));
    if (!signin::isSendable(code)) return refuse(QStringLiteral("请输入正确的验证码"));
    const nlohmann::json params = {{"account", account.toStdString()},
                                   {"password", password.toStdString()},
                                   {"osRegister", "mac-official"},
                                   {"verificationCode", code.toStdString()}};
    ProgressHUD::shared().show(QStringLiteral("注册中..."), ProgressHUDMode::indeterminate());
    QPointer<RegisterVC> self(this);
    tool().request(QStringLiteral("/api/Member/Regiest"), HTTPMethod::post, params,
                   [self](FResponseStatus status, std::optional<nlohmann::json> json, std::optional<QString>) {
                       // The spinner belongs to this request: it goes even
                       // when the page has been left meanwhile.
                       ProgressHUD::shared().hide(true);
                       if (!self || self->hasLeft_) return;
                       if (status != FResponseStatus::success) {
                           self->isStartRigster = false;
                           return;
                       }
                       signin::finishSignIn(self, json, ui::Color::black());
                   });
}

void RegisterVC::goBack() {
    hasLeft_ = true;
    signin::backToLogin();
}

void RegisterVC::openPhoneRegistration() {
    hasLeft_ = true;
    signin::switchPage(1, 0.25, std::nullopt, [] { return new RegisterPhoneVC; });
}
