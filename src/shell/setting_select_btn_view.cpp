#include "shell/setting_select_btn_view.h"

#include "common/global_helpers.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/layer.h"
#include "shell/plain_print.h"

SettingSelectBtnView::SettingSelectBtnView(const ui::Rect& frame) : ui::View(frame) {
    iconImg_ = new ui::ImageView;
    titleLab_ = ui::TextField::labelWithString(QString());
    titleLab_->setEditable(false);
    titleLab_->setBordered(false);
    titleLab_->setDrawsBackground(false);
    titleLab_->setBackgroundColor(ui::Color::clear());
    titleLab_->setFont(ui::Font::systemFont(13));
    titleLab_->setAlignment(ui::TextAlignment::center);
    addSubview(iconImg_);
    addSubview(titleLab_);
    ui::snp(titleLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerY().equalToSuperview();
        make.left().right().equalToSuperview();
        make.centerX().equalToSuperview();
    });
    ui::snp(iconImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().height().equalTo(15);
        make.right().bottom().equalToSuperview();
    });
}

ui::Color SettingSelectBtnView::selectedColor(double alpha) {
    return ui::Color::rgb(15 / 255.0, 227 / 255.0, 189 / 255.0, alpha);
}

void SettingSelectBtnView::setIsSelect(bool select) {
    isSelect_ = select;
    if (auto* tileLayer = layer()) {
        tileLayer->setBackgroundColor(select ? selectedColor(0.1) : ui::Color::clear());
        tileLayer->setBorderWidth(select ? 0 : 1);
        tileLayer->setBorderColor(kColorF0F0F0());
    }
    titleLab_->setTextColor(select ? selectedColor() : ui::Color::black());
    iconImg_->setHidden(!select);
}

void SettingSelectBtnView::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }

void SettingSelectBtnView::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }
