#include "shell/custom_button_view.h"

#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/graphics_context.h"
#include "platform/appkit/layer.h"

namespace {

ui::TextField* centredLabel(const QString& text, double size, const ui::Color& color) {
    auto* label = ui::TextField::labelWithString(text);
    label->setFont(ui::Font::systemFont(size));
    label->setTextColor(color);
    label->setAlignment(ui::TextAlignment::center);
    return label;
}

}  // namespace

CustomButtonView::CustomButtonView(const ui::Rect& frame) : ui::View(frame) { setUp(); }

void CustomButtonView::setUp() {
    setWantsLayer(true);
    layer()->setCornerRadius(8);
    layer()->setBorderWidth(1);
    layer()->setBorderColor(ui::Color::gray());
    layer()->setBackgroundColor(ui::Color::clear());

    titleLabel_ = centredLabel(title, 13, ui::Color::black());
    subLabel_ = centredLabel(subTitle, 11, subTitleColor);
    imageView_ = new ui::ImageView;
    imageView_->setImage(image);
    imageView_->setHidden(true);
    addSubview(titleLabel_);
    addSubview(subLabel_);
    addSubview(imageView_);

    // The name sits a little left of the middle with its latency raised at
    // its right; both stay inside the card: a long name moves left, then
    // gives up width, before the latency would run past the card's edge.
    ui::snp(titleLabel_).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerY().equalToSuperview();
        make.centerX().equalToSuperview().offset(-11).priority(250);
        make.left().greaterThanOrEqualToSuperview().offset(4);
    });
    titleLabel_->setContentCompressionResistancePriority(500, ui::LayoutOrientation::horizontal);
    subLabel_->setContentCompressionResistancePriority(1000, ui::LayoutOrientation::horizontal);
    ui::View* title = titleLabel_;
    ui::snp(subLabel_).makeConstraints([title](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(title).right());
        make.right().lessThanOrEqualToSuperview().offset(-4);
        // Eight points above the title's centre (the view is not flipped,
        // but the DSL measures offsets downwards like Auto Layout).
        make.centerY().equalTo(ui::snp(title).centerY()).offset(-8);
    });
    ui::snp(imageView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().height().equalTo(16);
        make.right().bottom().equalToSuperview();
    });

    addGestureRecognizer(new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { viewTapped(); }));
}

void CustomButtonView::viewTapped() {
    if (onTapAction) onTapAction();
}

void CustomButtonView::applySelectionLook() {
    setNeedsDisplay();
    imageView_->setHidden(!isSelected);
    layer()->setBorderWidth(isSelected ? 0 : 1);
}

void CustomButtonView::draw(ui::GraphicsContext& context, const ui::Rect& dirtyRect) {
    ui::View::draw(context, dirtyRect);
    if (isSelected) context.fillRect(dirtyRect, selectedFill());
}
