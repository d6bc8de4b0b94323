#pragma once

#include "login/code_login_vc.h"

class EmailMainView;

// The e-mail code login page: an address and a code sent to it after the
// captcha; an unknown address becomes a new account.
class EmailLoginVC : public CodeLoginVC {
    Q_OBJECT
public:
    EmailLoginVC();
    EmailMainView* mianView();

protected:
    CodeLoginFormView* makeForm() override;
    QString emptyAccountMessage() const override { return QStringLiteral("请输入邮箱"); }
    QString malformedAccountMessage() const override { return QStringLiteral("请输入正确的邮箱"); }
    QString sendCodePath() const override { return QStringLiteral("/api/Member/SendEmail"); }
    nlohmann::json sendCodeParams(const QString& account, const QString& validate) const override;
    nlohmann::json loginParams(const QString& account, const QString& code) const override;
};
