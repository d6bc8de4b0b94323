#pragma once

#include <QMap>
#include <QPointer>

#include "login/sign_in_flow.h"
#include "shell/base_view_controller.h"

class CountryPasswordFormView;

// What the phone registration and password recovery pages share: the form
// pinned at 800 x 550, the country chooser (opening on China), the SMS code
// button with its countdown, the input checks and going back to the login.
class CountryCodeFormVC : public BaseViewController {
    Q_OBJECT
public:
    ~CountryCodeFormVC() override;

    QMap<QString, QString> countryModel{{QStringLiteral("name"), QStringLiteral("中国")},
                                        {QStringLiteral("code"), QStringLiteral("86")}};
    CodeCountdown* countdown() const { return countdown_; }
    CountryPasswordFormView* form();

    // Code 1: sends the SMS code to the typed number.
    void sendCode();
    // Code 2. From here on the page takes no clicks and its pending replies
    // change nothing: it stays alive until the next page is installed.
    void goBack();
    bool hasLeft() const { return hasLeft_; }
    // The chooser's action.
    void toSelct();

protected:
    CountryCodeFormVC();
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;

    virtual CountryPasswordFormView* makeForm() = 0;
    // Code 3.
    virtual void confirm() = 0;

    // Shows the alert and returns true when the form is not ready, checking
    // the number, the code and the password pair in `order`, then the number's
    // and code's form.
    enum class Check { phone, code, password };
    bool refuseForm(std::initializer_list<Check> order, const QString& emptyPhoneMessage);
    // "country" (when the record has one) and "mobile" or `phoneKey`.
    nlohmann::json countryParams(const QString& phoneKey) const;

private:
    void chooseCountry(int index);

    QPointer<CountryPasswordFormView> form_;
    CodeCountdown* countdown_;
    bool sendPending_ = false;
    bool hasLeft_ = false;
};
