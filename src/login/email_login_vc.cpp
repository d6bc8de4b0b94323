#include "login/email_login_vc.h"

#include "login/code_login_views.h"

EmailLoginVC::EmailLoginVC() = default;

EmailMainView* EmailLoginVC::mianView() { return static_cast<EmailMainView*>(form()); }

CodeLoginFormView* EmailLoginVC::makeForm() { return new EmailMainView; }


nlohmann::json EmailLoginVC::sendCodeParams(const QString& account, const QString& validate) const {
    return {{"email", account.toStdString()}, {"validate", validate.toStdString()}};
}

nlohmann::json EmailLoginVC::loginParams(const QString& account, const QString& code) const {
    return {{"type", 10}, {"account", account.toStdString()}, {"code", code.toStdString()}, {"osRegister", "mac-official"}};
}
