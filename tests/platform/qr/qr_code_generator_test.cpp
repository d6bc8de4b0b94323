#include "platform/qr/qr_code_generator.h"
#include "platform/qr/qr_decode.h"

#include <gtest/gtest.h>

namespace {

using platform::QRCodeGenerator;
using platform::QRCorrectionLevel;
using platform::QREncodeGenerator;

QImage enlarged(const QImage& image, int factor) {
    return image.scaled(image.width() * factor, image.height() * factor, Qt::IgnoreAspectRatio,
                        Qt::FastTransformation);
}

TEST(QREncodeGeneratorTest, LinksSurviveARoundTripThroughAnIndependentReader) {
    const QString links[] = {
        QStringLiteral("https://share.example.test/room?channel=42&lang=en"),
        QStringLiteral("https://share.example.test/字幕/房间?id=7"),
        QStringLiteral("h"),
    };
    QREncodeGenerator generator;
    for (const QString& link : links) {
        SCOPED_TRACE(link.toStdString());
        const auto symbol = generator.encode(link.toUtf8(), QRCorrectionLevel::L);
        ASSERT_TRUE(symbol);
        EXPECT_EQ((symbol->width - 17) % 4, 0) << "a QR symbol is 21, 25, 29... modules wide";
        const QImage image = QRCodeGenerator::outputImage(*symbol);
        EXPECT_EQ(decodeQRCode(enlarged(image, 6)), link);
    }
}

TEST(QREncodeGeneratorTest, LowerCorrectionGivesNoLargerSymbol) {
    QREncodeGenerator generator;
    const QByteArray link = QByteArrayLiteral("https://share.example.test/room?channel=1234567890");
    const auto low = generator.encode(link, QRCorrectionLevel::L);
    const auto high = generator.encode(link, QRCorrectionLevel::H);
    ASSERT_TRUE(low && high);
    EXPECT_LT(low->width, high->width);
}

TEST(QREncodeGeneratorTest, EmptyMessageIsTheSmallestSymbolOversizedGivesNone) {
    QREncodeGenerator generator;
    const auto empty = generator.encode(QByteArray(), QRCorrectionLevel::L);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->width, 21);
    EXPECT_FALSE(generator.encode(QByteArray(4000, 'x'), QRCorrectionLevel::L));
}

TEST(QRCodeGeneratorTest, OutputImageHasATwoModuleLightMarginAndGreyPixels) {
    const auto symbol = platform::TestQRCodeGenerator::checkerboard(21);
    const QImage image = QRCodeGenerator::outputImage(symbol);
    ASSERT_EQ(image.size(), QSize(25, 25));
    EXPECT_EQ(image.format(), QImage::Format_Grayscale8);
    for (int i = 0; i < 25; ++i) {
        for (int margin : {0, 1, 23, 24}) {
            EXPECT_EQ(qGray(image.pixel(i, margin)), 255);
            EXPECT_EQ(qGray(image.pixel(margin, i)), 255);
        }
    }
    EXPECT_EQ(qGray(image.pixel(2, 2)), 0);   // module (0, 0) is dark
    EXPECT_EQ(qGray(image.pixel(3, 2)), 255); // module (1, 0) is light
    EXPECT_TRUE(QRCodeGenerator::outputImage(platform::QRSymbol{}).isNull());
}

TEST(QRCodeGeneratorTest, SharedGeneratorCanBeReplacedAndRestored) {
    auto fake = std::make_unique<platform::TestQRCodeGenerator>();
    auto* raw = fake.get();
    QRCodeGenerator::setShared(std::move(fake));
    EXPECT_FALSE(QRCodeGenerator::shared().encode("x", QRCorrectionLevel::M));
    EXPECT_EQ(raw->calls, 1);
    EXPECT_EQ(raw->lastLevel, QRCorrectionLevel::M);
    QRCodeGenerator::setShared(nullptr);
    EXPECT_TRUE(QRCodeGenerator::shared().encode("x", QRCorrectionLevel::M));
}

} // namespace
