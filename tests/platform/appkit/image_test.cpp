/*
 * Checks that pictures survive encoding and decoding, that files load at the right point size, and
 * that drawing uses a y-up origin. Encoders and loaders return a value that tests false on
 * failure, so tests check it before reading a result they depend on. Sizes are in points and
 * bitmaps in pixels; the two differ for retina files and for SVG.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "platform/appkit/bezier_path.h"
#include "platform/appkit/graphics_context.h"
#include "platform/appkit/image.h"

using ui::Image;

TEST(Image, EmptyPictureHasNoRepresentation) {
    const Image empty;
    EXPECT_EQ(empty.representationCount(), 0);
    EXPECT_FALSE(empty.tiffRepresentation());
    EXPECT_FALSE(empty.jpegRepresentation(1));
    EXPECT_FALSE(Image::named("no-such-image-anywhere"));
    // Bytes that no decoder accepts yield no image rather than an empty one.
    EXPECT_FALSE(Image::fromData(QByteArray("not a picture")));
}

TEST(Image, EncodingsReadBack) {
    QImage bitmap(20, 10, QImage::Format_ARGB32);
    bitmap.fill(QColor(255, 0, 0));
    const Image image(bitmap);
    EXPECT_EQ(image.size(), ui::Size(20, 10));
    for (const auto& bytes : {image.tiffRepresentation(), image.pngRepresentation(), image.jpegRepresentation(0.9)}) {
        ASSERT_TRUE(bytes);
        const auto back = Image::fromData(*bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->size(), ui::Size(20, 10));
        // JPEG is lossy, so red may come back slightly below 255.
        EXPECT_GT(back->bitmap().pixelColor(5, 5).red(), 240);
    }
}

TEST(Image, LowerJpegFactorGivesFewerBytes) {
    QImage bitmap(64, 64, QImage::Format_ARGB32);
    // A busy pattern, since a flat colour would compress to much the same size at either factor.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) bitmap.setPixelColor(x, y, QColor((x * 37) % 256, (y * 53) % 256, (x * y) % 256));
    const Image image(bitmap);
    EXPECT_LT(image.jpegRepresentation(0.25)->size(), image.jpegRepresentation(1.0)->size());
}

TEST(Image, FilesOfEachKindAndRetinaScale) {
    QTemporaryDir dir;
    QImage bitmap(40, 20, QImage::Format_ARGB32);
    bitmap.fill(Qt::blue);
    ASSERT_TRUE(bitmap.save(dir.filePath("pic.png")));
    ASSERT_TRUE(bitmap.save(dir.filePath("pic@2x.png")));
    ASSERT_TRUE(bitmap.save(dir.filePath("pic.tiff")));
    QFile svg(dir.filePath("pic.svg"));
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    svg.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="8"><rect width="16" height="8" fill="#00ff00"/></svg>)");
    // Closing writes out buffered bytes, which the load below must find on disk.
    svg.close();
    EXPECT_EQ(Image::fromFile(dir.filePath("pic.png"))->size(), ui::Size(40, 20));
    // The same 40 by 20 pixels as pic.png; the @2x in the name halves them to points.
    EXPECT_EQ(Image::fromFile(dir.filePath("pic@2x.png"))->size(), ui::Size(20, 10));
    EXPECT_EQ(Image::fromFile(dir.filePath("pic.tiff"))->size(), ui::Size(40, 20));
    const auto vector = Image::fromFile(dir.filePath("pic.svg"));
    ASSERT_TRUE(vector);
    EXPECT_EQ(vector->size(), ui::Size(16, 8));
    // 16 points times 2 gives 32 pixels.
    EXPECT_EQ(vector->bitmap().width(), 32);  // rasterised at twice the point size
    EXPECT_EQ(vector->bitmap().pixelColor(3, 3), QColor(0, 255, 0));
    EXPECT_FALSE(Image::fromFile(dir.filePath("missing.png")));
}

TEST(Image, DrawnBitmapUsesLowerLeftOrigin) {
    // Scale 1.0 makes one pixel per point, so the pixel checks below can use the drawing's own
    // numbers.
    const Image image = Image::drawn({10, 10}, [](ui::GraphicsContext& context) {
        context.fillRect(ui::Rect(0, 0, 10, 5), ui::Color::red());  // lower half
    }, 1.0);
    const QImage& bits = image.bitmap();
    // Row 8 from the top is y 1 to 2 from the bottom, inside the filled half.
    EXPECT_EQ(bits.pixelColor(5, 8), QColor(255, 0, 0));            // bottom row in Qt terms
    EXPECT_EQ(bits.pixelColor(5, 1).alpha(), 0);                    // top stays clear
}
