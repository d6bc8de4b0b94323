#include "login/phone_login_vc.h"

#include "common/country_codes.h"
#include "common/print_log.h"
#include "login/code_login_views.h"
#include "login/login_form_controls.h"
#include "platform/appkit/pop_up_button.h"
#include "platform/appkit/text_field.h"

PhoneLoginVC::PhoneLoginVC() = default;

PhoneMainVeiw* PhoneLoginVC::mianView() { return static_cast<PhoneMainVeiw*>(form()); }

CodeLoginFormView* PhoneLoginVC::makeForm() {
    auto* form = new PhoneMainVeiw;
    QPointer<PhoneLoginVC> self(this);
    form->countryBtn()->selectBtn()->action = [self](ui::PopUpButton*) {
        if (self) self->toSelct();
    };
    return form;
}

void PhoneLoginVC::viewDidLoad() {
    CodeLoginVC::viewDidLoad();
    // The chooser opens on China, found by its code: its place in the sorted
    // table is not fixed (item 19 is South Korea).
    const QList<CountryRow> countries = countryCodeList();
    int china = 0;
    for (int i = 0; i < countries.size(); ++i) {
        if (countries[i].value(QStringLiteral("code")) == QLatin1String("86")) {
            china = i;
            break;
        }
    }
    mianView()->countryBtn()->selectBtn()->selectItemAtIndex(china);
    chooseCountry(china);
}

void PhoneLoginVC::toSelct() {
    const int index = mianView()->countryBtn()->selectBtn()->indexOfSelectedItem();
    printLog({index});
    chooseCountry(index);
}

void PhoneLoginVC::chooseCountry(int index) {
    const QList<CountryRow> countries = countryCodeList();
    if (index < 0 || index >= countries.size()) return;
    countryModel = countries[index];
    mianView()->codeLab()->setStringValue(QStringLiteral("+") + countryModel.value(QStringLiteral("code")));
}


nlohmann::json PhoneLoginVC::sendCodeParams(const QString& account, const QString& validate) const {
    nlohmann::json params = nlohmann::json::object();
    if (countryModel.contains(QStringLiteral("code"))) {
        params["country"] = countryModel.value(QStringLiteral("code")).toStdString();
    }
    params["mobile"] = account.toStdString();
    params["validate"] = validate.toStdString();
    return params;
}

nlohmann::json PhoneLoginVC::loginParams(const QString& account, const QString& code) const {
    nlohmann::json params = {{"type", 1}};
    if (countryModel.contains(QStringLiteral("code"))) {
        params["country"] = countryModel.value(QStringLiteral("code")).toStdString();
    }
    params["account"] = account.toStdString();
    params["verificationCode"] = code.toStdString();
    params["code"] = code.toStdString();
    params["osRegister"] = "mac-official";
    return params;
}
