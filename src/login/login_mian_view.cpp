#include "login/login_mian_view.h"

#include "account/net_channel_view.h"
#include "common/global_helpers.h"
#include "login/login_form_controls.h"
#include "login/login_left_view.h"
#include "platform/appkit/button.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/text_field.h"

using loginkit::label;

namespace {

void placeholderAndFont(ui::TextField* field, const QString& placeholder) {
    field->setPlaceholderString(placeholder);
    field->setFont(kFont16());
}

}  // namespace

LoginPwdView::LoginPwdView(const ui::Rect& frame) : LoginSwallowingView(frame) {
    bgView_ = loginkit::plate(ui::Color::white(), 5);
    addSubview(bgView_);
    ui::snp(bgView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().left().equalToSuperview();
        make.width().equalTo(400);
        make.height().equalTo(250);
    });
    titleLab_ = label(QStringLiteral("账号验证登录"), ui::Font::systemFont(20), ui::Color::black());
    bgView_->addSubview(titleLab_);
    ui::snp(titleLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(10);
        make.left().equalToSuperview().offset(20);
    });
    titltTipLab_ = label(QStringLiteral("所有账号登录即注册，无需额外注册账号"), kFont15(), loginkit::hintOrange());
    bgView_->addSubview(titltTipLab_);
    ui::View* title = titleLab_;
    ui::snp(titltTipLab_).makeConstraints([title](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(title).bottom()).offset(15);
        make.left().equalToSuperview().offset(20);
    });

    userImg_ = loginkit::icon(QStringLiteral("login_user"));
    phoneText_ = new LoginTextFieldView;
    placeholderAndFont(phoneText_->textFiled(), QStringLiteral("请输入账号"));
    line2_ = loginkit::separator();
    phoneTipLab_ = label(QStringLiteral("方便您的记忆，最好输入手机/邮箱等印象深刻的账户名"), kFont12(), loginkit::hintOrange());
    codeImg_ = loginkit::icon(QStringLiteral("login_yzm"));
    reflshImg_ = loginkit::icon(QStringLiteral("refash"));
    line3_ = loginkit::separator();
    pwdTipLab_ = label(QStringLiteral("密码为6-12位的数字字母组合"), kFont12(), loginkit::hintOrange());
    pwdImg_ = loginkit::icon(QStringLiteral("login_pwd"));
    pwdText_ = new LoginSecureFieldView;
    placeholderAndFont(pwdText_->textFiled(), QStringLiteral("请输入密码"));
    pwd1Text_ = new LoginTextFieldView;
    placeholderAndFont(pwd1Text_->textFiled(), QStringLiteral("请输入密码"));
    pwd1Text_->setHidden(true);
    seeImg_ = loginkit::icon(QStringLiteral("login_by"));
    loginkit::onClick(seeImg_, [this](ui::View*) { didTap(); });
    line4_ = loginkit::separator();
    // The image-code parts are added without a place: they show nothing.
    for (ui::View* view : std::initializer_list<ui::View*>{userImg_, phoneText_, line2_, phoneTipLab_, codeImg_, reflshImg_,
                                                           line3_, pwdTipLab_, pwdImg_, pwdText_, pwd1Text_, seeImg_, line4_}) {
        bgView_->addSubview(view);
    }
    for (ui::View* hidden : std::initializer_list<ui::View*>{codeImg_, reflshImg_, line4_}) {
        hidden->setFrame(ui::Rect(0, 0, 0, 0));
    }

    ui::View* tip = titltTipLab_;
    ui::snp(userImg_).makeConstraints([tip](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.top().equalTo(ui::snp(tip).bottom()).offset(30);
        make.width().height().equalTo(20);
    });
    ui::View* user = userImg_;
    ui::snp(phoneText_).makeConstraints([user](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(user).right()).offset(10);
        make.centerY().equalTo(ui::snp(user).centerY());
        make.right().equalToSuperview().offset(-20);
        make.height().equalTo(25);
    });
    ui::snp(line2_).makeConstraints([user](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.right().equalToSuperview().offset(-20);
        make.top().equalTo(ui::snp(user).bottom()).offset(15);
        make.height().equalTo(1);
    });
    ui::View* line2 = line2_;
    ui::snp(phoneTipLab_).makeConstraints([line2](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.top().equalTo(ui::snp(line2).bottom()).offset(7);
    });
    ui::View* phoneTip = phoneTipLab_;
    ui::snp(pwdImg_).makeConstraints([phoneTip](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.top().equalTo(ui::snp(phoneTip).bottom()).offset(15);
        make.width().height().equalTo(20);
    });
    ui::View* pwdIcon = pwdImg_;
    for (ui::View* row : std::initializer_list<ui::View*>{pwdText_, pwd1Text_}) {
        ui::snp(row).makeConstraints([pwdIcon](ui::ConstraintMaker& make) {
            make.left().equalTo(ui::snp(pwdIcon).right()).offset(10);
            make.centerY().equalTo(ui::snp(pwdIcon).centerY());
            make.right().equalToSuperview().offset(-50);
            make.height().equalTo(25);
        });
    }
    ui::snp(seeImg_).makeConstraints([pwdIcon](ui::ConstraintMaker& make) {
        make.right().equalToSuperview().offset(-20);
        make.centerY().equalTo(ui::snp(pwdIcon).centerY());
        make.width().height().equalTo(15);
    });
    ui::snp(line3_).makeConstraints([pwdIcon](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.right().equalToSuperview().offset(-20);
        make.top().equalTo(ui::snp(pwdIcon).bottom()).offset(15);
        make.height().equalTo(1);
    });
    ui::View* line3 = line3_;
    ui::snp(pwdTipLab_).makeConstraints([line3](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.top().equalTo(ui::snp(line3).bottom()).offset(5);
    });

    ui::View* card = bgView_;
    autoButton_ = new LoginSelectButtonView;
    addSubview(autoButton_);
    ui::snp(autoButton_).makeConstraints([card](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(card).left()).offset(20);
        make.top().equalTo(ui::snp(card).bottom()).offset(10);
        make.width().equalTo(100);
        make.height().equalTo(25);
    });
    forgetLab_ = label(QStringLiteral("忘记密码?"), kFont14(), kColor999999());
    forgetLab_->setTag(2);
    addSubview(forgetLab_);
    ui::snp(forgetLab_).makeConstraints([card](ui::ConstraintMaker& make) {
        make.right().equalTo(ui::snp(card).right()).offset(-20);
        make.top().equalTo(ui::snp(card).bottom()).offset(10);
        make.height().equalTo(25);
    });
    loginBtn_ = loginkit::pillButton(QStringLiteral("立即登录"), loginkit::loginGreen(), kFont15(), 3);
    addSubview(loginBtn_);
    ui::View* forget = forgetLab_;
    ui::snp(loginBtn_).makeConstraints([card, forget](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(card).left()).offset(20);
        make.right().equalTo(ui::snp(card).right()).offset(-20);
        make.top().equalTo(ui::snp(forget).bottom()).offset(20);
        make.height().equalTo(40);
    });
    ohterLab_ = label(QStringLiteral("———— 其他登录方式 ————"), kFont14(), loginkit::accentTeal());
    ohterLab_->setTag(2);
    addSubview(ohterLab_);
    ui::View* login = loginBtn_;
    ui::snp(ohterLab_).makeConstraints([login](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(login).bottom()).offset(30);
    });
    ui::View* other = ohterLab_;
    emailLab_ = new CounstomImgBtnView;
    emailLab_->textFiled()->setStringValue(QStringLiteral("邮箱验证"));
    loginkit::setImageNamed(emailLab_->logoImg(), QStringLiteral("login_email"));
    addSubview(emailLab_);
    phoneLab_ = new CounstomImgBtnView;
    phoneLab_->textFiled()->setStringValue(QStringLiteral("手机验证"));
    loginkit::setImageNamed(phoneLab_->logoImg(), QStringLiteral("login_phone"));
    addSubview(phoneLab_);
    ui::snp(emailLab_).makeConstraints([other](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview().offset(-60);
        make.top().equalTo(ui::snp(other).bottom()).offset(20);
        make.width().equalTo(100);
        make.height().equalTo(60);
    });
    ui::snp(phoneLab_).makeConstraints([other](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview().offset(60);
        make.top().equalTo(ui::snp(other).bottom()).offset(20);
        make.width().equalTo(100);
        make.height().equalTo(60);
    });
    tipLab_ = label(QStringLiteral("Please select the service area that suits you in the upper left corner to experience more!"),
                    ui::Font::systemFont(9), kColor666666());
    tipLab_->setTag(3);
    tipLab_->setAlignment(ui::TextAlignment::center);
    addSubview(tipLab_);
    ui::View* email = emailLab_;
    ui::snp(tipLab_).makeConstraints([card, email](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(card).left());
        make.right().equalTo(ui::snp(card).right());
        make.top().equalTo(ui::snp(email).bottom()).offset(10);
    });
    netChannelV_ = new NetChannelView;
    addSubview(netChannelV_);
    ui::View* hint = tipLab_;
    ui::snp(netChannelV_).makeConstraints([card, hint](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(card).left());
        make.right().equalTo(ui::snp(card).right());
        make.top().equalTo(ui::snp(hint).bottom()).offset(10);
        make.bottom().equalToSuperview().offset(-16);
    });
}

ui::ImageView* LoginPwdView::iconImg() {
    if (!iconImg_) {
        iconImg_ = new ui::ImageView;
        iconImg_->setImageAlignment(ui::ImageAlignment::center);
        iconImg_->setImageScaling(ui::ImageScaling::proportionallyUpOrDown);
        // Kept by the form, never shown.
        iconImg_->setParent(this);
        iconImg_->QWidget::hide();
    }
    return iconImg_;
}

void LoginPwdView::didTap() {
    isPwdSee = !isPwdSee;
    loginkit::setImageNamed(seeImg_, isPwdSee ? QStringLiteral("login_zy") : QStringLiteral("login_by"));
    if (isPwdSee) {
        pwd1Text_->textFiled()->setStringValue(pwdText_->textFiled()->stringValue());
        pwdText_->setHidden(true);
        pwd1Text_->setHidden(false);
        pwd1Text_->textFiled()->becomeFirstResponder();
    } else {
        pwdText_->textFiled()->setStringValue(pwd1Text_->textFiled()->stringValue());
        pwd1Text_->setHidden(true);
        pwdText_->setHidden(false);
        pwdText_->textFiled()->becomeFirstResponder();
    }
}

QString LoginPwdView::account() const { return phoneText_->textFiled()->stringValue(); }

QString LoginPwdView::password() const {
    return isPwdSee ? pwd1Text_->textFiled()->stringValue() : pwdText_->textFiled()->stringValue();
}

LoginMianView::LoginMianView(const ui::Rect& frame) : LoginSwallowingView(frame) {
    setWantsLayer(true);
    layer()->setBackgroundColor(ui::Color::white());
    leftView_ = new LoginLeftView;
    addSubview(leftView_);
    ui::snp(leftView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().top().bottom().equalToSuperview();
        make.width().equalTo(380);
    });
    pwdView_ = new LoginPwdView;
    loginkit::onClick(pwdView_->loginBtn(), [this](ui::View* v) { didTap(v); });
    loginkit::onClick(pwdView_->forgetLab(), [this](ui::View* v) { didTap(v); });
    loginkit::onClick(pwdView_->emailLab(), [this](ui::View*) { didTapz(); });
    loginkit::onClick(pwdView_->autoButton(), [this](ui::View*) { didTap1(); });
    loginkit::onClick(pwdView_->phoneLab(), [this](ui::View*) { didTapphone(); });
    addSubview(pwdView_);
    ui::snp(pwdView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.right().equalToSuperview().offset(-20);
        make.top().bottom().equalToSuperview();
        make.width().equalTo(400);
    });
}

void LoginMianView::didTap(ui::View* tapped) {
    if (didSelectItem) didSelectItem(tapped->tag());
}

void LoginMianView::didTapz() {
    if (didSelectItem) didSelectItem(1);
}

void LoginMianView::didTapphone() {
    if (didSelectItem) didSelectItem(0);
}

void LoginMianView::didTap1() {
    isAutoLogin = !isAutoLogin;
    loginkit::setImageNamed(pwdView_->autoButton()->logoImg(),
                            isAutoLogin ? QStringLiteral("login_select") : QStringLiteral("login_nomel"));
    if (didSelectItem) didSelectItem(4);
}

LoginCodeView::LoginCodeView(const ui::Rect& frame) : LoginSwallowingView(frame) {
    phoneText_ = new ui::TextField;
    phoneText_->setPlaceholderString(QStringLiteral("手机号"));
    pwdText_ = new ui::TextField;
    pwdText_->setPlaceholderString(QStringLiteral("验证码"));
    codeBtn_ = loginkit::pillButton(QStringLiteral("发送验证码"), kColor333333(), ui::Font::systemFont(11), 3);
    codeBtn_->layer()->setCornerRadius(5);
    loginBtn_ = loginkit::pillButton(QStringLiteral("立即登录"), kColor333333(), ui::Font::systemFont(13), 4);
    loginBtn_->layer()->setCornerRadius(5);
    emailLab_ = label(QStringLiteral("注册"), ui::Font::systemFont(12), kColor999999());
    emailLab_->setTag(6);
    for (ui::View* view : std::initializer_list<ui::View*>{phoneText_, pwdText_, codeBtn_, loginBtn_, emailLab_}) {
        addSubview(view);
    }
    ui::snp(phoneText_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(25);
        make.right().equalToSuperview().offset(-25);
        make.top().equalToSuperview().offset(30);
    });
    ui::View* phone = phoneText_;
    ui::snp(pwdText_).makeConstraints([phone](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(25);
        make.right().equalToSuperview().offset(-115);
        make.top().equalTo(ui::snp(phone).bottom()).offset(15);
    });
    ui::View* code = pwdText_;
    ui::snp(codeBtn_).makeConstraints([code](ui::ConstraintMaker& make) {
        make.right().equalToSuperview().offset(-25);
        make.centerY().equalTo(ui::snp(code).centerY());
        make.width().equalTo(80);
        make.height().equalTo(20);
    });
    ui::snp(loginBtn_).makeConstraints([code](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(25);
        make.right().equalToSuperview().offset(-25);
        make.top().equalTo(ui::snp(code).bottom()).offset(20);
        make.height().equalTo(25);
    });
    ui::View* login = loginBtn_;
    ui::snp(emailLab_).makeConstraints([login](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(login).bottom()).offset(15);
        make.height().equalTo(25);
    });
}
