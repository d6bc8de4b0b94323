#include "platform/appkit/layer.h"

#include "platform/appkit/view.h"

namespace ui {

void Layer::setBackgroundColor(std::optional<Color> color) {
    backgroundColor_ = color;
    changed();
}

void Layer::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    changed();
}

void Layer::setBorderWidth(double width) {
    borderWidth_ = width;
    changed();
}

void Layer::setBorderColor(std::optional<Color> color) {
    borderColor_ = color;
    changed();
}

void Layer::setMasksToBounds(bool masks) {
    masksToBounds_ = masks;
    changed();
}

double Layer::opacity() const { return owner_->alphaValue(); }
void Layer::setOpacity(double opacity) { owner_->setAlphaValue(opacity); }

void Layer::changed() { owner_->layerDidChange(); }

}  // namespace ui
