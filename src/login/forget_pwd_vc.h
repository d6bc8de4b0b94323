#pragma once

#include "login/country_code_form_vc.h"

class ForgetPwdView;

// A new password set with an SMS code. Success remembers the number and the
// new password and returns to the password login with both filled in.
class ForgetPwdVC : public CountryCodeFormVC {
    Q_OBJECT
public:
    ForgetPwdVC();

    ForgetPwdView* mianView();
    // True while a reset request runs: one click, one request.
    bool isResetting = false;

protected:
    CountryPasswordFormView* makeForm() override;
    void confirm() override;
};
