#include "login/register_form_views.h"

#include "common/global_helpers.h"
#include "login/login_form_controls.h"
#include "login/login_left_view.h"
#include "platform/appkit/button.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/pop_up_button.h"
#include "platform/appkit/text_field.h"

PasswordPairFormView::PasswordPairFormView(const QString& title, double seeSize) {
    leftView_ = new LoginLeftView;
    bgView_ = loginkit::addFormHalves(this, leftView_);
    titleLab_ = loginkit::label(title, ui::Font::systemFont(20), ui::Color::black());
    userImg_ = loginkit::icon(QStringLiteral("login_user"));
    codeImg_ = loginkit::icon(QStringLiteral("login_yzm"));
    pwdImg_ = loginkit::icon(QStringLiteral("login_pwd"));
    pwd1Img_ = loginkit::icon(QStringLiteral("login_pwd"));
    seeImg_ = loginkit::icon(QStringLiteral("login_by"));
    see1Img_ = loginkit::icon(QStringLiteral("login_by"));
    see1Img_->setTag(1);
    phoneText_ = loginkit::entry<LoginTextFieldView>(QStringLiteral("请输入账号"));
    codeText_ = loginkit::entry<LoginTextFieldView>(QStringLiteral("请输入验证码"));
    const QString pwdHint = QStringLiteral("请输入6-12位的数字字母组合");
    const QString againHint = QStringLiteral("再次确认密码");
    pwdText_ = loginkit::entry<LoginSecureFieldView>(pwdHint);
    pwd1Text_ = loginkit::entry<LoginTextFieldView>(pwdHint);
    pwdAText_ = loginkit::entry<LoginSecureFieldView>(againHint);
    pwdA1Text_ = loginkit::entry<LoginTextFieldView>(againHint);
    pwd1Text_->setHidden(true);
    pwdA1Text_->setHidden(true);
    codeBtn_ = loginkit::codeButton(QStringLiteral("重新获取"));
    loginBtn_ = loginkit::pillButton(QStringLiteral("确认"), loginkit::loginGreen(), kFont15(), 3);
    cancleBtn_ = loginkit::pillButton(QStringLiteral("返回"), ui::Color::black().withAlphaComponent(0.1), kFont15(), 2);
    for (ui::View* button : std::initializer_list<ui::View*>{codeBtn_, loginBtn_, cancleBtn_}) {
        loginkit::onClick(button, [this](ui::View* tapped) { didTap1(tapped); });
    }
    for (ui::View* eye : std::initializer_list<ui::View*>{seeImg_, see1Img_}) {
        loginkit::onClick(eye, [this](ui::View* tapped) { didTap(tapped); });
    }
    seeSize_ = seeSize;
}

QString PasswordPairFormView::phone() const { return phoneText_->textFiled()->stringValue(); }
QString PasswordPairFormView::code() const { return codeText_->textFiled()->stringValue(); }

QString PasswordPairFormView::password() const {
    return isPwdSee ? pwd1Text_->textFiled()->stringValue() : pwdText_->textFiled()->stringValue();
}

QString PasswordPairFormView::confirmation() const {
    return isPwdSee1 ? pwdA1Text_->textFiled()->stringValue() : pwdAText_->textFiled()->stringValue();
}

void PasswordPairFormView::didTap1(ui::View* tapped) {
    if (didSelectItem) didSelectItem(tapped->tag());
}

void PasswordPairFormView::didTap(ui::View* eye) {
    const bool confirmation = eye->tag() == 1;
    bool& flag = confirmation ? isPwdSee1 : isPwdSee;
    ui::ImageView* icon = confirmation ? see1Img_ : seeImg_;
    LoginSecureFieldView* secure = confirmation ? pwdAText_ : pwdText_;
    LoginTextFieldView* plain = confirmation ? pwdA1Text_ : pwd1Text_;
    flag = !flag;
    loginkit::setImageNamed(icon, flag ? QStringLiteral("login_zy") : QStringLiteral("login_by"));
    if (flag) {
        plain->textFiled()->setStringValue(secure->textFiled()->stringValue());
        plain->textFiled()->becomeFirstResponder();
    } else {
        secure->textFiled()->setStringValue(plain->textFiled()->stringValue());
        secure->textFiled()->becomeFirstResponder();
    }
    secure->setHidden(flag);
    plain->setHidden(!flag);
}

void PasswordPairFormView::iconBelow(ui::View* icon, ui::View* above, double gap) {
    ui::snp(icon).makeConstraints([above, gap](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.top().equalTo(ui::snp(above).bottom()).offset(gap);
        make.width().height().equalTo(20);
    });
}

void PasswordPairFormView::separatorBelow(ui::View* line, ui::View* icon) {
    ui::snp(line).makeConstraints([icon](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.right().equalToSuperview().offset(-20);
        make.top().equalTo(ui::snp(icon).bottom()).offset(15);
        make.height().equalTo(1);
    });
}

void PasswordPairFormView::entryBeside(ui::View* entry, ui::View* icon, double rightInset) {
    ui::snp(entry).makeConstraints([icon, rightInset](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(icon).right()).offset(15);
        make.right().equalToSuperview().offset(-rightInset);
        make.centerY().equalTo(ui::snp(icon).centerY());
        make.height().equalTo(25);
    });
}

void PasswordPairFormView::rightOf(ui::View* view, ui::View* icon, double width, double height, ui::View* rightEdge) {
    ui::snp(view).makeConstraints([icon, width, height, rightEdge](ui::ConstraintMaker& make) {
        if (rightEdge)
            make.right().equalTo(ui::snp(rightEdge).left());
        else
            make.right().equalToSuperview().offset(-20);
        make.centerY().equalTo(ui::snp(icon).centerY());
        make.width().equalTo(width);
        make.height().equalTo(height);
    });
}

void PasswordPairFormView::layoutTitle() {
    ui::snp(titleLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.top().equalToSuperview();
    });
}

void PasswordPairFormView::layoutPasswordRows(ui::View* above, ui::View* line1, ui::View* line2, double buttonGap) {
    iconBelow(pwdImg_, above, 15);
    entryBeside(pwdText_, pwdImg_, 50);
    entryBeside(pwd1Text_, pwdImg_, 50);
    rightOf(seeImg_, pwdImg_, seeSize_, seeSize_);
    separatorBelow(line1, pwdImg_);
    iconBelow(pwd1Img_, line1, 15);
    entryBeside(pwdAText_, pwd1Img_, 50);
    entryBeside(pwdA1Text_, pwd1Img_, 50);
    rightOf(see1Img_, pwd1Img_, 20, 20);
    separatorBelow(line2, pwd1Img_);
    ui::snp(loginBtn_).makeConstraints([line2](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.right().equalToSuperview().offset(-20);
        make.top().equalTo(ui::snp(line2).bottom()).offset(15);
        make.height().equalTo(40);
    });
    ui::View* login = loginBtn_;
    ui::snp(cancleBtn_).makeConstraints([login, buttonGap](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.right().equalToSuperview().offset(-20);
        make.top().equalTo(ui::snp(login).bottom()).offset(buttonGap);
        make.height().equalTo(40);
    });
}

void PasswordPairFormView::addToCard(std::initializer_list<ui::View*> views) {
    for (ui::View* view : views) bgView_->addSubview(view);
}

RegisterMainView::RegisterMainView() : PasswordPairFormView(QStringLiteral("账号注册"), 15) {
    line1_ = loginkit::separator();
    line2_ = loginkit::separator();
    line3_ = loginkit::separator();
    line4_ = loginkit::separator();
    iconImg_ = new ui::ImageView;
    iconImg_->setImageAlignment(ui::ImageAlignment::center);
    iconImg_->setImageScaling(ui::ImageScaling::proportionallyUpOrDown);
    rigsterPLab_ = new CounstomImgBtnView;
    rigsterPLab_->textFiled()->setStringValue(QStringLiteral("手机号码注册"));
    loginkit::setImageNamed(rigsterPLab_->logoImg(), QStringLiteral("phone_zc"));
    loginkit::onClick(rigsterPLab_, [this](ui::View*) { didTapphone(); });
    addToCard({titleLab_, userImg_, phoneText_, line1_, codeImg_, codeText_, codeBtn_, iconImg_, line2_, pwdImg_, pwdText_,
               pwd1Text_, seeImg_, line3_, pwd1Img_, pwdAText_, pwdA1Text_, see1Img_, line4_, loginBtn_, cancleBtn_,
               rigsterPLab_});
    layoutTitle();
    iconBelow(userImg_, titleLab_, 30);
    entryBeside(phoneText_, userImg_, 20);
    separatorBelow(line1_, userImg_);
    iconBelow(codeImg_, line1_, 15);
    entryBeside(codeText_, codeImg_, 200);
    rightOf(codeBtn_, codeImg_, 70, 30);
    rightOf(iconImg_, codeImg_, 80, 40, codeBtn_);
    separatorBelow(line2_, codeImg_);
    layoutPasswordRows(line2_, line3_, line4_, 10);
    ui::View* cancel = cancleBtn_;
    ui::snp(rigsterPLab_).makeConstraints([cancel](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(cancel).bottom()).offset(20);
        make.width().equalTo(100);
        make.height().equalTo(60);
    });
}

void RegisterMainView::didTapphone() {
    if (didSelectItem) didSelectItem(4);
}

CountryPasswordFormView::CountryPasswordFormView(const QString& title, double seeSize)
    : PasswordPairFormView(title, seeSize) {
    countryImg_ = new ui::ImageView;
    countryBtn_ = loginkit::countryChooser();
    for (ui::View*& line : lines_) line = loginkit::separator();
}

void CountryPasswordFormView::layoutCountryRows(double codeRightInset, double codeWidth, double codeHeight,
                                                ui::View* codeNeighbour) {
    layoutTitle();
    iconBelow(countryImg_, titleLab_, 30);
    loginkit::placeBesideIcon(countryBtn_, countryImg_);
    separatorBelow(lines_[0], countryImg_);
    iconBelow(userImg_, lines_[0], 15);
    entryBeside(phoneText_, userImg_, 20);
    separatorBelow(lines_[1], userImg_);
    iconBelow(codeImg_, lines_[1], 15);
    entryBeside(codeText_, codeImg_, codeRightInset);
    rightOf(codeBtn_, codeImg_, codeWidth, codeHeight);
    if (codeNeighbour) rightOf(codeNeighbour, codeImg_, 80, 40, codeBtn_);
    separatorBelow(lines_[2], codeImg_);
}

RegisterPhoneMainView::RegisterPhoneMainView() : CountryPasswordFormView(QStringLiteral("手机号注册"), 20) {
    loginkit::setImageNamed(countryImg_, QStringLiteral("login_gj"));
    codeBtn_->setTitle(QStringLiteral("获取验证码"));
    downImg_ = loginkit::icon(QStringLiteral("down"));
    downImg_->setWantsLayer(true);
    downImg_->layer()->setBackgroundColor(ui::Color::white());
    addToCard({titleLab_, countryImg_, countryBtn_, lines_[0], userImg_, phoneText_, lines_[1], codeImg_, codeText_, codeBtn_,
               lines_[2], pwdImg_, pwdText_, pwd1Text_, seeImg_, lines_[3], pwd1Img_, pwdAText_, pwdA1Text_, see1Img_,
               lines_[4], downImg_, loginBtn_, cancleBtn_});
    layoutCountryRows(130, 100, 35, nullptr);
    ui::View* chooser = countryBtn_;
    ui::snp(downImg_).makeConstraints([chooser](ui::ConstraintMaker& make) {
        make.right().equalTo(ui::snp(chooser).right());
        make.centerY().equalTo(ui::snp(chooser).centerY());
        make.width().height().equalTo(20);
    });
    layoutPasswordRows(lines_[2], lines_[3], lines_[4], 15);
}

ForgetPwdView::ForgetPwdView() : CountryPasswordFormView(QStringLiteral("账号注册"), 15) {
    loginkit::setImageNamed(countryImg_, QStringLiteral("fuwuqi"));
    loginkit::setImageNamed(userImg_, QStringLiteral("login_gj"));
    phoneText_->textFiled()->setPlaceholderString(QStringLiteral("请输入手机号"));
    // Keeps the space beside the code button; it never shows a picture.
    iconImg_ = new ui::ImageView;
    iconImg_->setImageAlignment(ui::ImageAlignment::center);
    iconImg_->setImageScaling(ui::ImageScaling::proportionallyUpOrDown);
    addToCard({titleLab_, countryImg_, countryBtn_, lines_[0], userImg_, phoneText_, lines_[1], codeImg_, codeText_, codeBtn_,
               iconImg_, lines_[2], pwdImg_, pwdText_, pwd1Text_, seeImg_, lines_[3], pwd1Img_, pwdAText_, pwdA1Text_,
               see1Img_, lines_[4], loginBtn_, cancleBtn_});
    layoutCountryRows(200, 70, 30, iconImg_);
    layoutPasswordRows(lines_[2], lines_[3], lines_[4], 10);
}
