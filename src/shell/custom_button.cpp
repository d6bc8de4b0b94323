#include "shell/custom_button.h"

#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/image.h"
#include "shell/plain_print.h"

CustomButton::CustomButton(const ui::Rect& frame) : ui::View(frame) {
    titleLab_ = ui::TextField::labelWithString(QString());
    titleLab_->setEditable(false);
    titleLab_->setBordered(false);
    titleLab_->setBezeled(false);
    titleLab_->setDrawsBackground(false);
    titleLab_->setBackgroundColor(ui::Color::clear());
    titleLab_->setAlignment(ui::TextAlignment::center);
    iconImg_ = new ui::ImageView;
    iconImg_->setImage(ui::Image::named(QStringLiteral("translate_down")));

    addSubview(titleLab_);
    addSubview(iconImg_);
    ui::snp(titleLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerY().equalToSuperview();
        make.left().equalToSuperview().offset(10);
        make.right().equalToSuperview().offset(-10);
    });
    ui::snp(iconImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().equalTo(10);
        make.height().equalTo(7);
        make.centerY().equalToSuperview();
        make.right().equalToSuperview().offset(-5);
    });
}

void CustomButton::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }
void CustomButton::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }
void CustomButton::bgTap() { plainPrint({"111"}); }

CustomButton* customButtonOf(ui::GestureRecognizer* recognizer) {
    return recognizer ? qobject_cast<CustomButton*>(recognizer->view()) : nullptr;
}
