#include "login/code_login_views.h"

#include "common/global_helpers.h"
#include "login/login_form_controls.h"
#include "login/login_left_view.h"
#include "platform/appkit/button.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/pop_up_button.h"
#include "platform/appkit/text_field.h"

namespace {

void iconRow(ui::View* icon, ui::View* above, double gap) {
    ui::snp(icon).makeConstraints([above, gap](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.top().equalTo(ui::snp(above).bottom()).offset(gap);
        make.width().height().equalTo(20);
    });
}

void separatorBelow(ui::View* line, ui::View* above, double gap) {
    ui::snp(line).makeConstraints([above, gap](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.right().equalToSuperview().offset(-20);
        make.top().equalTo(ui::snp(above).bottom()).offset(gap);
        make.height().equalTo(1);
    });
}

}  // namespace

CodeLoginFormView::CodeLoginFormView(const QString& title) {
    leftView_ = new LoginLeftView;
    bgView_ = loginkit::addFormHalves(this, leftView_);
    titleLab_ = loginkit::label(title, ui::Font::systemFont(20), ui::Color::black());
    titltTipLab_ = loginkit::label(QStringLiteral("所有账号登录即注册，无需额外注册账号"), kFont15(), loginkit::hintOrange());
    line2_ = loginkit::separator();
    line3_ = loginkit::separator();
    userImg_ = new ui::ImageView;
    codeImg_ = loginkit::icon(QStringLiteral("login_yzm"));
    phoneText_ = loginkit::entry<LoginTextFieldView>(QString());
    codeText_ = loginkit::entry<LoginTextFieldView>(QStringLiteral("请输入验证码"));
    codeBtn_ = loginkit::codeButton(QStringLiteral("获取验证码"));
    loginBtn_ = loginkit::pillButton(QStringLiteral("登录"), loginkit::loginGreen(), kFont15(), 3);
    cancleBtn_ = loginkit::pillButton(QStringLiteral("返回"), ui::Color::black().withAlphaComponent(0.1), kFont15(), 2);
    for (ui::View* button : std::initializer_list<ui::View*>{codeBtn_, loginBtn_, cancleBtn_}) {
        loginkit::onClick(button, [this](ui::View* tapped) { didTap1(tapped); });
    }
}

void CodeLoginFormView::layoutRows(ui::View* above, double accountGap, double line2Gap, double line3Gap,
                                   double loginGap) {
    iconRow(userImg_, above, accountGap);
    separatorBelow(line2_, userImg_, line2Gap);
    iconRow(codeImg_, line2_, 20);
    ui::View* codeIcon = codeImg_;
    ui::snp(codeText_).makeConstraints([codeIcon](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(codeIcon).right()).offset(20);
        make.right().equalToSuperview().offset(-100);
        make.centerY().equalTo(ui::snp(codeIcon).centerY());
        make.height().equalTo(25);
    });
    ui::snp(codeBtn_).makeConstraints([codeIcon](ui::ConstraintMaker& make) {
        make.right().equalToSuperview().offset(-15);
        make.centerY().equalTo(ui::snp(codeIcon).centerY());
        make.width().equalTo(80);
        make.height().equalTo(40);
    });
    separatorBelow(line3_, codeImg_, line3Gap);
    ui::View* line3 = line3_;
    ui::snp(loginBtn_).makeConstraints([line3, loginGap](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.right().equalToSuperview().offset(-20);
        make.top().equalTo(ui::snp(line3).bottom()).offset(loginGap);
        make.height().equalTo(40);
    });
    ui::View* login = loginBtn_;
    ui::snp(cancleBtn_).makeConstraints([login](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.right().equalToSuperview().offset(-20);
        make.top().equalTo(ui::snp(login).bottom()).offset(10);
        make.height().equalTo(40);
    });
}

void CodeLoginFormView::didTap1(ui::View* tapped) {
    if (didSelectItem) didSelectItem(tapped->tag());
}

PhoneMainVeiw::PhoneMainVeiw() : CodeLoginFormView(QStringLiteral("手机号验证登录")) {
    countryImg_ = loginkit::icon(QStringLiteral("fuwuqi"));
    countryBtn_ = loginkit::countryChooser();
    downImg_ = loginkit::icon(QStringLiteral("down"));
    downImg_->setWantsLayer(true);
    downImg_->layer()->setBackgroundColor(ui::Color::white());
    line1_ = loginkit::separator();
    loginkit::setImageNamed(userImg_, QStringLiteral("login_gj"));
    codeLab_ = loginkit::label(QStringLiteral("+86"), kFont15(), kColor333333());
    phoneText_->textFiled()->setPlaceholderString(QStringLiteral("请输入手机号码"));
    for (ui::View* view : std::initializer_list<ui::View*>{titleLab_, titltTipLab_, countryImg_, countryBtn_, line1_, userImg_,
                                                           codeLab_, phoneText_, line2_, codeImg_, codeText_, codeBtn_, line3_,
                                                           downImg_, loginBtn_, cancleBtn_}) {
        bgView_->addSubview(view);
    }
    ui::snp(titleLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(25);
        make.left().equalToSuperview().offset(20);
    });
    ui::View* title = titleLab_;
    ui::snp(titltTipLab_).makeConstraints([title](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(title).bottom()).offset(15);
        make.left().equalToSuperview().offset(20);
    });
    iconRow(countryImg_, titltTipLab_, 50);
    loginkit::placeBesideIcon(countryBtn_, countryImg_);
    ui::View* chooser = countryBtn_;
    ui::snp(downImg_).makeConstraints([chooser](ui::ConstraintMaker& make) {
        make.right().equalTo(ui::snp(chooser).right());
        make.centerY().equalTo(ui::snp(chooser).centerY());
        make.width().height().equalTo(20);
    });
    separatorBelow(line1_, countryImg_, 15);
    layoutRows(line1_, 20, 15, 15, 50);
    ui::View* user = userImg_;
    ui::snp(codeLab_).makeConstraints([user](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(user).right()).offset(20);
        make.centerY().equalTo(ui::snp(user).centerY());
        make.width().equalTo(60);
    });
    ui::View* code = codeLab_;
    ui::snp(phoneText_).makeConstraints([code, user](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(code).right());
        make.right().equalToSuperview().offset(-20);
        make.centerY().equalTo(ui::snp(user).centerY());
        make.height().equalTo(25);
    });
}

EmailMainView::EmailMainView() : CodeLoginFormView(QStringLiteral("邮箱验证登录")) {
    loginkit::setImageNamed(userImg_, QStringLiteral("login_email"));
    phoneText_->textFiled()->setPlaceholderString(QStringLiteral("请输入电子邮件"));
    for (ui::View* view : std::initializer_list<ui::View*>{titleLab_, titltTipLab_, userImg_, phoneText_, line2_, codeImg_,
                                                           codeText_, codeBtn_, line3_, loginBtn_, cancleBtn_}) {
        bgView_->addSubview(view);
    }
    ui::snp(titleLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(30);
        make.left().equalToSuperview().offset(20);
    });
    ui::View* title = titleLab_;
    ui::snp(titltTipLab_).makeConstraints([title](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(title).bottom()).offset(15);
        make.left().equalToSuperview().offset(20);
    });
    layoutRows(titltTipLab_, 70, 25, 20, 60);
    ui::View* user = userImg_;
    ui::snp(phoneText_).makeConstraints([user](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(user).right()).offset(10);
        make.right().equalToSuperview().offset(-20);
        make.centerY().equalTo(ui::snp(user).centerY());
        make.height().equalTo(25);
    });
}
