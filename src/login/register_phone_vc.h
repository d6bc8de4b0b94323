#pragma once

#include "login/country_code_form_vc.h"

class RegisterPhoneMainView;

// Registration with a phone number and an SMS code. Success signs the new
// user in and goes home.
class RegisterPhoneVC : public CountryCodeFormVC {
    Q_OBJECT
public:
    RegisterPhoneVC();

    RegisterPhoneMainView* mianView();
    // True from an accepted "确认" until the form is refused or the request
    // fails: one click, one request.
    bool isStartRigster = false;

protected:
    CountryPasswordFormView* makeForm() override;
    void confirm() override;
};
