/*
 * Shows one image in a view. The setters store their value and ask for a redraw; draw then works
 * out the target rectangle afresh from the bounds, the image's point size, the scaling and the
 * alignment, so no geometry is cached. Only a new image also invalidates the intrinsic size, as
 * the other settings don't enter into it.
 */
#include "platform/appkit/image_view.h"

#include <algorithm>

#include "platform/appkit/button.h"
#include "platform/appkit/graphics_context.h"

namespace ui {

ImageView::ImageView(const Rect& frame) : View(frame) {}

// Nothing here gives the new view a parent, so the caller has to see to its ownership.
ImageView* ImageView::imageViewWithImage(const Image& image) {
    auto* view = new ImageView();
    view->setImage(image);
    return view;
}

void ImageView::setImage(std::optional<Image> image) {
    image_ = std::move(image);
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

void ImageView::setImageScaling(ImageScaling scaling) {
    scaling_ = scaling;
    setNeedsDisplay(true);
}

void ImageView::setImageAlignment(ImageAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay(true);
}

void ImageView::setContentTintColor(std::optional<Color> color) {
    tint_ = color;
    setNeedsDisplay(true);
}

void ImageView::setEnabled(bool enabled) {
    enabled_ = enabled;
    setNeedsDisplay(true);
}

Size ImageView::intrinsicContentSize() const {
    // Without a usable image the view states no preferred size on either axis, rather than a size
    // of zero.
    if (!image_ || !image_->isValid()) return {noIntrinsicMetric, noIntrinsicMetric};
    return image_->size();
}

Rect ImageView::imageRect() const {
    const Rect b = bounds();
    // Sizes of zero must leave here, because the scale factor below divides by them.
    if (!image_ || !image_->isValid() || image_->size().width <= 0 || image_->size().height <= 0) return {};
    const Size natural = image_->size();
    Size drawn = natural;
    switch (scaling_) {
    // The image fills the bounds, so alignment has nothing left to decide.
    case ImageScaling::axesIndependently: return b;
    case ImageScaling::none: break;
    case ImageScaling::proportionallyDown:
    case ImageScaling::proportionallyUpOrDown: {
        // The smaller ratio makes the whole image fit. In bounds of 100x100, a 200x100 image gets
        // 0.5 and is drawn 100x50. A 40x20 image gets 2.5, also 100x50, but proportionallyDown
        // caps the factor at 1 and leaves it 40x20.
        double factor = std::min(b.size.width / natural.width, b.size.height / natural.height);
        if (scaling_ == ImageScaling::proportionallyDown) factor = std::min(1.0, factor);
        drawn = {natural.width * factor, natural.height * factor};
        break;
    }
    }
    // Alignment in y-up coordinates: "top" is the high edge.
    double x = b.origin.x + (b.size.width - drawn.width) / 2;
    // Both axes start centred and the alignment overrides one or both. An unscaled image larger
    // than the bounds gets a negative offset and sticks out equally on both sides.
    double y = b.origin.y + (b.size.height - drawn.height) / 2;
    switch (alignment_) {
    case ImageAlignment::left:
    case ImageAlignment::topLeft:
    case ImageAlignment::bottomLeft: x = b.origin.x; break;
    case ImageAlignment::right:
    case ImageAlignment::topRight:
    case ImageAlignment::bottomRight: x = b.origin.x + b.size.width - drawn.width; break;
    default: break;
    }
    const bool top = alignment_ == ImageAlignment::top || alignment_ == ImageAlignment::topLeft ||
                     alignment_ == ImageAlignment::topRight;
    const bool bottom = alignment_ == ImageAlignment::bottom || alignment_ == ImageAlignment::bottomLeft ||
                        alignment_ == ImageAlignment::bottomRight;
    // In a flipped view y grows downwards, so the top edge is the low one. With bounds 100 high
    // and an image 50 high, top gives y = 50 unflipped and 0 flipped.
    if (top) y = isFlipped() ? b.origin.y : b.origin.y + b.size.height - drawn.height;
    if (bottom) y = isFlipped() ? b.origin.y + b.size.height - drawn.height : b.origin.y;
    return Rect(x, y, drawn.width, drawn.height);
}

void ImageView::draw(GraphicsContext& context, const Rect& dirtyRect) {
    if (!image_) return;
    // A disabled view draws its image at half opacity.
    drawImageTinted(context, *image_, imageRect(), tint_, enabled_ ? 1.0 : 0.5);
}

}  // namespace ui
