#include "login/register_phone_vc.h"

#include "api/f_network_tool.h"
#include "login/register_form_views.h"
#include "platform/appkit/text_field.h"
#include "shell/progress_hud.h"

RegisterPhoneVC::RegisterPhoneVC() = default;

RegisterPhoneMainView* RegisterPhoneVC::mianView() { return static_cast<RegisterPhoneMainView*>(form()); }

CountryPasswordFormView* RegisterPhoneVC::makeForm() {
    auto* view = new RegisterPhoneMainView;
    view->titleLab()->setStringValue(QStringLiteral("手机号注册"));
    return view;
}

void RegisterPhoneVC::confirm() {
    if (isStartRigster) return;
    isStartRigster = true;
    if (refuseForm({Check::phone, Check::code, Check::password}, QStringLiteral("请输入账号"))) {
        isStartRigster = false;
        return;
    }
    nlohmann::json params = countryParams(QStringLiteral("account"));
    params["verificationCode"] = form()->code().toStdString();
    params["password"] = form()->password().toStdString();
    params["osRegister"] = "mac-official";
    ProgressHUD::shared().show(QStringLiteral("注册中..."), ProgressHUDMode::indeterminate());
    QPointer<RegisterPhoneVC> self(this);
    tool().request(QStringLiteral("/api/Member/MobileRegiest"), HTTPMethod::post, params,
                   [self](FResponseStatus status, std::optional<nlohmann::json> json, std::optional<QString>) {
                       // The spinner belongs to this request: it goes even
                       // when the page has been left meanwhile.
                       ProgressHUD::shared().hide(true);
                       if (!self || self->hasLeft()) return;
                       if (status != FResponseStatus::success) {
                           self->isStartRigster = false;
                           return;
                       }
                       signin::finishSignIn(self, json, ui::Color::black());
                   });
}
