#pragma once

#include <QMap>

#include "login/code_login_vc.h"

class PhoneMainVeiw;

// The SMS-code login page: country, number, a code sent by SMS after the
// captcha; an unknown number becomes a new account.
class PhoneLoginVC : public CodeLoginVC {
    Q_OBJECT
public:
    PhoneLoginVC();

    QMap<QString, QString> countryModel{{QStringLiteral("name"), QStringLiteral("中国")},
                                        {QStringLiteral("code"), QStringLiteral("86")}};
    PhoneMainVeiw* mianView();
    // The country pop-up's action.
    void toSelct();

protected:
    void viewDidLoad() override;
    CodeLoginFormView* makeForm() override;
    QString emptyAccountMessage() const override { return QStringLiteral("请输入手机号"); }
    QString malformedAccountMessage() const override { return QStringLiteral("请输入正确的手机号"); }
    QString sendCodePath() const override { return QStringLiteral("/api/Member/sendcode"); }
    nlohmann::json sendCodeParams(const QString& account, const QString& validate) const override;
    nlohmann::json loginParams(const QString& account, const QString& code) const override;

private:
    void chooseCountry(int index);
};
