#include "login/country_code_form_vc.h"

#include "api/f_network_tool.h"
#include "common/country_codes.h"
#include "common/print_log.h"
#include "login/login_form_controls.h"
#include "login/register_form_views.h"
#include "platform/appkit/button.h"
#include "platform/appkit/pop_up_button.h"
#include "platform/appkit/text_field.h"
#include "shell/tip_alert_view.h"

CountryCodeFormVC::CountryCodeFormVC() : countdown_(new CodeCountdown(this)) {
    QPointer<CountryCodeFormVC> self(this);
    countdown_->showOn([self]() -> ui::Button* { return self && self->form_ ? self->form_->codeBtn() : nullptr; });
}

CountryCodeFormVC::~CountryCodeFormVC() { countdown_->stop(); }

CountryPasswordFormView* CountryCodeFormVC::form() {
    if (!form_) {
        form_ = makeForm();
        QPointer<CountryCodeFormVC> self(this);
        form_->didSelectItem = [self](int code) {
            if (!self || self->hasLeft_) return;
            switch (code) {
            case 1:
                self->sendCode();
                break;
            case 2:
                self->goBack();
                break;
            case 3:
                self->confirm();
                break;
            default:
                break;
            }
        };
        form_->countryBtn()->selectBtn()->action = [self](ui::PopUpButton*) {
            if (self) self->toSelct();
        };
    }
    return form_;
}

void CountryCodeFormVC::viewDidLoad() {
    BaseViewController::viewDidLoad();
    signin::fillPage(this, form());
    // The chooser opens on China, found by its code: its place in the sorted
    // table is not fixed (item 19 is South Korea).
    const QList<CountryRow> countries = countryCodeList();
    for (int i = 0; i < countries.size(); ++i) {
        if (countries[i].value(QStringLiteral("code")) == QLatin1String("86")) {
            form()->countryBtn()->selectBtn()->selectItemAtIndex(i);
            break;
        }
    }
    chooseCountry(form()->countryBtn()->selectBtn()->indexOfSelectedItem());
}

void CountryCodeFormVC::viewWillAppear() {
    BaseViewController::viewWillAppear();
    signin::fitWindowToPage(this);
}

void CountryCodeFormVC::viewWillDisappear() {
    BaseViewController::viewWillDisappear();
    countdown_->stop();
}

void CountryCodeFormVC::toSelct() { chooseCountry(form()->countryBtn()->selectBtn()->indexOfSelectedItem()); }

void CountryCodeFormVC::chooseCountry(int index) {
    const QList<CountryRow> countries = countryCodeList();
    if (index >= 0 && index < countries.size()) countryModel = countries[index];
}

nlohmann::json CountryCodeFormVC::countryParams(const QString& phoneKey) const {
    nlohmann::json params = nlohmann::json::object();
    if (countryModel.contains(QStringLiteral("code"))) {
        params["country"] = countryModel.value(QStringLiteral("code")).toStdString();
    }
    params[phoneKey.toStdString()] = form_ ? form_->phone().toStdString() : std::string();
    return params;
}

void CountryCodeFormVC::sendCode() {
    // One click, one request: no send while one runs or the countdown counts.
    if (sendPending_ || countdown_->isRunning()) return;
    const QString phone = form()->phone();
    if (phone.isEmpty()) {
        TipAlertView::show(view(), QStringLiteral("请输入手机号"), QStringLiteral("确定"));
        return;
    }
    if (!signin::isSendable(phone)) {
        TipAlertView::show(view(), QStringLiteral("请输入正确的手机号"), QStringLiteral("确定"));
        return;
    }
    sendPending_ = true;
    form()->codeBtn()->setEnabled(false);
    QPointer<CountryCodeFormVC> self(this);
    tool().request(QStringLiteral("/api/Member/sendcode"), HTTPMethod::get, countryParams(QStringLiteral("mobile")),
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

bool CountryCodeFormVC::refuseForm(std::initializer_list<Check> order, const QString& emptyPhoneMessage) {
    CountryPasswordFormView* f = form();
    const QString phone = f->phone();
    const QString code = f->code();
    const QString password = f->password();
    const QString confirmation = f->confirmation();
    auto refuse = [this](const QString& message) {
        TipAlertView::show(view(), message, QStringLiteral("确定"));
        return true;
    };
    for (Check check : order) {
        switch (check) {
        case Check::phone:
            if (phone.isEmpty()) return refuse(emptyPhoneMessage);
            break;
        case Check::code:
            if (code.isEmpty()) return refuse(QStringLiteral("请输入验证码"));
            break;
        case Check::password:
            if (password.isEmpty()) return refuse(QStringLiteral("请输入6-12位的数字字母组合"));
            if (confirmation.isEmpty()) return refuse(QStringLiteral("请输入确认密码"));
            // Exact comparison: letter case counts.
            if (password != confirmation) return refuse(QStringLiteral("两次密码不一致"));
            break;
        }
    }
    if (!signin::isSendable(phone)) return refuse(QStringLiteral("请输入正确的手机号"));
    if (!signin::isSendable(code)) return refuse(QStringLiteral("请输入正确的验证码"));
    return false;
}

void CountryCodeFormVC::goBack() {
    if (hasLeft_) return;
    hasLeft_ = true;
    countdown_->stop();
    signin::backToLogin();
}
