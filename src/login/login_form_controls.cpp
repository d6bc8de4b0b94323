#include "login/login_form_controls.h"

#include "common/country_codes.h"
#include "common/global_helpers.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/pop_up_button.h"
#include "platform/appkit/text_field.h"
#include "shell/view_extensions.h"

namespace {

ui::View* addBackground(ui::View* row) {
    ui::View* bg = loginkit::plate(ui::Color::white(), 5);
    row->addSubview(bg);
    ui::snp(bg).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    return bg;
}

void styleEntry(ui::TextField* field) {
    field->setPlaceholderString(QStringLiteral("手机号"));
    // A new field has no layer yet, so its corners stay square.
    if (field->layer()) field->layer()->setCornerRadius(3);
}

}  // namespace

LoginTextFieldView::LoginTextFieldView(const ui::Rect& frame) : LoginSwallowingView(frame) {
    bgView_ = addBackground(this);
    textFiled_ = new ui::TextField;
    styleEntry(textFiled_);
    textFiled_->setBordered(true);
    textFiled_->setBezeled(false);
    textFiled_->setWantsLayer(true);
    textFiled_->setBackgroundColor(ui::Color::clear());
    bgView_->addSubview(textFiled_);
    ui::snp(textFiled_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(-1);
        make.right().equalToSuperview().offset(2);
        make.centerY().equalToSuperview();
    });
}

LoginSecureFieldView::LoginSecureFieldView(const ui::Rect& frame) : LoginSwallowingView(frame) {
    bgView_ = addBackground(this);
    textFiled_ = new ui::SecureTextField;
    styleEntry(textFiled_);
    bgView_->addSubview(textFiled_);
    ui::snp(textFiled_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().top().equalToSuperview().offset(-1);
        make.right().bottom().equalToSuperview().offset(2);
    });
}

LoginButtonView::LoginButtonView(const ui::Rect& frame) : LoginSwallowingView(frame) {
    bgView_ = addBackground(this);
    tipLab_ = loginkit::label(QStringLiteral(" "), ui::Font::systemFont(15), ui::Color::black());
    tipLab_->setWantsLayer(true);
    tipLab_->setAlignment(ui::TextAlignment::center);
    bgView_->addSubview(tipLab_);
    ui::snp(tipLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerY().equalToSuperview();
        make.left().equalToSuperview().offset(-2);
        make.width().equalTo(0);
    });
    selectBtn_ = new ui::PopUpButton;
    setBorderColor(*selectBtn_, ui::Color::white());
    setBorderWidth(*selectBtn_, 0);
    selectBtn_->layer()->setCornerRadius(5);
    selectBtn_->setContentTintColor(ui::Color::black());
    selectBtn_->setFont(ui::Font::systemFont(15));
    bgView_->addSubview(selectBtn_);
    ui::View* tip = tipLab_;
    ui::snp(selectBtn_).makeConstraints([tip](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(tip).right()).offset(5);
        make.top().equalToSuperview().offset(-1);
        make.right().bottom().equalToSuperview().offset(2);
    });
}

LoginSelectButtonView::LoginSelectButtonView(const ui::Rect& frame) : LoginSwallowingView(frame) {
    logoImg_ = loginkit::icon(QStringLiteral("login_nomel"));
    addSubview(logoImg_);
    ui::snp(logoImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview();
        make.centerY().equalToSuperview();
        make.width().height().equalTo(15);
    });
    textFiled_ = loginkit::label(QStringLiteral("自动登录"), kFont16(), kColor333333());
    addSubview(textFiled_);
    ui::View* logo = logoImg_;
    ui::snp(textFiled_).makeConstraints([logo](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(logo).right()).offset(5);
        make.centerY().equalToSuperview();
    });
}

CounstomImgBtnView::CounstomImgBtnView(const ui::Rect& frame) : LoginSwallowingView(frame) {
    logoImg_ = loginkit::icon(QStringLiteral("phone_zc"));
    addSubview(logoImg_);
    ui::snp(logoImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().equalToSuperview();
        make.centerX().equalToSuperview();
        make.width().height().equalTo(32);
    });
    textFiled_ = loginkit::label(QStringLiteral("手机号码注册"), kFont12(), kColor333333());
    addSubview(textFiled_);
    ui::View* logo = logoImg_;
    ui::snp(textFiled_).makeConstraints([logo](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(logo).bottom()).offset(10);
        make.centerX().equalToSuperview();
    });
}

namespace loginkit {

LoginButtonView* countryChooser() {
    auto* chooser = new LoginButtonView;
    chooser->selectBtn()->addItemsWithTitles(countryCodeStrings());
    chooser->selectBtn()->selectItemAtIndex(19);
    return chooser;
}

void placeBesideIcon(LoginButtonView* chooser, ui::View* icon) {
    ui::snp(chooser).makeConstraints([icon](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(icon).right()).offset(15);
        make.centerY().equalTo(ui::snp(icon).centerY());
        make.right().equalToSuperview().offset(-20);
        make.height().equalTo(30);
    });
}

}  // namespace loginkit
