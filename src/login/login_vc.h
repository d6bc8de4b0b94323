#pragma once

#include "shell/base_view_controller.h"

// The login page. For now only a titled page in the main window; the sign-in
// forms come with the login feature.
class LoginVC : public BaseViewController {
    Q_OBJECT
public:
    LoginVC();

protected:
    void loadView() override;
};
