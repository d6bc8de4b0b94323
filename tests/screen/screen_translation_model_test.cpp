#include "screen/screen_translation_model.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

namespace {

QString pngBase64(int width, int height, QColor colour = Qt::red) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

TEST(ScreenTranslationModelTest, EmptyDataGivesDefaults) {
    for (const auto& data : {nlohmann::json::object(), nlohmann::json(), nlohmann::json::array()}) {
        ScreenTranslationModel model(data);
        EXPECT_TRUE(model.content.isEmpty());
        EXPECT_TRUE(model.from.isEmpty());
        EXPECT_TRUE(model.pasteImg.isEmpty());
        EXPECT_TRUE(model.sumDst.isEmpty());
        EXPECT_TRUE(model.sumSrc.isEmpty());
        EXPECT_TRUE(model.to.isEmpty());
    }
}

TEST(ScreenTranslationModelTest, ReadsEveryFieldAndKeepsBlockOrder) {
    const auto data = nlohmann::json::parse(R"({
        "content": [
            {"dst": "你好", "lineCount": 2, "pasteImg": "QUJD", "rect": "0 0 10 10", "src": "hello",
             "points": [{"x": 1, "y": 2}, {"x": 3}]},
            {"dst": "二"},
            {"src": "three", "points": "not a list"}
        ],
        "from": "en", "pasteImg": "AAAA", "sumDst": "你好", "sumSrc": "hello", "to": "zh"
    })");
    ScreenTranslationModel model(data);
    ASSERT_EQ(model.content.size(), 3);
    const auto& first = model.content[0];
    EXPECT_EQ(first.dst, QStringLiteral("你好"));
    EXPECT_EQ(first.lineCount, 2);
    EXPECT_EQ(first.pasteImg, QStringLiteral("QUJD"));
    EXPECT_EQ(first.rect, QStringLiteral("0 0 10 10"));
    EXPECT_EQ(first.src, QStringLiteral("hello"));
    ASSERT_EQ(first.points.size(), 2);
    EXPECT_EQ(first.points[0], (SScreenTranslationContentPoints{1, 2}));
    EXPECT_EQ(first.points[1], (SScreenTranslationContentPoints{3, 0}));
    EXPECT_EQ(model.content[1].dst, QStringLiteral("二"));
    EXPECT_TRUE(model.content[1].points.isEmpty());
    EXPECT_EQ(model.content[2].src, QStringLiteral("three"));
    EXPECT_TRUE(model.content[2].points.isEmpty());
    EXPECT_EQ(model.from, QStringLiteral("en"));
    EXPECT_EQ(model.pasteImg, QStringLiteral("AAAA"));
    EXPECT_EQ(model.sumDst, QStringLiteral("你好"));
    EXPECT_EQ(model.sumSrc, QStringLiteral("hello"));
    EXPECT_EQ(model.to, QStringLiteral("zh"));
}

TEST(StrictBase64Test, AcceptsOnlyTheStandardAlphabetWithPadding) {
    struct Case {
        const char* text;
        std::optional<QByteArray> bytes;
    };
    const Case cases[] = {
        {"QUJD", QByteArray("ABC")},
        {"QUI=", QByteArray("AB")},
        {"QQ==", QByteArray("A")},
        {"", std::nullopt},
        {"QUJ", std::nullopt},         // no padding
        {"QUJD\nQUJD", std::nullopt},  // a line break is not skipped
        {"QU JD", std::nullopt},
        {"QU-D", std::nullopt},        // URL alphabet
        {"Q=JD", std::nullopt},        // padding inside
        {"Q===", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeStrictBase64(QString::fromLatin1(c.text)), c.bytes) << c.text;
}

TEST(DecodeTranslatedPictureTest, DecodesAnImage) {
    const auto image = decodeTranslatedPicture(pngBase64(30, 20, Qt::blue));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->bitmap().size(), QSize(30, 20));
    EXPECT_EQ(image->bitmap().pixelColor(5, 5), QColor(Qt::blue));
}

TEST(DecodeTranslatedPictureTest, RefusesWhatIsNotASanePicture) {
    QString wrapped = pngBase64(10, 10);
    wrapped.insert(8, QLatin1Char('\n'));
    EXPECT_FALSE(decodeTranslatedPicture(wrapped)) << "line break";
    EXPECT_FALSE(decodeTranslatedPicture(QString::fromLatin1(QByteArray("not a picture at all").toBase64())));
    EXPECT_FALSE(decodeTranslatedPicture({}));
    EXPECT_FALSE(decodeTranslatedPicture(pngBase64(8001, 2))) << "too wide";
    EXPECT_TRUE(decodeTranslatedPicture(pngBase64(8000, 2)));
}

}  // namespace
