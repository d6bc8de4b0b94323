#pragma once

#include <QPointer>
#include <optional>

#include "platform/appkit/view.h"

namespace ui {

enum class BoxType { primary = 0, separator = 2, custom = 4 };

// A framed area with an optional fill, or a one-point separator line.
class Box : public View {
    Q_OBJECT
public:
    explicit Box(const Rect& frame = {});
    static Box* separator();

    BoxType boxType() const { return type_; }
    void setBoxType(BoxType type);
    std::optional<Color> fillColor() const { return fill_; }
    void setFillColor(std::optional<Color> color);
    Color borderColor() const { return borderColor_; }
    void setBorderColor(const Color& color);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    bool isTransparent() const { return transparent_; }
    void setTransparent(bool transparent);

    // The view that holds the box's content, filling it.
    View* contentView() const { return content_; }

    Size intrinsicContentSize() const override;
    void draw(GraphicsContext& context, const Rect& dirtyRect) override;
    void resizeSubviewsWithOldSize(Size oldSize) override;

private:
    BoxType type_ = BoxType::primary;
    std::optional<Color> fill_;
    Color borderColor_ = Color::grey(0.8);
    double borderWidth_ = 1;
    double cornerRadius_ = 0;
    bool transparent_ = false;
    QPointer<View> content_;
};

}  // namespace ui
