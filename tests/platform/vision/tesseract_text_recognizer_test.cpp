#include "platform/vision/tesseract_text_recognizer.h"

#include "rendered_text.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using platform::TesseractTextRecognizer;
using platform::TextRecognitionRequest;

// Characters of `want` found in `got` in order, over the length of `want`,
// ignoring spaces: a tolerant measure for recognised text.
double similarity(QString want, QString got) {
    want.remove(QLatin1Char(' '));
    got.remove(QLatin1Char(' '));
    // Longest common subsequence.
    std::vector<std::vector<int>> table(want.size() + 1, std::vector<int>(got.size() + 1, 0));
    for (qsizetype i = 1; i <= want.size(); ++i)
        for (qsizetype j = 1; j <= got.size(); ++j)
            table[i][j] = want[i - 1] == got[j - 1] ? table[i - 1][j - 1] + 1
                                                     : std::max(table[i - 1][j], table[i][j - 1]);
    return want.isEmpty() ? 1.0 : double(table[want.size()][got.size()]) / want.size();
}

TesseractTextRecognizer& recognizer() {
    static TesseractTextRecognizer instance;
    return instance;
}

TEST(TesseractLanguagesTest, MapsLocalesToLanguageSets) {
    struct Case {
        QStringList locales;
        const char* set;
    };
    const Case cases[] = {
        {{"en-US"}, "eng"},          {{"zh-Hans"}, "chi_sim+eng"}, {{"zh-Hant"}, "chi_tra+eng"},
        {{"yue-Hant"}, "chi_tra+eng"}, {{"yue-Hans"}, "chi_sim+eng"}, {{"ja-JP"}, "jpn+eng"},
        {{"ko-KR"}, "kor+eng"},      {{"fr-FR"}, "fra+eng"},       {{"it-IT"}, "ita+eng"},
        {{"de-DE"}, "deu+eng"},      {{"es-ES"}, "spa+eng"},       {{"pt-BR"}, "por+eng"},
        {{"ru-RU"}, "rus+eng"},      {{"uk-UA"}, "ukr+eng"},       {{"auto"}, "eng"},
        {{}, "eng"},
    };
    for (const auto& c : cases) {
        TextRecognitionRequest request{c.locales, true};
        EXPECT_EQ(TesseractTextRecognizer::languageSet(request), QString::fromLatin1(c.set))
            << c.locales.join(',').toStdString();
    }
}

TEST(TesseractTextRecognizerTest, ReadsChineseAndEnglishLinesWhereTheyWereDrawn) {
    const QStringList lines = {QStringLiteral("Screen translation reads this line"),
                               QStringLiteral("今天天气很好，我们去公园散步"),
                               QStringLiteral("The quick brown fox jumps over"),
                               QStringLiteral("请在设置中选择目标语言")};
    const RenderedText rendered = renderLines(lines, QSize(900, 300), 30);
    const auto result = recognizer().recognize(rendered.image, {{QStringLiteral("zh-Hans")}, true});
    ASSERT_FALSE(result.error) << result.error->toStdString();
    ASSERT_EQ(result.lines.size(), size_t(lines.size()));
    const double w = rendered.image.width(), h = rendered.image.height();
    for (int i = 0; i < lines.size(); ++i) {
        const auto& line = result.lines[i];
        EXPECT_GE(similarity(lines[i], line.text), 0.85)
            << lines[i].toStdString() << " read as " << line.text.toStdString();
        EXPECT_GT(line.confidence, 0.5);
        EXPECT_LE(line.confidence, 1.0);
        // Back to pixels with a top-left origin: the box covers the drawn text.
        const QRectF box(line.boundingBox.x() * w, (1 - line.boundingBox.y() - line.boundingBox.height()) * h,
                         line.boundingBox.width() * w, line.boundingBox.height() * h);
        const QRectF drawn = rendered.boxes[i];
        const QRectF overlap = box.intersected(drawn);
        EXPECT_GT(overlap.width() * overlap.height(), 0.5 * box.width() * box.height()) << i;
        EXPECT_NEAR(box.center().y(), drawn.center().y(), drawn.height() / 2) << i;
    }
}

TEST(TesseractTextRecognizerTest, BlankImageHasNoLines) {
    QImage blank(400, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const auto result = recognizer().recognize(blank, {{QStringLiteral("en-US")}, false});
    EXPECT_FALSE(result.error);
    EXPECT_TRUE(result.lines.empty());
}

TEST(TesseractTextRecognizerTest, MissingDataIsAnError) {
    QTemporaryDir empty;
    TesseractTextRecognizer withoutData(empty.path(), 1);
    const auto rendered = renderLines({QStringLiteral("hello")}, QSize(300, 80));
    const auto result = withoutData.recognize(rendered.image, {{QStringLiteral("ja-JP")}, false});
    ASSERT_TRUE(result.error);
    EXPECT_TRUE(result.error->contains(QLatin1String("jpn")));
    EXPECT_TRUE(result.lines.empty());
    // The set is kept: asking again gives the same answer without loading.
    EXPECT_EQ(withoutData.recognize(rendered.image, {{QStringLiteral("ja-JP")}, false}).error, result.error);
}

}  // namespace
