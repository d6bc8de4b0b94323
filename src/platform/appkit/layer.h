#pragma once

#include <optional>

#include "platform/appkit/color.h"

namespace ui {

class View;

// The look of a layer-backed view: background, rounded corners, border and
// clipping of its content, drawn by the view in one paint pass. The border is
// drawn inside the bounds, over the view's own drawing.
class Layer {
public:
    explicit Layer(View* owner) : owner_(owner) {}

    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    std::optional<Color> borderColor() const { return borderColor_; }
    void setBorderColor(std::optional<Color> color);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks);
    // The layer's opacity is the view's alpha.
    double opacity() const;
    void setOpacity(double opacity);

    View* owner() const { return owner_; }

private:
    void changed();

    View* owner_;
    std::optional<Color> backgroundColor_;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    std::optional<Color> borderColor_ = Color::black();
    bool masksToBounds_ = false;
};

}  // namespace ui
