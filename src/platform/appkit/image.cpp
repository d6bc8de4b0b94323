/*
 * Loads, draws and encodes pictures held as a QImage plus a size in points. Lookups by name end in
 * fromFile, which, like fromData, passes the bytes either to Qt's bitmap decoder or to fromSvg; a
 * failure at any step comes back as nullopt. Pixels and points are kept apart: a scale turns
 * pixels into points when the picture is made, and the encoders then write the pixels without
 * regard to the point size.
 */
#include "platform/appkit/image.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

#include "platform/appkit/graphics_context.h"

namespace ui {

namespace {

constexpr double kVectorScale = 2.0;

// Takes the size the SVG declares, else its view box, and gives up when both are empty, since
// there would be nothing to size the bitmap by.
std::optional<Image> fromSvg(const QByteArray& data) {
    QSvgRenderer renderer(data);
    if (!renderer.isValid()) return std::nullopt;
    QSizeF size = renderer.defaultSize();
    if (size.isEmpty()) size = renderer.viewBoxF().size();
    if (size.isEmpty()) return std::nullopt;
    QImage bitmap(QSize(std::ceil(size.width() * kVectorScale), std::ceil(size.height() * kVectorScale)),
                  QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::transparent);
    QPainter painter(&bitmap);
    renderer.render(&painter);
    painter.end();
    Image image(bitmap, kVectorScale);
    // The pixel size was rounded up, so the constructor's division can be slightly off: 10.3
    // points become 21 pixels, which it reads as 10.5. This puts the exact 10.3 back.
    image.setSize({size.width(), size.height()});
    return image;
}

}  // namespace

Image::Image(const QImage& bitmap, double scale) : bitmap_(bitmap) {
    // A zero or negative scale counts as 1, which keeps the divisions below finite and the size
    // positive.
    if (scale <= 0) scale = 1;
    size_ = {bitmap.width() / scale, bitmap.height() / scale};
}

std::optional<Image> Image::named(const QString& name) {
    if (name.isEmpty()) return std::nullopt;
    if (name.startsWith(QLatin1String(":/")) || name.startsWith(QLatin1Char('/')))
        return fromFile(name);
    const QString base = QStringLiteral(":/images/") + name;
    // A suffix counts only if that very file exists. "icon.v2" has the suffix "v2" but may still
    // be found below as "icon.v2.png".
    if (!QFileInfo(name).suffix().isEmpty() && QFile::exists(base)) return fromFile(base);
    for (const char* ext : {".png", ".svg", ".jpg", ".jpeg", ".tiff"}) {
        const QString path = base + QLatin1String(ext);
        // The first file that exists decides: if it can't be decoded the result is nullopt, and
        // later extensions are not tried.
        if (QFile::exists(path)) return fromFile(path);
    }
    return std::nullopt;
}

std::optional<Image> Image::fromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray data = file.readAll();
    // Chosen by the path's ending, before the "@2x" test, so that suffix has no effect on an SVG.
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) return fromSvg(data);
    // "name@2x.png" holds twice as many pixels as points.
    const double scale = QFileInfo(path).completeBaseName().endsWith(QLatin1String("@2x")) ? 2.0 : 1.0;
    QImage bitmap;
    if (!bitmap.loadFromData(data)) return std::nullopt;
    return Image(bitmap, scale);
}

std::optional<Image> Image::fromData(const QByteArray& data) {
    if (data.isEmpty()) return std::nullopt;
    QImage bitmap;
    // Bare bytes carry no file name to read a scale from, so one pixel is one point.
    if (bitmap.loadFromData(data)) return Image(bitmap);
    if (data.contains("<svg")) return fromSvg(data);
    return std::nullopt;
}

Image Image::drawn(Size size, const std::function<void(GraphicsContext&)>& draw, double scale) {
    // Rounds up so that a fraction of a pixel is not cut off (10.2 points at scale 2 give 21
    // pixels), and keeps at least one pixel because a QImage with a zero side is null.
    const int w = std::max(1, static_cast<int>(std::ceil(size.width * scale)));
    const int h = std::max(1, static_cast<int>(std::ceil(size.height * scale)));
    QImage bitmap(w, h, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::transparent);
    {
        // The inner scope ends the context first and the painter second, both before the bitmap is
        // copied into the image.
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Lets the closure work in points whatever the pixel density.
        painter.scale(scale, scale);
        GraphicsContext context(&painter, size.height, false);
        if (draw) draw(context);
    }
    Image image(bitmap, scale);
    image.setSize(size);
    return image;
}

std::optional<QByteArray> Image::encoded(const char* format, int quality) const {
    if (!isValid()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes straight into `bytes`, which must therefore outlive it.
    buffer.open(QIODevice::WriteOnly);
    // Fails when Qt has no writer for the format; TIFF, for one, depends on an image plugin. A
    // quality of -1 means Qt's default.
    if (!bitmap_.save(&buffer, format, quality)) return std::nullopt;
    return bytes;
}

std::optional<QByteArray> Image::tiffRepresentation() const { return encoded("TIFF", -1); }
std::optional<QByteArray> Image::pngRepresentation() const { return encoded("PNG", -1); }

std::optional<QByteArray> Image::jpegRepresentation(double compressionFactor) const {
    // Maps the factor to Qt's 0 to 100: 0.85 gives 85, and 1.7 is clamped to 100.
    const int quality = static_cast<int>(std::lround(std::clamp(compressionFactor, 0.0, 1.0) * 100));
    if (!isValid()) return std::nullopt;
    // JPEG has no alpha: flatten on white the way a bitmap representation would.
    QImage flat(bitmap_.size(), QImage::Format_RGB32);
    // The fill also matters because a new QImage starts with uninitialised pixels.
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, bitmap_);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!flat.save(&buffer, "JPEG", quality)) return std::nullopt;
    return bytes;
}

// Stretches to exactly the requested size, so the caller must choose a size with the right
// proportions. 20 points at scale 1.5 give 30 pixels, and a side that rounds to 0 becomes 1.
QImage Image::scaledBitmap(Size pointSize, double scale) const {
    if (!isValid()) return {};
    const QSize target(std::max(1, static_cast<int>(std::lround(pointSize.width * scale))),
                       std::max(1, static_cast<int>(std::lround(pointSize.height * scale))));
    return bitmap_.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void Image::draw(GraphicsContext& context, const Rect& rect, double opacity) const {
    context.drawImage(*this, rect, opacity);
}

}  // namespace ui
