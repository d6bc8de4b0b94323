#include "platform/vision/tesseract_text_recognizer.h"

#include "rendered_text.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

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

const TextRecognitionRequest kEnglish{{QStringLiteral("en-US")}, false};

// One line in English, drawn on the test's thread.
const QImage& helloThere() {
    static const QImage image = renderLines({QStringLiteral("hello there")}, QSize(400, 80)).image;
    return image;
}

// The line read whole.
bool readsHelloThere(TesseractTextRecognizer& r, const TextRecognitionRequest& request = kEnglish) {
    const auto result = r.recognize(helloThere(), request);
    return !result.error && result.lines.size() == 1 &&
           similarity(QStringLiteral("hello there"), result.lines[0].text) >= 0.8;
}

// Whether `done` holds within `bound`, looked at every 10 ms.
bool within(std::chrono::seconds bound, const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool goneWithin(TesseractTextRecognizer& r, std::chrono::seconds bound) {
    return within(bound, [&] { return r.loadedSets().isEmpty(); });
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

// Every source language of the on-device mode: lines drawn one under the
// other are read one by one, each once, in their order, as the screen and
// picture translation keep them, with a space between words where the
// language writes one (Korean, the Latin and Cyrillic scripts) and none in
// Chinese and Japanese.
TEST(TesseractTextRecognizerTest, ReadsTheLinesOfEveryLanguage) {
    struct Case {
        const char* locale;
        int pixelSize;
        QStringList lines;
    };
    const Case cases[] = {
        {"en-US", 30, {"Screen translation reads the selected region", "The quick brown fox jumps over the lazy dog"}},
        {"ja-JP", 30, {"今日はとても良い天気です", "会議が終わると記録が保存されます"}},
        {"ko-KR", 40, {"오늘은 날씨가 아주 좋습니다"}},
        {"ko-KR", 40, {"안녕하세요 오늘 날씨가 좋습니다"}},
        {"ko-KR", 30, {"설정에서 번역 언어를 선택하세요", "회의가 끝나면 기록을 저장합니다", "네트워크 연결을 확인하세요"}},
        {"fr-FR", 30, {"La traduction de l'écran lit cette ligne", "Les notes de réunion sont enregistrées"}},
        {"it-IT", 30, {"La traduzione dello schermo legge questa riga", "Le note della riunione vengono salvate"}},
        {"de-DE", 30, {"Die Bildschirmübersetzung liest diese Zeile", "Besprechungsnotizen werden gespeichert"}},
        {"es-ES", 30, {"La traducción de pantalla lee esta línea", "Las notas de la reunión se guardan"}},
        {"pt-BR", 30, {"A tradução da tela lê esta linha", "As notas da reunião são salvas"}},
        {"ru-RU", 30, {"Перевод экрана читает эту строку", "Заметки встречи сохраняются"}},
        {"uk-UA", 30, {"Переклад екрана читає цей рядок", "Нотатки зустрічі зберігаються"}},
        {"zh-Hans", 30, {"今天天气很好我们去公园散步", "请在设置中选择目标语言"}},
        {"yue-Hans", 30, {"今日天气好好我哋去公园行下", "请喺设定入面拣目标语言"}},
        {"zh-Hant", 30, {"今天天氣很好我們去公園散步", "請在設定中選擇目標語言", "會議結束後可以匯出文字"}},
        {"yue-Hant", 30, {"今日天氣好好我哋去公園行下", "請喺設定入面揀目標語言"}},
    };
    // One engine per set: the languages load one after the other.
    TesseractTextRecognizer oneEngine({}, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " at " + std::to_string(c.pixelSize) + " px");
        QFont font(QStringLiteral("WenQuanYi Micro Hei"));
        font.setPixelSize(c.pixelSize);
        const QSize size(1000, 60 + int(c.lines.size()) * (QFontMetrics(font).height() + 16));
        const RenderedText rendered = renderLines(c.lines, size, c.pixelSize);
        const auto result = oneEngine.recognize(rendered.image, {{QString::fromLatin1(c.locale)}, true});
        ASSERT_FALSE(result.error) << result.error->toStdString();
        const auto kept = platform::keepReadableLines(result.lines);
        QStringList read;
        for (const auto& line : kept) read.append(line.text);
        EXPECT_EQ(kept.size(), size_t(c.lines.size())) << read.join(QLatin1String(" | ")).toStdString();
        if (kept.size() != size_t(c.lines.size())) continue;  // the next language still tells
        for (int i = 0; i < c.lines.size(); ++i) {
            EXPECT_GE(similarity(c.lines[i], read[i]), 0.8)
                << c.lines[i].toStdString() << " read as " << read[i].toStdString();
            EXPECT_EQ(read[i].split(QLatin1Char(' '), Qt::SkipEmptyParts).size(), c.lines[i].split(QLatin1Char(' ')).size())
                << "words of " << c.lines[i].toStdString() << " read as " << read[i].toStdString();
        }
    }
}

// Two columns whose rows do not line up: text side by side in a row is read
// as lines of its own, not joined across the gap between the columns.
TEST(TesseractTextRecognizerTest, ColumnsSideBySideAreReadApart) {
    const QStringList left = {QStringLiteral("Meeting notes are saved"), QStringLiteral("after every session ends"),
                              QStringLiteral("History keeps the last"), QStringLiteral("hundred sessions for you")};
    const QStringList right = {QStringLiteral("实时翻译会在保存的区域上"), QStringLiteral("网络连接失败时请检查代理"),
                               QStringLiteral("识别到的每一行文字都会")};
    QImage image(1280, 240, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setPen(Qt::black);
        QFont font(QStringLiteral("WenQuanYi Micro Hei"));
        font.setPixelSize(26);
        painter.setFont(font);
        for (int i = 0; i < left.size(); ++i) painter.drawText(40, 45 + i * 40, left[i]);
        font.setPixelSize(30);
        painter.setFont(font);
        for (int i = 0; i < right.size(); ++i) painter.drawText(700, 65 + i * 52, right[i]);
    }
    const auto result = recognizer().recognize(image, {{QStringLiteral("zh-Hans")}, true});
    ASSERT_FALSE(result.error);
    const auto kept = platform::keepReadableLines(result.lines);
    QStringList read;
    for (const auto& line : kept) read.append(line.text);
    EXPECT_EQ(read.size(), left.size() + right.size()) << read.join(QLatin1String(" | ")).toStdString();
    for (const QString& drawn : left + right) {
        const auto found = std::count_if(read.begin(), read.end(),
                                         [&](const QString& line) {
                                             return std::min(similarity(drawn, line), similarity(line, drawn)) >= 0.8;
                                         });
        EXPECT_EQ(found, 1) << drawn.toStdString() << " in " << read.join(QLatin1String(" | ")).toStdString();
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
    // What the user is told names the language and the package that brings it.
    EXPECT_EQ(result.missingLanguage, QStringLiteral("jpn"));
    EXPECT_EQ(result.missingPackage, QStringLiteral("tesseract-ocr-jpn"));
    EXPECT_EQ(TesseractTextRecognizer::dataPackage(QStringLiteral("chi_sim")), QStringLiteral("tesseract-ocr-chi-sim"));
    EXPECT_TRUE(withoutData.loadedSets().isEmpty());
}

// Going through languages keeps only the sets used last: memory stays
// bounded while the language in use stays warm.
TEST(TesseractTextRecognizerTest, OnlyTheSetsUsedLastStayLoaded) {
    const auto rendered = renderLines({QStringLiteral("hello there")}, QSize(400, 80));
    auto read = [&](TesseractTextRecognizer& r, const char* locale) {
        const auto result = r.recognize(rendered.image, {{QString::fromLatin1(locale)}, false});
        ASSERT_FALSE(result.error);
        ASSERT_EQ(result.lines.size(), 1u);
        EXPECT_GE(similarity(QStringLiteral("hello there"), result.lines[0].text), 0.8);
    };
    TesseractTextRecognizer one({}, 1);
    for (const char* locale : {"en-US", "fr-FR", "de-DE"}) read(one, locale);
    EXPECT_EQ(one.loadedSets(), QStringList{QStringLiteral("deu+eng")});

    TesseractTextRecognizer two({}, 1, 2);
    for (const char* locale : {"en-US", "fr-FR", "en-US", "de-DE"}) read(two, locale);
    EXPECT_EQ(two.loadedSets(), (QStringList{QStringLiteral("deu+eng"), QStringLiteral("eng")}));

    // Released (as at exit), and loaded again when asked.
    TesseractTextRecognizer::releaseAllEngines();
    EXPECT_TRUE(one.loadedSets().isEmpty());
    EXPECT_TRUE(two.loadedSets().isEmpty());
    read(one, "en-US");
    EXPECT_EQ(one.loadedSets(), QStringList{QStringLiteral("eng")});
}

// A set goes once no recognition has run for a while, and loads again at the
// next one; recognitions that keep coming, from several threads, each find
// their set whole even when the rest ends between them.
TEST(TesseractTextRecognizerTest, SetsGoAfterAWhileUnusedAndComeBackWhenAsked) {
    using namespace std::chrono_literals;
    TesseractTextRecognizer resting({}, 2, 1, 1500ms);
    EXPECT_TRUE(readsHelloThere(resting));
    EXPECT_EQ(resting.loadedSets(), QStringList{QStringLiteral("eng")});
    EXPECT_TRUE(goneWithin(resting, 60s));
    EXPECT_TRUE(readsHelloThere(resting));
    EXPECT_EQ(resting.loadedSets(), QStringList{QStringLiteral("eng")});

    TesseractTextRecognizer restless({}, 2, 1, 1ms);
    std::atomic<int> read{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 3; ++i)
                if (readsHelloThere(restless)) ++read;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(read.load(), 9);
    EXPECT_TRUE(goneWithin(restless, 60s));
}

// A set loaded ahead of its recognition (while the user chooses a region)
// is there when prepare() returns, and goes after the idle period as one a
// recognition used: counted from the load's end when nothing reads with it,
// however long ago the last recognition ended, and from the recognition's
// end when one does.
TEST(TesseractTextRecognizerTest, ASetLoadedAheadGoesAfterTheIdlePeriodUsedOrNot) {
    using namespace std::chrono_literals;
    TesseractTextRecognizer r({}, 2, 1, 2000ms);
    auto loads = std::make_shared<std::atomic<int>>(0);
    r.setLoadStarts([loads](const QString&) { ++*loads; });
    EXPECT_TRUE(readsHelloThere(r));
    EXPECT_TRUE(goneWithin(r, 60s));

    r.prepare(kEnglish);
    EXPECT_EQ(r.loadedSets(), QStringList{QStringLiteral("eng")});
    EXPECT_TRUE(goneWithin(r, 60s)) << "a set loaded ahead and never used stayed";

    r.prepare(kEnglish);
    EXPECT_EQ(r.loadedSets(), QStringList{QStringLiteral("eng")});
    EXPECT_TRUE(readsHelloThere(r));
    EXPECT_EQ(loads->load(), 3) << "the recognition after a load ahead loaded its set again";
    EXPECT_TRUE(goneWithin(r, 60s)) << "a set loaded ahead and then used stayed";
}

// A recognition that asks for a set while its load runs (asked ahead, as
// the region selector does) waits for that load: the set loads once, and
// the recognition reads with it. The test holds the load until the
// recognition is counted (it looks for its set in the same step).
TEST(TesseractTextRecognizerTest, ARecognitionJoinsTheLoadUnderWay) {
    using namespace std::chrono_literals;
    TesseractTextRecognizer r({}, 2, 1, 0ms);  // kept until released
    auto loads = std::make_shared<std::atomic<int>>(0);
    std::promise<void> letGo;
    const std::shared_future<void> go = letGo.get_future().share();
    r.setLoadStarts([loads, go](const QString&) {
        ++*loads;
        go.wait();
    });
    helloThere();
    std::thread ahead([&] { r.prepare(kEnglish); });
    const bool loading = within(60s, [&] { return loads->load() == 1; });
    std::atomic<bool> read{false};
    std::thread reading([&] { read = readsHelloThere(r); });
    const bool joined = within(60s, [&] { return r.inUse() == 2; });
    letGo.set_value();
    ahead.join();
    reading.join();
    EXPECT_TRUE(loading);
    EXPECT_TRUE(joined);
    EXPECT_TRUE(read.load());
    EXPECT_EQ(loads->load(), 1) << "the recognition loaded the set a second time";
    EXPECT_EQ(r.loadedSets(), QStringList{QStringLiteral("eng")});
}

// A picture and a screen recognised at the same moment, each by its own
// recogniser with a set of its own: the two loads start together (each is
// held at its start until the other has started) and both read their line.
// Tesseract's parameters are the process's: what one engine's load writes
// there, another's must not write at the same time (ThreadSanitizer tells).
TEST(TesseractTextRecognizerTest, TwoRecognitionsAtOnceEachReadTheirLine) {
    using namespace std::chrono_literals;
    TesseractTextRecognizer picture({}, 2, 1, 0ms);
    TesseractTextRecognizer screen({}, 2, 1, 0ms);
    auto started = std::make_shared<std::atomic<int>>(0);
    auto together = [started](const QString&) {
        ++*started;
        within(60s, [&] { return started->load() >= 2; });
    };
    picture.setLoadStarts(together);
    screen.setLoadStarts(together);
    helloThere();
    const TextRecognitionRequest french{{QStringLiteral("fr-FR")}, false};
    std::atomic<bool> pictureRead{false}, screenRead{false};
    std::thread pictureThread([&] { pictureRead = readsHelloThere(picture); });
    std::thread screenThread([&] { screenRead = readsHelloThere(screen, french); });
    pictureThread.join();
    screenThread.join();
    EXPECT_EQ(started->load(), 2);
    EXPECT_TRUE(pictureRead.load());
    EXPECT_TRUE(screenRead.load());
    EXPECT_EQ(picture.loadedSets(), QStringList{QStringLiteral("eng")});
    EXPECT_EQ(screen.loadedSets(), QStringList{QStringLiteral("fra+eng")});
}

// Rows of Chinese without spaces come from the layout analysis in pieces;
// each row is still one line.
TEST(TesseractTextRecognizerTest, ARowOfChineseIsOneLine) {
    QImage region(1280, 364, QImage::Format_RGB32);
    region.fill(Qt::white);
    {
        QPainter painter(&region);
        QFont font(QStringLiteral("WenQuanYi Micro Hei"));
        font.setPixelSize(30);
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (int i = 0; i < 6; ++i)
            painter.drawText(QRect(40, 10 + i * 58, 1200, 44), Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("今天天气很好我们去公园散步"));
    }
    const auto result = recognizer().recognize(region, {{QStringLiteral("zh-Hans")}, true});
    ASSERT_FALSE(result.error);
    ASSERT_EQ(result.lines.size(), 6u);
    for (const auto& line : result.lines)
        EXPECT_GE(similarity(QStringLiteral("今天天气很好我们去公园散步"), line.text), 0.85) << line.text.toStdString();
}

// The smallest rectangle holding every pixel darker than mid grey.
QRect darkPixels(const QImage& image) {
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) ink |= QRect(x, y, 1, 1);
    return ink;
}

// A region drawn tight round a line, its letters touching one edge or more,
// is read as the engine reads the line with room round it, dark on light or
// light on dark. The fixture is a 512x82 region dragged 4 px inside a
// 520x90 picture of the line in DejaVu Sans at 40 px, centred: 3 px from the
// W on the left, 5 px from the n on the right.
TEST(TesseractTextRecognizerTest, ARegionDrawnTightRoundALineIsReadWhole) {
    const QString text = QStringLiteral("Where is the train station");
    const QImage drawn(QStringLiteral(TOLKARO_VISION_FIXTURES "/where_is_the_train_station_tight.png"));
    ASSERT_FALSE(drawn.isNull());
    const QRect ink = darkPixels(drawn);
    ASSERT_TRUE(drawn.rect().contains(ink.adjusted(-3, -3, 3, 3))) << "the fixture's line has room round it";
    enum Side { left = 1, right = 2, top = 4, bottom = 8 };
    struct Case {
        const char* name;
        int tight;  // the sides cut at the letters
    };
    const Case cases[] = {
        {"as dragged", 0},
        {"touching on the left", left},
        {"touching on the right", right},
        {"touching on both sides", left | right},
        {"touching at the top", top},
        {"touching at the bottom", bottom},
        {"touching all round", left | right | top | bottom},
    };
    for (const bool lightOnDark : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (lightOnDark ? ", light on dark" : ", dark on light"));
            QRect region = drawn.rect();
            if (c.tight & left) region.setLeft(ink.left());
            if (c.tight & right) region.setRight(ink.right());
            if (c.tight & top) region.setTop(ink.top());
            if (c.tight & bottom) region.setBottom(ink.bottom());
            QImage image = drawn.copy(region);
            if (lightOnDark) image.invertPixels();
            const auto result = recognizer().recognize(image, kEnglish);
            EXPECT_FALSE(result.error);
            const auto kept = platform::keepReadableLines(result.lines);
            QStringList read;
            for (const auto& line : result.lines)
                read.append(QStringLiteral("%1 (%2)").arg(line.text).arg(line.confidence, 0, 'f', 2));
            EXPECT_EQ(kept.size(), 1u) << "read: " << read.join(QLatin1String(" | ")).toStdString();
            if (kept.size() == 1) {
                EXPECT_EQ(kept[0].text.toStdString(), text.toStdString());
            }
        }
    }
}

TEST(TesseractTextRecognizerTest, APlainLightAreaGivesNoLineToDraw) {
    QImage plain(1280, 364, QImage::Format_RGB32);
    plain.fill(QColor(236, 238, 240));
    // A faint rule, as a panel's edge is.
    for (int x = 0; x < plain.width(); ++x) plain.setPixelColor(x, 180, QColor(200, 202, 205));
    const auto result = recognizer().recognize(plain, {{QStringLiteral("en-US")}, true});
    EXPECT_FALSE(result.error);
    EXPECT_TRUE(platform::keepReadableLines(result.lines).empty());
}

TEST(ReadableLinesTest, DoubtedLinesSymbolsAndFragmentsInsideALineAreLeftOut) {
    using platform::RecognizedTextLine;
    const std::vector<RecognizedTextLine> lines = {
        {QStringLiteral("="), QRectF(0, 0.2, 1, 0.5), 0.29},                        // junk over half the area
        {QStringLiteral("Good line one"), QRectF(0.1, 0.8, 0.8, 0.1), 0.91},
        {QStringLiteral("line"), QRectF(0.5, 0.81, 0.2, 0.08), 0.88},             // a piece of line one
        {QStringLiteral("doubted words"), QRectF(0.1, 0.6, 0.5, 0.1), 0.35},
        {QStringLiteral("-- | --"), QRectF(0.1, 0.45, 0.5, 0.1), 0.8},             // no letter or digit
        {QStringLiteral("第二行文字"), QRectF(0.1, 0.05, 0.6, 0.1), 0.72},
        {QStringLiteral("Beside"), QRectF(0.75, 0.05, 0.2, 0.1), 0.8},            // overlaps nothing much
    };
    const auto kept = platform::keepReadableLines(lines);
    QStringList texts;
    for (const auto& line : kept) texts.append(line.text);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Good line one"), QStringLiteral("第二行文字"), QStringLiteral("Beside")}));
}

}  // namespace
