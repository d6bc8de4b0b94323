#include "home/home_header_view.h"

#include "api/preference_keys.h"
#include "common/global_helpers.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "shell/plain_print.h"

namespace {

ui::TextField* headerLabel(const QString& text, const ui::Font& font, const ui::Color& colour) {
    auto* label = ui::TextField::labelWithString(text);
    label->setEditable(false);
    label->setBordered(false);
    label->setDrawsBackground(false);
    label->setBackgroundColor(ui::Color::clear());
    label->setFont(font);
    label->setTextColor(colour);
    label->setWantsLayer(true);
    return label;
}

}  // namespace

HomeHeaderView::HomeHeaderView(const ui::Rect& frame) : ui::View(frame) {
    bgView_ = new ui::View;
    bgView_->setWantsLayer(true);
    bgView_->layer()->setBackgroundColor(ui::Color::rgb(240 / 255.0, 248 / 255.0, 246 / 255.0));
    addSubview(bgView_);
    ui::snp(bgView_).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });

    logoImg_ = new ui::ImageView;
    logoImg_->setImage(ui::Image::named(QStringLiteral("logo")));
    subTitleLab_ = headerLabel(QStringLiteral("你的随身翻译伴侣"), kFont10(), kColor999999());
    titleLab_ = headerLabel(QStringLiteral("Tolkaro"), kFont17(), ui::Color::black());
    aiSwitch_ = new ui::Switch;
    aiSwitch_->setOn(Defaults::shared().get(DefaultsKeys::aiChatFlag()));
    aiTitleLab_ = headerLabel(QStringLiteral("Ask Tolka"), kFont10(), kColor999999());
    cleanButton_ = ui::Button::buttonWithTitle(QStringLiteral("清空"));
    cleanButton_->setBordered(false);
    for (ui::View* view : std::initializer_list<ui::View*>{logoImg_, subTitleLab_, titleLab_, aiSwitch_, aiTitleLab_,
                                                          cleanButton_})
        bgView_->addSubview(view);

    ui::snp(logoImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().height().equalTo(35);
        make.left().equalToSuperview().offset(20);
        make.centerY().equalToSuperview();
    });
    ui::View* logo = logoImg_;
    ui::snp(titleLab_).makeConstraints([logo](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(logo).right()).offset(10);
        make.centerY().equalToSuperview().offset(-8);
    });
    ui::snp(subTitleLab_).makeConstraints([logo](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(logo).right()).offset(10);
        make.centerY().equalToSuperview().offset(12);
    });
    ui::snp(cleanButton_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().height().equalTo(40);
        make.right().equalToSuperview().offset(-40);
        make.centerY().equalToSuperview();
    });
    ui::View* clean = cleanButton_;
    ui::snp(aiSwitch_).makeConstraints([clean](ui::ConstraintMaker& make) {
        make.right().equalTo(ui::snp(clean).left()).offset(-40);
        make.centerY().equalToSuperview();
    });
    ui::View* toggle = aiSwitch_;
    ui::snp(aiTitleLab_).makeConstraints([toggle](ui::ConstraintMaker& make) {
        make.right().equalTo(ui::snp(toggle).left()).offset(-10);
        make.centerY().equalToSuperview();
    });
}

ui::ImageView* HomeHeaderView::headerImg() {
    if (!headerImg_) {
        headerImg_ = new ui::ImageView;
        headerImg_->setParent(this);
        headerImg_->hide();
        headerImg_->setImage(ui::Image::named(QStringLiteral("userDufel")));
        headerImg_->setWantsLayer(true);
        headerImg_->layer()->setCornerRadius(20);
        headerImg_->layer()->setMasksToBounds(true);
    }
    return headerImg_;
}

void HomeHeaderView::refreshCleanButton() {
    cleanButton_->setHidden(!Defaults::shared().get(DefaultsKeys::aiChatFlag()));
}

void HomeHeaderView::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }
void HomeHeaderView::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }
void HomeHeaderView::bgTap() { plainPrint({"111"}); }
