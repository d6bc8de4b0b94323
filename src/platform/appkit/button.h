#pragma once

#include <functional>
#include <optional>

#include "platform/appkit/attributed_string.h"
#include "platform/appkit/image.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/view.h"

namespace ui {

// Raw values of the platform's button kinds and bezels.
enum class ButtonType {
    momentaryLight = 0,
    pushOnPushOff = 1,
    toggle = 2,
    switchButton = 3,
    radio = 4,
    momentaryChange = 5,
    onOff = 6,
    momentaryPushIn = 7,
};
enum class BezelStyle { rounded = 1, regularSquare = 2, shadowlessSquare = 6, texturedSquare = 8, texturedRounded = 11, recessed = 13, inline_ = 15 };
enum class ImagePosition { noImage = 0, imageOnly = 1, imageLeft = 2, imageRight = 3, imageBelow = 4, imageAbove = 5, imageOverlaps = 6, imageLeading = 7, imageTrailing = 8 };
enum class ControlState { off = 0, on = 1, mixed = -1 };

// A push button, toggle or image button that draws itself: title (plain or
// attributed), image with an alternate image shown while on or pressed,
// bordered or bare. A click inside runs the action.
class Button : public View {
    Q_OBJECT
public:
    explicit Button(const Rect& frame = {});
    static Button* buttonWithTitle(const QString& title, std::function<void(Button*)> action = {});
    static Button* buttonWithImage(const Image& image, std::function<void(Button*)> action = {});

    QString title() const { return attributedTitle_ ? attributedTitle_->string() : title_; }
    void setTitle(const QString& title);
    // Replaces the plain title until a plain title is set again.
    AttributedString attributedTitle() const;
    void setAttributedTitle(const AttributedString& title);
    QString alternateTitle() const { return alternateTitle_; }
    void setAlternateTitle(const QString& title);

    std::optional<Image> image() const { return image_; }
    void setImage(std::optional<Image> image);
    std::optional<Image> alternateImage() const { return alternateImage_; }
    void setAlternateImage(std::optional<Image> image);
    ImagePosition imagePosition() const { return imagePosition_; }
    void setImagePosition(ImagePosition position);
    // How an image larger than the button fits (it never grows past its size
    // unless scaled up or down, or to fill).
    ImageScaling imageScaling() const { return imageScaling_; }
    void setImageScaling(ImageScaling scaling);

    bool isBordered() const { return bordered_; }
    void setBordered(bool bordered);
    ButtonType buttonType() const { return type_; }
    void setButtonType(ButtonType type) { type_ = type; }
    BezelStyle bezelStyle() const { return bezel_; }
    void setBezelStyle(BezelStyle style);
    Font font() const { return font_; }
    void setFont(const Font& font);
    TextAlignment alignment() const { return alignment_; }
    void setAlignment(TextAlignment alignment);
    std::optional<Color> contentTintColor() const { return tint_; }
    void setContentTintColor(std::optional<Color> color);

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    ControlState state() const { return state_; }
    void setState(ControlState state);
    bool isHighlighted() const { return highlighted_; }

    std::function<void(Button*)> action;
    // Clicks the button as the user would: highlight, toggle, action.
    void performClick();

    bool isFlipped() const override { return true; }
    Size intrinsicContentSize() const override;
    void draw(GraphicsContext& context, const Rect& dirtyRect) override;
    void mouseDown(Event& event) override;
    void mouseDragged(Event& event) override;
    void mouseUp(Event& event) override;

private:
    bool showsAlternate() const;
    AttributedString displayedTitle() const;
    bool pointInside(const Event& event) const;

    QString title_;
    std::optional<AttributedString> attributedTitle_;
    QString alternateTitle_;
    std::optional<Image> image_;
    std::optional<Image> alternateImage_;
    ImagePosition imagePosition_ = ImagePosition::noImage;
    ImageScaling imageScaling_ = ImageScaling::proportionallyDown;
    bool bordered_ = true;
    ButtonType type_ = ButtonType::momentaryPushIn;
    BezelStyle bezel_ = BezelStyle::rounded;
    Font font_;
    TextAlignment alignment_ = TextAlignment::center;
    std::optional<Color> tint_;
    bool enabled_ = true;
    ControlState state_ = ControlState::off;
    bool highlighted_ = false;
    bool tracking_ = false;
};

// Draws an image into a rectangle, tinted with the colour when the image is a
// template. Shared by the controls that show images.
void drawImageTinted(GraphicsContext& context, const Image& image, const Rect& rect, std::optional<Color> tint,
                     double opacity = 1.0);

}  // namespace ui
