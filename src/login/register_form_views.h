#pragma once

#include <functional>
#include <initializer_list>

#include "login/login_view_kit.h"

class LoginButtonView;
class LoginLeftView;
class LoginSecureFieldView;
class LoginTextFieldView;
class CounstomImgBtnView;

namespace ui {
class Button;
class ImageView;
}  // namespace ui

// What the account registration, phone registration and password recovery
// forms share: the left panel, the white card with its title, the account and
// code rows, two password pairs (a secure field and a plain twin in the same
// place, an eye icon switching which one shows) and the two pill buttons.
// Action codes (the buttons' tags): 1 the code button, 2 "返回", 3 "确认".
class PasswordPairFormView : public LoginSwallowingView {
    Q_OBJECT
public:
    std::function<void(int)> didSelectItem;

    LoginLeftView* leftView() const { return leftView_; }
    ui::View* bgView() const { return bgView_; }
    ui::TextField* titleLab() const { return titleLab_; }
    ui::ImageView* userImg() const { return userImg_; }
    ui::ImageView* codeImg() const { return codeImg_; }
    ui::ImageView* pwdImg() const { return pwdImg_; }
    ui::ImageView* pwd1Img() const { return pwd1Img_; }
    ui::ImageView* seeImg() const { return seeImg_; }
    ui::ImageView* see1Img() const { return see1Img_; }
    LoginTextFieldView* phoneText() const { return phoneText_; }
    LoginTextFieldView* codeText() const { return codeText_; }
    LoginSecureFieldView* pwdText() const { return pwdText_; }
    LoginTextFieldView* pwd1Text() const { return pwd1Text_; }
    LoginSecureFieldView* pwdAText() const { return pwdAText_; }
    LoginTextFieldView* pwdA1Text() const { return pwdA1Text_; }
    ui::Button* codeBtn() const { return codeBtn_; }
    ui::Button* cancleBtn() const { return cancleBtn_; }
    ui::Button* loginBtn() const { return loginBtn_; }

    bool isPwdSee = false;
    bool isPwdSee1 = false;

    // The typed values, each pair read from the field the user sees.
    QString phone() const;
    QString code() const;
    QString password() const;
    QString confirmation() const;

    // Reports the clicked button's tag.
    void didTap1(ui::View* tapped);
    // Switches the pair of the clicked eye (tag 1: the confirmation), keeping
    // the typed text.
    void didTap(ui::View* eye);

protected:
    PasswordPairFormView(const QString& title, double seeSize);

    // Layout helpers: an icon row below `above`, a separator below an icon,
    // a text entry 15 right of its icon ending `rightInset` inside the card,
    // a button or image centred on an icon at the card's right.
    static void iconBelow(ui::View* icon, ui::View* above, double gap);
    static void separatorBelow(ui::View* line, ui::View* icon);
    static void entryBeside(ui::View* entry, ui::View* icon, double rightInset);
    static void rightOf(ui::View* view, ui::View* icon, double width, double height, ui::View* rightEdge = nullptr);
    // The password rows below `above`, then the pill buttons with the gap
    // between them; returns the last separator.
    void layoutPasswordRows(ui::View* above, ui::View* line1, ui::View* line2, double buttonGap);
    // Adds views to the card in order.
    void addToCard(std::initializer_list<ui::View*> views);
    // The title at the card's top left.
    void layoutTitle();

    LoginLeftView* leftView_;
    ui::View* bgView_;
    ui::TextField* titleLab_;
    ui::ImageView* userImg_;
    ui::ImageView* codeImg_;
    ui::ImageView* pwdImg_;
    ui::ImageView* pwd1Img_;
    ui::ImageView* seeImg_;
    ui::ImageView* see1Img_;
    LoginTextFieldView* phoneText_;
    LoginTextFieldView* codeText_;
    LoginSecureFieldView* pwdText_;
    LoginTextFieldView* pwd1Text_;
    LoginSecureFieldView* pwdAText_;
    LoginTextFieldView* pwdA1Text_;
    ui::Button* codeBtn_;
    ui::Button* cancleBtn_;
    ui::Button* loginBtn_;
    double seeSize_ = 20;
};

// Registration by account name, password and an image code from the server.
// Action 4: "手机号码注册".
class RegisterMainView : public PasswordPairFormView {
    Q_OBJECT
public:
    RegisterMainView();
    ui::View* line1() const { return line1_; }
    ui::View* line2() const { return line2_; }
    ui::View* line3() const { return line3_; }
    ui::View* line4() const { return line4_; }
    ui::ImageView* iconImg() const { return iconImg_; }
    CounstomImgBtnView* rigsterPLab() const { return rigsterPLab_; }
    void didTapphone();

private:
    ui::View* line1_;
    ui::View* line2_;
    ui::View* line3_;
    ui::View* line4_;
    ui::ImageView* iconImg_;
    CounstomImgBtnView* rigsterPLab_;
};

// The forms with a country chooser above the phone number.
class CountryPasswordFormView : public PasswordPairFormView {
    Q_OBJECT
public:
    ui::ImageView* countryImg() const { return countryImg_; }
    LoginButtonView* countryBtn() const { return countryBtn_; }
    ui::View* line(int n) const { return lines_[n - 1]; }

protected:
    CountryPasswordFormView(const QString& title, double seeSize);
    // Title, country, phone and code rows down to the third separator;
    // `codeNeighbour` (when given) sits left of the code button.
    void layoutCountryRows(double codeRightInset, double codeWidth, double codeHeight, ui::View* codeNeighbour);

    ui::ImageView* countryImg_;
    LoginButtonView* countryBtn_;
    ui::View* lines_[5];
};

// Registration by phone number and an SMS code.
class RegisterPhoneMainView : public CountryPasswordFormView {
    Q_OBJECT
public:
    RegisterPhoneMainView();
    ui::ImageView* downImg() const { return downImg_; }

private:
    ui::ImageView* downImg_;
};

// A new password set with an SMS code.
class ForgetPwdView : public CountryPasswordFormView {
    Q_OBJECT
public:
    ForgetPwdView();
    ui::ImageView* iconImg() const { return iconImg_; }

private:
    ui::ImageView* iconImg_;
};
