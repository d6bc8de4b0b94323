#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <functional>
#include <optional>

#include "platform/appkit/geometry.h"

namespace ui {

class GraphicsContext;

// A picture with a size in points and zero or one bitmap representation.
// Vector images from the resources are rasterised at twice their point size so
// that they stay sharp on high-density screens.
class Image {
public:
    Image() = default;  // an empty picture: no representation
    explicit Image(const QImage& bitmap, double scale = 1.0);

    // An image of the app's resources by name: ":/images/<name>" with ".png",
    // ".svg", ".jpg", ".jpeg", ".tiff" tried in that order, or the name as a path
    // when it already has an extension or starts with ":/".
    static std::optional<Image> named(const QString& name);
    static std::optional<Image> fromFile(const QString& path);
    static std::optional<Image> fromData(const QByteArray& data);
    // A bitmap of the given point size drawn by the closure in a context whose
    // origin is the lower-left corner (y up), like drawing into a locked-focus image.
    static Image drawn(Size size, const std::function<void(GraphicsContext&)>& draw, double scale = 2.0);

    bool isValid() const { return !bitmap_.isNull(); }
    int representationCount() const { return isValid() ? 1 : 0; }
    Size size() const { return size_; }
    void setSize(Size size) { size_ = size; }
    // Template images are tinted by the control that shows them.
    bool isTemplate() const { return template_; }
    void setTemplate(bool value) { template_ = value; }

    // Encoded forms of the bitmap; none for an empty picture.
    std::optional<QByteArray> tiffRepresentation() const;
    std::optional<QByteArray> pngRepresentation() const;
    // factor 0...1, 1 being the best quality.
    std::optional<QByteArray> jpegRepresentation(double compressionFactor) const;

    // Draws the picture scaled into the rectangle of the context's coordinates.
    void draw(GraphicsContext& context, const Rect& rect, double opacity = 1.0) const;

    const QImage& bitmap() const { return bitmap_; }
    QImage scaledBitmap(Size pointSize, double scale) const;

private:
    std::optional<QByteArray> encoded(const char* format, int quality) const;

    QImage bitmap_;
    Size size_;
    bool template_ = false;
};

}  // namespace ui
