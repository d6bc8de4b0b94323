/*
 * Drives the screen-translation engine from a captured region to its report, against a fake web
 * service and a fake text recogniser. A run ends in one of two closures, which the fixture turns
 * into two lists: pictures delivered and failure texts. Mode 1 uploads the region and takes a
 * finished picture back; mode 0 recognises lines first, has them translated one request per line
 * and draws labels over them. The engine is one shared object that keeps recent results, so tests
 * change the region's size or colour when they need fresh work, and the fixture clears those
 * results before each test.
 */
#include "screen/screen_tool.h"

#include "api/api_client_fixture.h"
#include "api/preference_keys.h"
#include "platform/appkit/image_view.h"
#include "platform/vision/test_text_recognizer.h"

#include "platform/appkit/text_field.h"

#include <QBuffer>
#include <QImageReader>
#include <QSemaphore>
#include <QThreadPool>

#include <cmath>
#include <mutex>

namespace {

using platform::RecognizedTextLine;
using platform::TestTextRecognizer;

// PNG is lossless and RGB32 carries no alpha, so a pixel read back from the delivered picture can
// be compared exactly with the fill colour. Base64 is plain ASCII, which makes the Latin-1
// conversion exact.
QString pngBase64(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// Two calls with the same arguments give pixel-identical pictures, which the engine treats as an
// unchanged region. A test that wants new work must pass another size or colour.
ui::Image region(QSize size = {200, 100}, QColor colour = QColor(30, 60, 90)) {
    QImage bitmap(size, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(colour);
    return ui::Image(bitmap);
}

// The payload of a successful picture translation; callers wrap it in ScriptedReply::success. The
// inner error_code is separate from that wrapper: 0 here, while the failure cases put other codes
// in the same place.
nlohmann::json translatedPictureResult(const QString& pasteImg) {
    return {{"error_code", 0}, {"data", {{"pasteImg", pasteImg.toStdString()}, {"sumDst", "你好"}}}};
}

const QString kServerPath = QStringLiteral("/api/Translation/BaiduTanslation");

// The engine against the fake service, with a test recogniser that answers
// lines set by the test and counts its calls.
class ScreenToolTest : public ApiClientTest {
protected:
    // Ownership of the recogniser goes to the shared slot, so the raw pointer is taken before the
    // move and holds until TearDown replaces the recogniser. Clearing the recent results matters
    // because the engine outlives a test: the default region of an earlier test would otherwise be
    // answered without any request. Tests start in server mode, English to Chinese.
    void SetUp() override {
        ApiClientTest::SetUp();
        auto owned = std::make_unique<TestTextRecognizer>();
        recognizer = owned.get();
        platform::TextRecognizer::setShared(std::move(owned));
        engine().setNetworkTool(&tool);
        engine().clearRecentResults();
        engine().modeType = 1;
        engine().setLeftModel({"Y", "英文", "en", "en"});
        engine().rightModel = {"Z", "中文", "zh", "zh"};
        engine().reslutBlock = [this](const ui::Image& image) { images.push_back(image); };
        engine().reslutBlock1 = [this](const QString& text) { failures.push_back(text); };
    }
    // Both closures capture this fixture, and the engine outlives it, so they are dropped first.
    // The network tool is detached before the base class takes down what it set up.
    void TearDown() override {
        engine().reslutBlock = nullptr;
        engine().reslutBlock1 = nullptr;
        engine().setNetworkTool(nullptr);
        platform::TextRecognizer::setShared(nullptr);
        ApiClientTest::TearDown();
    }
    static ScreenTool& engine() { return ScreenTool::shared(); }
    int reports() const { return int(images.size() + failures.size()); }
    // The count is cumulative over the test, not per run, and the wait ends as soon as it is
    // reached. It cannot notice a surplus report by itself, which is why many tests run the event
    // loop a little longer and then check the count again.
    bool waitForReport(int count = 1) { return waitUntil([&] { return reports() >= count; }, 10000); }
    // Boxes are fractions of the picture with the origin at the bottom left. On a picture 150
    // high, y 0.7 with height 0.2 covers 105 to 135 from the bottom, which is rows 15 to 45 from
    // the top. The source has two codes here, "en-US" and "en", and it is the second that appears
    // in the request path /translation_en_zh. The lines get a confidence of 0.9, high enough not
    // to be dropped as doubtful.
    void useOnDevice(const std::vector<std::pair<QString, QRectF>>& lines) {
        engine().modeType = 0;
        engine().setLeftModel({"Y", "英文", "en-US", "en"});
        engine().rightModel = {"Z", "中文", "zh", "zh"};
        recognizer->result = {};
        for (const auto& [text, box] : lines) recognizer->result.lines.push_back({text, box, 0.9});
    }
    static ScriptedReply translation(const char* text) { return ScriptedReply::json({{"translated_text", text}}); }

    TestTextRecognizer* recognizer = nullptr;
    std::vector<ui::Image> images;
    std::vector<QString> failures;
};

TEST(ScreenToolPiecesTest, LineCodesAndCleanUp) {
    struct Code {
        const char* key;
        const char* source;
        const char* target;
    };
    // As a source, each Chinese variant here folds to "zh", Cantonese included. As a target only
    // zh-Hans and zh-CN do; the traditional and Cantonese codes pass through unchanged, so the two
    // functions are not interchangeable.
    const Code codes[] = {{"zh-Hans", "zh", "zh"},        {"zh-CN", "zh", "zh"},       {"yue-Hans", "zh", "yue-Hans"},
                          {"zh-Hant", "zh", "zh-Hant"},    {"yue-Hant", "zh", "yue-Hant"}, {"en", "en", "en"}};
    for (const auto& c : codes) {
        EXPECT_EQ(ScreenTool::lineSourceCode(c.key), QString::fromUtf8(c.source)) << c.key;
        EXPECT_EQ(ScreenTool::lineTargetCode(c.key), QString::fromUtf8(c.target)) << c.key;
    }
    struct Clean {
        const char* in;
        const char* out;
    };
    // Spaces go where they follow punctuation, both ASCII and full-width. The second input holds a
    // real backslash before the apostrophe, and the backslash is removed.
    const Clean cleans[] = {
        {"Hello,   world.  Bye", "Hello,world.Bye"},
        {"it\\'s fine", "it's fine"},
        {"a , b and c", "a ,b and c"},  // spaces before punctuation and between words stay
        {"你好，  世界", "你好，世界"},
    };
    for (const auto& c : cleans) EXPECT_EQ(ScreenTool::cleanLineText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    // Letters and hyphens pass. The empty code and those with a slash, space, question mark or
    // underscore are refused, because a code becomes part of a request path.
    for (const char* plain : {"en", "zh-Hant", "yue-Hans"}) EXPECT_TRUE(ScreenTool::isPlainCode(plain)) << plain;
    for (const char* bad : {"", "en/../x", "e n", "zh?x=1", "en_zh"}) EXPECT_FALSE(ScreenTool::isPlainCode(bad)) << bad;
    // The language key is percent-encoded, so "a&b=c" stays one value of "from" instead of adding
    // a parameter of its own. The source contributes its third field and the target its fourth.
    EXPECT_EQ(ScreenTool::serverPath({"", "", "a&b=c", ""}, {"", "", "", "zh"}),
              QStringLiteral("/api/Translation/BaiduTanslation?from=a%26b%3Dc&to=zh&paste=1&type=13"));
}

TEST_F(ScreenToolTest, HostFollowsTheFirstTranslationNode) {
    ServiceEndpoints::shared().translationHost = QStringLiteral("mt.example");
    ServiceEndpoints::shared().translationAltHost = QStringLiteral("mt2.example");
    // Builds a node from the two fields the choice of host depends on, leaving the rest at their
    // defaults.
    auto node = [](int target, int local) {
        SecretListModel model;
        model.target = target;
        model.local = local;
        return model;
    };
    struct Case {
        std::vector<SecretListModel> nodes;
        const char* endpoint;
    };
    // The first node whose target is 1 decides, and its local flag picks the host: 1 means the
    // alternative one. In the third list node(0, 1) is passed over and node(1, 1) gives mt2. In
    // the fourth node(1, 0) already decides for mt, so the node(1, 1) after it has no say. With no
    // such node the main host is used.
    const Case cases[] = {
        {{}, "https://mt.example/translation"},
        {{node(0, 1)}, "https://mt.example/translation"},
        {{node(0, 1), node(1, 1)}, "https://mt2.example/translation"},
        {{node(1, 0), node(1, 1)}, "https://mt.example/translation"},
    };
    for (const auto& c : cases) EXPECT_EQ(ScreenTool::translationEndpoint(c.nodes), QString::fromLatin1(c.endpoint));
}

// The reply is 40 x 20 and green while the region is 200 x 100, so the size and pixel checks prove
// that the service's picture is delivered and not the captured one.
TEST_F(ScreenToolTest, ServerModeUploadsTheRegionAndDeliversThePastedPicture) {
    engine().setLeftModel({"Z", "自动检测", "auto", "auto"});
    service.setReply(kServerPath, ScriptedReply::success(translatedPictureResult(pngBase64({40, 20}, Qt::green))));
    engine().start(region());
    ASSERT_TRUE(waitForReport());
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].bitmap().size(), QSize(40, 20));
    EXPECT_EQ(images[0].bitmap().pixelColor(3, 3), QColor(Qt::green));
    const auto sent = service.requestsTo(kServerPath);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].query.queryItemValue("from"), QStringLiteral("auto"));
    EXPECT_EQ(sent[0].query.queryItemValue("to"), QStringLiteral("zh"));
    EXPECT_EQ(sent[0].query.queryItemValue("paste"), QStringLiteral("1"));
    EXPECT_EQ(sent[0].query.queryItemValue("type"), QStringLiteral("13"));
    ASSERT_FALSE(sent[0].parts.isEmpty());
    // The picture is the last part of the form, so other parts may precede it. The check above
    // keeps last() from being called on an empty list.
    const RecordedPart& file = sent[0].parts.last();
    EXPECT_EQ(file.name, QStringLiteral("file"));
    QImage uploaded;
    // JPEG is lossy, so only the size of the upload is compared, not its colours.
    ASSERT_TRUE(uploaded.loadFromData(file.data, "JPEG"));
    EXPECT_EQ(uploaded.size(), QSize(200, 100));
}

TEST_F(ScreenToolTest, ServerFailuresReportOnceWithTheirTexts) {
    QString wrapped = pngBase64({10, 10}, Qt::red);
    // The break sits inside the text, not at its end, so trimming the ends would not remove it.
    // The engine must refuse such text instead of decoding around the break.
    wrapped.insert(12, QLatin1Char('\n'));
    struct Case {
        const char* what;
        ScriptedReply reply;
        QString text;
    };
    // Code 2 has its own time-out text, which wins over the service's message. For another code
    // the message is shown as it came, or the general text when there is none. The last three
    // replies carry error_code 0 and still fail, because no usable picture comes with them.
    const Case cases[] = {
        {"time-out", ScriptedReply::success({{"error_code", 2}, {"error_msg", "timeout"}}), "翻译超时，请重试"},
        {"other code", ScriptedReply::success({{"error_code", 52001}, {"error_msg", "busy"}}), "busy"},
        // A refusal without words still says what happened.
        {"code without message", ScriptedReply::success({{"error_code", 7}}), "翻译失败"},
        {"refused upload", ScriptedReply::refusal(QStringLiteral("no")), "翻译失败"},
        {"server error", ScriptedReply::serverErrorHtml(), "翻译失败"},
        {"line break in Base64", ScriptedReply::success(translatedPictureResult(wrapped)), "翻译结果图片无效"},
        {"not a picture", ScriptedReply::success(translatedPictureResult("bm90IGFuIGltYWdl")), "翻译结果图片无效"},
        {"no data", ScriptedReply::success({{"error_code", 0}}), "翻译结果图片无效"},
    };
    int expected = 0;
    for (const auto& c : cases) {
        service.setReply(kServerPath, c.reply);
        // The counter doubles as the red channel, 0 to 7 over the eight cases, so no two regions
        // are the same picture.
        engine().start(region({50, 50}, QColor(expected, 0, 0)));  // a new region each time
        ++expected;
        ASSERT_TRUE(waitForReport(expected)) << c.what;
        // Gives a second report for the same run time to arrive; the wait above would have ended
        // at the first.
        runEventLoopFor(50);
        EXPECT_EQ(reports(), expected) << c.what;
        ASSERT_EQ(failures.size(), size_t(expected)) << c.what;
        EXPECT_EQ(failures.back(), c.text) << c.what;
    }
    EXPECT_TRUE(images.empty());
}

// Answers come back in the order three, one, two, to show that completion depends on the number of
// answers and not on their order. The picture must be held until the last one is in.
TEST_F(ScreenToolTest, RepliesReleased312GiveOneDeliveryWithThreeLabels) {
    useOnDevice({{"first line", QRectF(0.05, 0.7, 0.9, 0.2)},
                 {"second,   line", QRectF(0.05, 0.4, 0.9, 0.2)},
                 {"third line", QRectF(0.05, 0.1, 0.9, 0.2)}});
    service.setHandler("/translation_en_zh", [](const RecordedRequest& request) {
        const QString text = QString::fromStdString(request.json->value("text", ""));
        // The answer is chosen from the text, not from the order of arrival, so the test does not
        // depend on which line is sent first.
        const char* answer = text.startsWith("first") ? "ONE" : text.startsWith("second") ? "TWO" : "THREE";
        return translation(answer).held();
    });
    engine().start(region({300, 150}, QColor(0, 0, 80)));
    // Three replies held at the same time prove that the engine sends its requests without waiting
    // for an earlier answer.
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 3; }, 10000));
    const auto sent = service.requestsTo("/translation_en_zh");
    ASSERT_EQ(sent.size(), 3);
    QStringList texts;
    for (const auto& r : sent) texts.append(QString::fromStdString(r.json->value("text", "")));
    // The text sent is the cleaned one: the recogniser gave "second,   line".
    EXPECT_TRUE(texts.contains("second,line"));

    ASSERT_TRUE(service.releaseHeldMatching("THREE"));
    // Waiting for the counter after each release fixes the order in which the engine handles the
    // answers. Releasing them back to back would leave that to chance.
    ASSERT_TRUE(waitUntil([&] { return engine().translateCount() == 1; }));
    ASSERT_TRUE(service.releaseHeldMatching("ONE"));
    ASSERT_TRUE(waitUntil([&] { return engine().translateCount() == 2; }));
    EXPECT_EQ(reports(), 0);
    ASSERT_TRUE(service.releaseHeldMatching("TWO"));
    ASSERT_TRUE(waitForReport());
    runEventLoopFor(100);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_TRUE(failures.empty());
    ASSERT_NE(engine().resImg(), nullptr);
    EXPECT_EQ(engine().resImg()->subviews().size(), 3u);

    // The labels are red text on white over the line boxes (the box of the
    // first line, at 0.7 to 0.9 from the bottom, is near the top).
    const QImage picture = images[0].bitmap();
    EXPECT_EQ(picture.size(), QSize(300, 150));
    // Looks for at least one nearly white and one clearly red pixel; the loose limits allow for
    // smoothed glyph edges. QRect's bottom() and right() are the last row and column inside, hence
    // the <= in both loops.
    auto whiteAndRedIn = [&](QRect area) {
        bool white = false, red = false;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                white |= c.red() > 240 && c.green() > 240 && c.blue() > 240;
                red |= c.red() > 150 && c.green() < 100 && c.blue() < 100;
            }
        return white && red;
    };
    // The three areas are the line boxes in pixels of the 300 x 150 picture. Across, 0.05 and 0.9
    // give x 15 and width 270. Down, the top is (1 - y - height) x 150: 15 for 0.7, 60 for 0.4 and
    // 105 for 0.1, each 30 high.
    EXPECT_TRUE(whiteAndRedIn(QRect(15, 15, 270, 30)));
    EXPECT_TRUE(whiteAndRedIn(QRect(15, 60, 270, 30)));
    EXPECT_TRUE(whiteAndRedIn(QRect(15, 105, 270, 30)));
    // The pixel lies beside the second label, which covers rows 60 to 89 but starts at x 15, so it
    // must keep the region's fill.
    EXPECT_EQ(picture.pixelColor(5, 75), QColor(0, 0, 80)) << "outside the labels the source shows";
}

// One line is translated, one is blank and one gets an unreadable reply. The run must still
// finish, so a failed request counts as answered, and one translation is enough for a picture with
// a single label.
TEST_F(ScreenToolTest, LinesWithoutAnswerStillCountAndTheJobIsDelivered) {
    useOnDevice({{"one", QRectF(0, 0.5, 1, 0.5)}, {"   ", QRectF(0, 0.25, 1, 0.2)}, {"two", QRectF(0, 0, 1, 0.2)}});
    service.setHandler("/translation_en_zh", [](const RecordedRequest& request) {
        return request.json->value("text", "") == "one" ? translation("一") : ScriptedReply::notJson();
    });
    engine().start(region());
    ASSERT_TRUE(waitForReport());
    runEventLoopFor(100);
    EXPECT_EQ(images.size(), 1u);
    EXPECT_EQ(service.requestsTo("/translation_en_zh").size(), 2) << "a blank line is not sent";
    EXPECT_EQ(engine().resImg()->subviews().size(), 1u);
}

// Lines were read but not one of their requests came back with a
// translation: the untouched picture would tell the user nothing.
TEST_F(ScreenToolTest, LinesReadButNoneTranslatedEndInAFailure) {
    useOnDevice({{"one", QRectF(0, 0.5, 1, 0.5)}, {"two", QRectF(0, 0, 1, 0.2)}});
    // The same unreadable reply as one line got in the test above, now for both lines. With no
    // translation at all the run reports a failure and delivers no picture.
    service.setHandler("/translation_en_zh", [](const RecordedRequest&) { return ScriptedReply::notJson(); });
    engine().start(region());
    ASSERT_TRUE(waitForReport());
    runEventLoopFor(50);
    EXPECT_TRUE(images.empty());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures.back(), QStringLiteral("翻译失败"));
}

// A job whose work never ends (here a recognition held until the test lets
// it go, in either mode's first step a worker that never comes back) is told
// as timed out once its bound has passed, once; what the stalled work brings
// later changes nothing.
TEST_F(ScreenToolTest, AJobThatStallsIsToldAsTimedOutWithinItsBound) {
    useOnDevice({{"one", QRectF(0, 0.5, 1, 0.5)}});
    service.setHandler("/translation_en_zh", [](const RecordedRequest&) { return translation("一"); });
    std::mutex gate;
    // The test holds the mutex before the run starts, so the recogniser's worker blocks in its
    // answer until the unlock further down.
    std::unique_lock held(gate);
    recognizer->answer = [&](const QImage&, const platform::TextRecognitionRequest&) {
        std::lock_guard wait(gate);
        return recognizer->result;
    };
    engine().setJobBound(300);
    engine().start(region());
    // The outcome is stored and asserted later, because an ASSERT leaves the test at once. The
    // gate must first be opened and the usual bound put back, since the engine and its bound are
    // shared with later tests.
    const bool reported = waitUntil([&] { return reports() >= 1; }, 5000);
    held.unlock();
    engine().setJobBound(ScreenTool::kJobBoundMs);
    ASSERT_TRUE(reported);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures.back(), QStringLiteral("翻译超时，请重试"));
    // The released worker still uses the mutex and the closure of this test, so it has to finish
    // first. The event loop then runs to deliver whatever the worker queued, which must bring no
    // second report and no request.
    QThreadPool::globalInstance()->waitForDone();
    runEventLoopFor(200);
    EXPECT_EQ(reports(), 1);
    EXPECT_TRUE(service.requestsTo("/translation_en_zh").isEmpty()) << "a timed-out job sends nothing";
}

// Three ways to fail before a translation is asked for: no lines found, an error from the
// recogniser, and a language code unfit for a request. Each run uses another region size, so each
// is a new picture.
TEST_F(ScreenToolTest, OnDeviceFailures) {
    useOnDevice({});
    engine().start(region());
    ASSERT_TRUE(waitForReport(1));
    EXPECT_EQ(failures.back(), QStringLiteral("未识别到文字"));

    recognizer->result.error = QStringLiteral("data missing");
    engine().start(region({10, 10}));
    ASSERT_TRUE(waitForReport(2));
    EXPECT_EQ(failures.back(), QStringLiteral("文本识别请求发生错误data missing"));

    // The first two runs have already used the recogniser, so the count is compared with its value
    // here and not with zero. The target code is refused before recognition starts, which saves
    // the work.
    const int calls = recognizer->calls;
    engine().rightModel = {"Z", "x", "zh", "zh/../x"};
    engine().start(region({11, 11}));
    ASSERT_TRUE(waitForReport(3));
    EXPECT_EQ(failures.back(), QStringLiteral("翻译语言无效"));
    EXPECT_EQ(recognizer->calls, calls) << "nothing recognised for codes that cannot be sent";
    EXPECT_TRUE(service.requests().isEmpty());
}

// The second argument of start ties a run to an object's life. Both requests are in flight when
// the replies are released, but the first caller has been destroyed by then, so its answer must be
// dropped.
TEST_F(ScreenToolTest, AStoppedCallerGetsNothing) {
    useOnDevice({{"one", QRectF(0, 0, 1, 1)}});
    service.setReply("/translation_en_zh", translation("一").held());
    auto run = std::make_unique<QObject>();
    engine().start(region(), run.get());
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    run.reset();
    auto next = std::make_unique<QObject>();
    // The 60 x 60 size tells the two runs apart: the delivered picture must have it, not the 200 x
    // 100 of the stopped run.
    engine().start(region({60, 60}), next.get());
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 2; }));
    service.releaseHeld();
    ASSERT_TRUE(waitForReport(1));
    runEventLoopFor(150);
    EXPECT_EQ(reports(), 1) << "only the live run reports";
    EXPECT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].bitmap().size(), QSize(60, 60));
}

// The latest run's overlay and picture stay while its caller lives, and go
// with it.
TEST_F(ScreenToolTest, TheLatestRunsOverlayGoesWithItsCaller) {
    useOnDevice({{"one", QRectF(0, 0, 1, 1)}});
    service.setReply("/translation_en_zh", translation("一"));
    auto run = std::make_unique<QObject>();
    engine().start(region(), run.get());
    ASSERT_TRUE(waitForReport());
    runEventLoopFor(50);
    ASSERT_NE(engine().resImg(), nullptr);
    EXPECT_EQ(engine().resImg()->subviews().size(), 1u);
    // No event loop runs between this and the check, so the overlay has to go at the moment the
    // caller is destroyed, not on some later turn.
    run.reset();
    EXPECT_EQ(engine().resImg(), nullptr);
}

// Goes through seven reports and counts the work behind them. A repeat still reports, with an
// equal picture, but adds no recognition and no request.
TEST_F(ScreenToolTest, AnUnchangedRegionIsNotRecognisedOrTranslatedAgain) {
    useOnDevice({{"one", QRectF(0, 0, 1, 1)}});
    service.setReply("/translation_en_zh", translation("一"));
    engine().start(region());
    ASSERT_TRUE(waitForReport(1));
    engine().start(region());
    ASSERT_TRUE(waitForReport(2));
    EXPECT_EQ(recognizer->calls, 1);
    EXPECT_EQ(service.requests().size(), 1);
    EXPECT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].bitmap(), images[1].bitmap());

    // Another target language, or the other mode, is another result.
    engine().rightModel = {"R", "日语", "ja", "ja"};
    // The path carries both language codes, so the new target needs its own reply. The same region
    // is recognised a second time, although its source text has not changed.
    service.setReply("/translation_en_ja", translation("いち"));
    engine().start(region());
    ASSERT_TRUE(waitForReport(3));
    EXPECT_EQ(recognizer->calls, 2);

    service.setReply(kServerPath, ScriptedReply::success(translatedPictureResult(pngBase64({5, 5}, Qt::blue))));
    engine().modeType = 1;
    engine().start(region());
    ASSERT_TRUE(waitForReport(4));
    engine().start(region());
    ASSERT_TRUE(waitForReport(5));
    // Two server-mode runs over the same region, one upload: results are kept in this mode as
    // well. The on-device result for the region was not used for the first of them.
    EXPECT_EQ(service.requestsTo(kServerPath).size(), 1);

    // Failures are not kept.
    service.setReply(kServerPath, ScriptedReply::success({{"error_code", 2}}));
    engine().start(region({70, 70}));
    ASSERT_TRUE(waitForReport(6));
    engine().start(region({70, 70}));
    ASSERT_TRUE(waitForReport(7));
    // One upload from the blue picture plus two for the 70 x 70 region, because its failure was
    // asked for again.
    EXPECT_EQ(service.requestsTo(kServerPath).size(), 3);
}

// The recent results are bounded by the bytes of their pictures, not by
// their count: whole screens, kept all day, would otherwise hold many times
// a screen. Each on-device result is the region's size (4 bytes a pixel).
TEST_F(ScreenToolTest, RecentResultsAreBoundedByTheirBytes) {
    useOnDevice({{"one", QRectF(0, 0, 1, 1)}});
    service.setReply("/translation_en_zh", translation("一"));
    // Regions of 30% of the bound each: three are kept together, a fourth
    // pushes the least recent out.
    const int side = int(std::sqrt(0.3 * double(engine().recentResultBytes()) / 4));
    int reported = 0;
    // Tells whether a run was worked out or taken from the recent results by comparing the
    // recogniser's count before and after. It uses EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    const auto translate = [&](QColor colour, QSize size) {
        const int calls = recognizer->calls;
        engine().start(region(size, colour));
        EXPECT_TRUE(waitForReport(++reported));
        return recognizer->calls > calls;  // recognised, not taken from the recent results
    };
    const QSize third(side, side);
    const QColor a(10, 0, 0), b(20, 0, 0), c(30, 0, 0), d(40, 0, 0), huge(50, 0, 0);
    struct Step {
        const char* what;
        QColor colour;
        QSize size;
        bool recognised;
    };
    // The order of the steps matters, since a hit also renews an entry. From least to most recent:
    // a, b, c becomes b, c, a after the hit; d pushes b out, leaving c, a, d; b then pushes c out.
    // The hits on a and d leave b oldest, so c replaces it.
    const Step steps[] = {
        {"a, first", a, third, true},
        {"b, first", b, third, true},
        {"c, first", c, third, true},
        {"a, kept", a, third, false},  // now the most recent
        {"d pushes b out", d, third, true},
        {"b again", b, third, true},  // and c goes
        {"a still kept", a, third, false},
        {"d still kept", d, third, false},
        {"c was pushed out", c, third, true},
        // Larger than the whole bound: not kept, and nothing goes for it.
        {"huge, first", huge, QSize(side * 2, side * 2), true},
        {"huge, not kept", huge, QSize(side * 2, side * 2), true},
        {"c kept beside it", c, third, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(translate(step.colour, step.size), step.recognised);
    }
    EXPECT_EQ(failures.size(), 0u);
}

TEST(ScreenToolPiecesTest, PictureKeysTellPicturesAndSettingsApart) {
    QImage base(64, 40, QImage::Format_ARGB32_Premultiplied);
    base.fill(QColor(10, 20, 30));
    QImage onePixel = base;
    // The very last pixel changes, by one step of blue, so a key made from a sample, a thumbnail
    // or rounded colours would miss it.
    onePixel.setPixelColor(63, 39, QColor(10, 20, 31));
    // The same number of pixels in the same colour, 40 x 64 against 64 x 40: only the dimensions
    // can tell the two apart.
    QImage otherShape(40, 64, QImage::Format_ARGB32_Premultiplied);
    otherShape.fill(QColor(10, 20, 30));
    const QStringList settings = {"0", "en-US", "en", "zh"};
    const QByteArray key = ScreenTool::pictureKey(base, settings);
    EXPECT_EQ(ScreenTool::pictureKey(base.copy(), settings), key);
    EXPECT_EQ(ScreenTool::pictureKey(base.convertToFormat(QImage::Format_RGB888), settings), key)
        << "the same pixels in another format";
    EXPECT_NE(ScreenTool::pictureKey(onePixel, settings), key);
    EXPECT_NE(ScreenTool::pictureKey(otherShape, settings), key);
    // One setting differs, the target language, and that must be enough for another key.
    EXPECT_NE(ScreenTool::pictureKey(base, {"0", "en-US", "en", "ja"}), key);
}

// The picture is keyed on a worker: while every worker is busy, not even a
// result kept for the same picture can come back.
TEST_F(ScreenToolTest, PicturesAreKeyedOffTheMainThread) {
    useOnDevice({{"one", QRectF(0, 0, 1, 1)}});
    service.setReply("/translation_en_zh", translation("一"));
    engine().start(region());
    ASSERT_TRUE(waitForReport(1));

    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    // Running jobs are drained before the pool is cut to one worker, so the blocking job below
    // takes the sole place.
    pool->waitForDone();
    pool->setMaxThreadCount(1);
    QSemaphore gate;
    std::atomic<bool> blocked{false};
    pool->start([&] {
        blocked = true;
        gate.acquire();
    });
    // Undoes the blocking on every way out, a failed ASSERT included. It is declared after the
    // semaphore and the flag and so is destroyed before them, and it waits for the pool, because
    // the blocked job uses both by reference. A spare permit does no harm.
    struct Reopen {
        QSemaphore& gate;
        QThreadPool* pool;
        int threads;
        ~Reopen() {
            if (gate.available() == 0) gate.release();
            pool->waitForDone();
            pool->setMaxThreadCount(threads);
        }
    } reopen{gate, pool, threads};
    // The engine may start only once the gate job really holds the worker; otherwise its keying
    // could run first.
    ASSERT_TRUE(waitUntil([&] { return blocked.load(); }));
    engine().start(region());
    runEventLoopFor(150);
    EXPECT_EQ(reports(), 1) << "keyed on the main thread";
    gate.release();
    ASSERT_TRUE(waitForReport(2));
    EXPECT_EQ(recognizer->calls, 1) << "the kept result";
}

TEST(ScreenToolPiecesTest, TranslationsAreAsTallAsTheirLines) {
    EXPECT_EQ(ScreenTool::labelFontSize(40, 600, QStringLiteral("你好")), 28);
    EXPECT_EQ(ScreenTool::labelFontSize(10, 600, QStringLiteral("你好")), ScreenTool::kMinLabelFontSize);
    // Too long for the line: smaller, but not below about half its height.
    const double squeezed = ScreenTool::labelFontSize(40, 120, QStringLiteral("一段很长很长很长的译文"));
    // Eleven full-width characters at 28 need about 308, far more than the 120 available, so the
    // size shrinks. It may stop at 18, which is 0.45 of the line's height, even if the text is
    // still too wide.
    EXPECT_LT(squeezed, 28);
    EXPECT_GE(squeezed, 18);
}

TEST_F(ScreenToolTest, LabelsFollowTheHeightOfTheLinesTheyCover) {
    // Lines 40 and 20 pixels high on a 400 x 200 picture.
    useOnDevice({{"big", QRectF(0.05, 0.7, 0.9, 0.2)}, {"small", QRectF(0.05, 0.2, 0.9, 0.1)}});
    service.setReply("/translation_en_zh", translation("译文"));
    engine().start(region({400, 200}));
    ASSERT_TRUE(waitForReport());
    ASSERT_EQ(images.size(), 1u);
    std::vector<double> sizes;
    for (ui::View* view : engine().resImg()->subviews())
        if (auto* label = dynamic_cast<ui::TextField*>(view)) sizes.push_back(label->font().pointSize());
    // Sorted so that the order of the subviews does not matter. The limits below are 0.6 of the
    // line heights, 12 for 20 and 24 for 40, a little under the 0.7 used when the text fits.
    std::sort(sizes.begin(), sizes.end());
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_GE(sizes[0], 12);
    EXPECT_GE(sizes[1], 24);
}

// When the recogniser names the missing language and package, these replace its own error text:
// the language appears by its Chinese name and the package inside the command to type. Without
// them the raw error is shown after a general prefix, as in OnDeviceFailures.
TEST_F(ScreenToolTest, MissingLanguageDataIsNamedWithItsPackage) {
    useOnDevice({});
    recognizer->result.error = QStringLiteral("recognition data for \"jpn\" is not installed");
    recognizer->result.missingLanguage = QStringLiteral("jpn");
    recognizer->result.missingPackage = QStringLiteral("tesseract-ocr-jpn");
    engine().start(region());
    ASSERT_TRUE(waitForReport());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], QStringLiteral("未安装日语的文字识别数据，请先安装后重试：sudo apt install tesseract-ocr-jpn"));
    EXPECT_FALSE(failures[0].contains(QLatin1String("recognition data")));
}

TEST_F(ScreenToolTest, DoubtedLinesAndFragmentsAreNeitherSentNorDrawn) {
    useOnDevice({});
    // The first entry falls out for its low confidence of 0.29. The third is confident enough at
    // 0.85, but its box, 0.6 to 0.8 across at the same height, lies inside that of the full line,
    // 0.1 to 0.9, so it is a fragment of text already covered.
    recognizer->result.lines = {
        {QStringLiteral("="), QRectF(0, 0.2, 1, 0.5), 0.29},
        {QStringLiteral("Read this line"), QRectF(0.1, 0.8, 0.8, 0.1), 0.9},
        {QStringLiteral("line"), QRectF(0.6, 0.8, 0.2, 0.1), 0.85},
    };
    service.setReply("/translation_en_zh", translation("读这一行"));
    engine().start(region({400, 200}));
    ASSERT_TRUE(waitForReport());
    const auto sent = service.requestsTo("/translation_en_zh");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(QString::fromStdString(sent[0].json->value("text", "")), QStringLiteral("Read this line"));
    EXPECT_EQ(engine().resImg()->subviews().size(), 1u);

    // Nothing readable at all: "no text", no overlay over the region.
    recognizer->result.lines = {{QStringLiteral("="), QRectF(0, 0.2, 1, 0.5), 0.29}};
    // One pixel wider than before, so that the result kept for the 400 x 200 region is not used.
    engine().start(region({401, 200}));
    ASSERT_TRUE(waitForReport(2));
    EXPECT_EQ(failures.back(), QStringLiteral("未识别到文字"));
}

}  // namespace
