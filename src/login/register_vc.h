#pragma once

#include <QPointer>

#include "shell/base_view_controller.h"

class RegisterMainView;

// Registration with an account name, a password and an image code that the
// server issues as a picture. Success signs the new user in and goes home.
class RegisterVC : public BaseViewController {
    Q_OBJECT
public:
    RegisterVC();

    RegisterMainView* mianView();
    // True from an accepted "确认" until the form is refused or the request
    // fails: one click, one request.
    bool isStartRigster = false;

    void fetchImageCode();
    void registerAccount();
    void goBack();
    void openPhoneRegistration();

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    void refuse(const QString& message);

    QPointer<RegisterMainView> mianView_;
    // Set on "返回" or the phone link: the page stays alive until the next
    // page is installed, taking no clicks and letting no reply sign in.
    bool hasLeft_ = false;
};
