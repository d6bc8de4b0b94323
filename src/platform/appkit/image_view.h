#pragma once

#include <optional>

#include "platform/appkit/image.h"
#include "platform/appkit/view.h"

namespace ui {

// Raw values of the platform's image scaling.
enum class ImageScaling { proportionallyDown = 0, axesIndependently = 1, none = 2, proportionallyUpOrDown = 3 };
enum class ImageAlignment { center = 0, top = 1, topLeft = 2, topRight = 3, left = 4, bottom = 5, bottomLeft = 6, bottomRight = 7, right = 8 };

// Shows one image scaled into its bounds; its natural size is the image's.
class ImageView : public View {
    Q_OBJECT
public:
    explicit ImageView(const Rect& frame = {});
    static ImageView* imageViewWithImage(const Image& image);

    std::optional<Image> image() const { return image_; }
    void setImage(std::optional<Image> image);
    ImageScaling imageScaling() const { return scaling_; }
    void setImageScaling(ImageScaling scaling);
    ImageAlignment imageAlignment() const { return alignment_; }
    void setImageAlignment(ImageAlignment alignment);
    // Tints template images.
    std::optional<Color> contentTintColor() const { return tint_; }
    void setContentTintColor(std::optional<Color> color);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // Where the image is drawn inside the bounds (view coordinates, y up).
    Rect imageRect() const;

    Size intrinsicContentSize() const override;
    void draw(GraphicsContext& context, const Rect& dirtyRect) override;

private:
    std::optional<Image> image_;
    ImageScaling scaling_ = ImageScaling::proportionallyDown;
    ImageAlignment alignment_ = ImageAlignment::center;
    std::optional<Color> tint_;
    bool enabled_ = true;
};

}  // namespace ui
