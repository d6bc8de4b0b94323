#include "shell/setting_select_color_view.h"

#include "platform/appkit/constraint_maker.h"
#include "shell/plain_print.h"

SettingSelectColorView::SettingSelectColorView(const ui::Rect& frame) : ui::View(frame) {
    colorV_ = new ui::View;
    iconImg_ = new ui::ImageView;
    addSubview(colorV_);
    addSubview(iconImg_);
    ui::snp(colorV_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().equalTo(32);
        make.height().equalTo(20);
        make.center().equalToSuperview();
    });
    ui::snp(iconImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().height().equalTo(15);
        make.right().bottom().equalToSuperview();
    });
}

void SettingSelectColorView::setColorHeight(double height) {
    ui::snp(colorV_).updateConstraints([height](ui::ConstraintMaker& make) { make.height().equalTo(height); });
}

void SettingSelectColorView::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }

void SettingSelectColorView::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }
