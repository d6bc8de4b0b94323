#include "login/forget_pwd_vc.h"

#include "store/defaults.h"
#include "api/f_network_tool.h"
#include "login/login_form_controls.h"
#include "login/register_form_views.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/window.h"

ForgetPwdVC::ForgetPwdVC() = default;

ForgetPwdView* ForgetPwdVC::mianView() { return static_cast<ForgetPwdView*>(form()); }

CountryPasswordFormView* ForgetPwdVC::makeForm() {
    auto* view = new ForgetPwdView;
    view->titleLab()->setStringValue(QStringLiteral("忘记密码"));
    return view;
}

void ForgetPwdVC::confirm() {
    if (isResetting) return;
    CountryPasswordFormView* f = form();
    // The typed text is committed before it is read.
    if (ui::Window* window = view()->window()) window->makeFirstResponder(nullptr);
    if (refuseForm({Check::phone, Check::code, Check::password}, QStringLiteral("请输入手机号"))) return;
    const QString password = f->password();
    nlohmann::json params = countryParams(QStringLiteral("mobile"));
    params["code"] = f->code().toStdString();
    params["password"] = password.toStdString();
    isResetting = true;
    QPointer<ForgetPwdVC> self(this);
    tool().request(QStringLiteral("/api/Member/forgetpassword"), HTTPMethod::post, params,
                   [self, password](FResponseStatus status, std::optional<nlohmann::json> json, std::optional<QString>) {
                       if (!self || self->hasLeft()) return;
                       self->isResetting = false;
                       if (status != FResponseStatus::success || !json) return;
                       // The password goes to the keychain-backed entry.
                       Defaults::shared().setValue(QStringLiteral("login_user"), self->form()->phone());
                       Defaults::shared().setValue(QStringLiteral("login_pwd"), password);
                       self->goBack();
                   });
}
