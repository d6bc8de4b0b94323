#include "platform/appkit/button.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <cmath>

#include "platform/appkit/event.h"
#include "platform/appkit/graphics_context.h"

namespace ui {

namespace {

// Space between a bordered button's bezel and its content.
constexpr double bezelPaddingX = 14;
constexpr double borderedHeight = 21;
constexpr double imageTitleGap = 4;

}  // namespace

void drawImageTinted(GraphicsContext& context, const Image& image, const Rect& rect, std::optional<Color> tint,
                     double opacity) {
    if (!image.isValid()) return;
    if (!image.isTemplate() || !tint) {
        context.drawImage(image, rect, opacity);
        return;
    }
    QImage tinted = image.bitmap().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&tinted);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), tint->toQt());
    painter.end();
    Image copy(tinted, double(tinted.width()) / std::max(1.0, image.size().width));
    copy.setSize(image.size());
    context.drawImage(copy, rect, opacity);
}

Button::Button(const Rect& frame) : View(frame) {}

Button* Button::buttonWithTitle(const QString& title, std::function<void(Button*)> action) {
    auto* button = new Button();
    button->setTitle(title);
    button->action = std::move(action);
    return button;
}

Button* Button::buttonWithImage(const Image& image, std::function<void(Button*)> action) {
    auto* button = new Button();
    button->setBordered(false);
    button->setImage(image);
    button->setImagePosition(ImagePosition::imageOnly);
    button->action = std::move(action);
    return button;
}

void Button::setTitle(const QString& title) {
    title_ = title;
    attributedTitle_.reset();
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

AttributedString Button::attributedTitle() const {
    if (attributedTitle_) return *attributedTitle_;
    TextAttributes attributes;
    attributes.font = font_;
    return AttributedString(title_, attributes);
}

void Button::setAttributedTitle(const AttributedString& title) {
    attributedTitle_ = title;
    title_ = title.string();
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

void Button::setAlternateTitle(const QString& title) {
    alternateTitle_ = title;
    setNeedsDisplay(true);
}

void Button::setImage(std::optional<Image> image) {
    image_ = std::move(image);
    if (image_ && imagePosition_ == ImagePosition::noImage)
        imagePosition_ = title_.isEmpty() ? ImagePosition::imageOnly : ImagePosition::imageLeft;
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

void Button::setAlternateImage(std::optional<Image> image) {
    alternateImage_ = std::move(image);
    setNeedsDisplay(true);
}

void Button::setImagePosition(ImagePosition position) {
    imagePosition_ = position;
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

void Button::setImageScaling(ImageScaling scaling) {
    imageScaling_ = scaling;
    setNeedsDisplay(true);
}

void Button::setBordered(bool bordered) {
    bordered_ = bordered;
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

void Button::setBezelStyle(BezelStyle style) {
    bezel_ = style;
    setNeedsDisplay(true);
}

void Button::setFont(const Font& font) {
    font_ = font;
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

void Button::setAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay(true);
}

void Button::setContentTintColor(std::optional<Color> color) {
    tint_ = color;
    setNeedsDisplay(true);
}

void Button::setEnabled(bool enabled) {
    enabled_ = enabled;
    setNeedsDisplay(true);
}

void Button::setState(ControlState state) {
    state_ = state;
    setNeedsDisplay(true);
}

bool Button::showsAlternate() const {
    const bool toggles = type_ == ButtonType::toggle || type_ == ButtonType::pushOnPushOff ||
                         type_ == ButtonType::switchButton || type_ == ButtonType::radio || type_ == ButtonType::onOff;
    return (toggles && state_ == ControlState::on) || (highlighted_ && type_ == ButtonType::momentaryChange);
}

AttributedString Button::displayedTitle() const {
    if (showsAlternate() && !alternateTitle_.isEmpty()) {
        TextAttributes attributes;
        attributes.font = font_;
        return AttributedString(alternateTitle_, attributes);
    }
    return attributedTitle();
}

Size Button::intrinsicContentSize() const {
    const AttributedString text = imagePosition_ == ImagePosition::imageOnly ? AttributedString() : displayedTitle();
    Size content = text.isEmpty() ? Size() : text.boundingSize(font_, -1);
    content.width = std::ceil(content.width);
    content.height = std::ceil(content.height);
    if (image_ && imagePosition_ != ImagePosition::noImage) {
        const Size i = image_->size();
        const bool sideBySide = imagePosition_ == ImagePosition::imageLeft || imagePosition_ == ImagePosition::imageRight ||
                                imagePosition_ == ImagePosition::imageLeading || imagePosition_ == ImagePosition::imageTrailing;
        const bool stacked = imagePosition_ == ImagePosition::imageAbove || imagePosition_ == ImagePosition::imageBelow;
        if (text.isEmpty() || imagePosition_ == ImagePosition::imageOnly || imagePosition_ == ImagePosition::imageOverlaps) {
            content = {std::max(content.width, i.width), std::max(content.height, i.height)};
        } else if (sideBySide) {
            content = {content.width + imageTitleGap + i.width, std::max(content.height, i.height)};
        } else if (stacked) {
            content = {std::max(content.width, i.width), content.height + imageTitleGap + i.height};
        }
    }
    if (!bordered_) return content;
    return {content.width + bezelPaddingX * 2, std::max(borderedHeight, content.height + 4)};
}

void Button::draw(GraphicsContext& context, const Rect& dirtyRect) {
    QPainter* painter = context.painter();
    const QRectF box(0, 0, frame().size.width, frame().size.height);
    const double opacity = enabled_ ? 1.0 : 0.45;
    if (bordered_) {
        painter->save();
        QPainterPath path;
        path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        const bool down = highlighted_ || (showsAlternate() && type_ != ButtonType::momentaryChange);
        painter->fillPath(path, down ? QColor(0xd8, 0xd8, 0xd8) : QColor(Qt::white));
        painter->setPen(QColor(0xb8, 0xb8, 0xb8));
        painter->drawPath(path);
        painter->restore();
    }
    const std::optional<Image>& picture = showsAlternate() && alternateImage_ ? alternateImage_
                                          : highlighted_ && alternateImage_ && type_ == ButtonType::momentaryChange
                                              ? alternateImage_
                                              : image_;
    const AttributedString text = imagePosition_ == ImagePosition::imageOnly ? AttributedString() : displayedTitle();
    const Size textSize = text.isEmpty() ? Size() : text.boundingSize(font_, -1);
    Size imageSize = picture && imagePosition_ != ImagePosition::noImage ? picture->size() : Size();
    if (imageSize.width > 0 && imageSize.height > 0) {
        const double factor = std::min(box.width() / imageSize.width, box.height() / imageSize.height);
        switch (imageScaling_) {
        case ImageScaling::proportionallyDown:
            if (factor < 1) imageSize = Size(imageSize.width * factor, imageSize.height * factor);
            break;
        case ImageScaling::proportionallyUpOrDown:
            imageSize = Size(imageSize.width * factor, imageSize.height * factor);
            break;
        case ImageScaling::axesIndependently:
            if (imagePosition_ == ImagePosition::imageOnly || text.isEmpty()) imageSize = Size(box.width(), box.height());
            break;
        case ImageScaling::none: break;
        }
    }
    const double inset = bordered_ ? bezelPaddingX : 0;
    const QRectF area = box.adjusted(inset, 0, -inset, 0);
    // Place the image and the title as one block inside the area.
    double blockWidth = textSize.width;
    double blockHeight = textSize.height;
    const bool side = imageSize.width > 0 && !text.isEmpty() &&
                      (imagePosition_ == ImagePosition::imageLeft || imagePosition_ == ImagePosition::imageRight ||
                       imagePosition_ == ImagePosition::imageLeading || imagePosition_ == ImagePosition::imageTrailing);
    const bool stacked = imageSize.width > 0 && !text.isEmpty() &&
                         (imagePosition_ == ImagePosition::imageAbove || imagePosition_ == ImagePosition::imageBelow);
    if (side) {
        blockWidth += imageTitleGap + imageSize.width;
        blockHeight = std::max(blockHeight, imageSize.height);
    } else if (stacked) {
        blockWidth = std::max(blockWidth, imageSize.width);
        blockHeight += imageTitleGap + imageSize.height;
    } else {
        blockWidth = std::max(blockWidth, imageSize.width);
        blockHeight = std::max(blockHeight, imageSize.height);
    }
    double x = area.left() + (area.width() - blockWidth) / 2;
    if (alignment_ == TextAlignment::left || alignment_ == TextAlignment::natural) x = area.left();
    if (alignment_ == TextAlignment::right) x = area.right() - blockWidth;
    if (!bordered_ && imageSize.width > 0 && text.isEmpty()) x = area.left() + (area.width() - blockWidth) / 2;
    const double y = (box.height() - blockHeight) / 2;
    Rect imageRect, textRect;
    if (side) {
        const bool imageFirst = imagePosition_ == ImagePosition::imageLeft || imagePosition_ == ImagePosition::imageLeading;
        const double imageX = imageFirst ? x : x + textSize.width + imageTitleGap;
        const double textX = imageFirst ? x + imageSize.width + imageTitleGap : x;
        imageRect = Rect(imageX, (box.height() - imageSize.height) / 2, imageSize.width, imageSize.height);
        textRect = Rect(textX, (box.height() - textSize.height) / 2, textSize.width, textSize.height);
    } else if (stacked) {
        const bool above = imagePosition_ == ImagePosition::imageAbove;
        const double imageY = above ? y : y + textSize.height + imageTitleGap;
        const double textY = above ? y + imageSize.height + imageTitleGap : y;
        imageRect = Rect((box.width() - imageSize.width) / 2, imageY, imageSize.width, imageSize.height);
        textRect = Rect((box.width() - textSize.width) / 2, textY, textSize.width, textSize.height);
    } else {
        imageRect = Rect((box.width() - imageSize.width) / 2, (box.height() - imageSize.height) / 2, imageSize.width,
                         imageSize.height);
        textRect = Rect(x + (blockWidth - textSize.width) / 2, (box.height() - textSize.height) / 2, textSize.width,
                        textSize.height);
    }
    if (imageSize.width > 0 && picture) drawImageTinted(context, *picture, imageRect, tint_, opacity);
    if (!text.isEmpty()) {
        const Color color = tint_ && !attributedTitle_ ? *tint_ : Color::black();
        auto doc = text.document(font_, color, TextAlignment::left, -1);
        painter->save();
        painter->setOpacity(painter->opacity() * opacity);
        painter->translate(textRect.origin.x, textRect.origin.y);
        doc->drawContents(painter);
        painter->restore();
    }
}

bool Button::pointInside(const Event& event) const {
    const Point p = convertPointFromView(event.locationInWindow(), nullptr);
    return bounds().contains(p);
}

void Button::mouseDown(Event& event) {
    if (!enabled_) return;
    tracking_ = true;
    highlighted_ = true;
    setNeedsDisplay(true);
}

void Button::mouseDragged(Event& event) {
    if (!tracking_) return;
    const bool inside = pointInside(event);
    if (inside != highlighted_) {
        highlighted_ = inside;
        setNeedsDisplay(true);
    }
}

void Button::mouseUp(Event& event) {
    if (!tracking_) return;
    tracking_ = false;
    highlighted_ = false;
    setNeedsDisplay(true);
    if (enabled_ && pointInside(event)) performClick();
}

void Button::performClick() {
    if (!enabled_) return;
    switch (type_) {
    case ButtonType::toggle:
    case ButtonType::pushOnPushOff:
    case ButtonType::switchButton:
    case ButtonType::onOff:
        setState(state_ == ControlState::on ? ControlState::off : ControlState::on);
        break;
    case ButtonType::radio: setState(ControlState::on); break;
    default: break;
    }
    if (action) action(this);
}

}  // namespace ui
