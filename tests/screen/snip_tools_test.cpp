#include "screen/screen_tanslate_tool.h"
#include "screen/snip_manager.h"

#include "api/api_client_fixture.h"
#include "api/preference_keys.h"
#include "api/user_base_model.h"
#include "platform/appkit/screen.h"
#include "platform/capture/test_screen_capture.h"
#include "platform/hotkey/test_hot_key_backend.h"
#include "platform/vision/tesseract_text_recognizer.h"
#include "platform/vision/test_text_recognizer.h"
#include "screen/screen_tool.h"
#include "shell/hot_key.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QScreen>
#include <QTemporaryDir>
#include <QThreadPool>

#include <atomic>
#include <limits>
#include <memory>
#include <thread>

namespace {

constexpr std::uint32_t kEscape = 53;

// Both region tools on the offscreen display, over a test capture whose
// picture is a known pattern, test key grabs, a test recogniser and the fake
// service.
class SnipToolsTest : public ApiClientTest {
protected:
    void SetUp() override {
        ApiClientTest::SetUp();
        auto backend = std::make_unique<platform::TestHotKeyBackend>();
        keys = backend.get();
        platform::HotKeyBackend::setShared(std::move(backend));
        auto capture = std::make_unique<platform::TestScreenCapture>();
        screen = capture.get();
        platform::ScreenCapture::setShared(std::move(capture));
        auto owned = std::make_unique<platform::TestTextRecognizer>();
        recognizer = owned.get();
        platform::TextRecognizer::setShared(std::move(owned));
        recognizer->result.lines.push_back({QStringLiteral("hello"), QRectF(0, 0, 1, 1), 0.9});
        service.setReply("/translation_en_zh", ScriptedReply::json({{"translated_text", "你好"}}));

        QScreen* display = QGuiApplication::primaryScreen();
        displayFrame = QRectF(display->geometry());
        picture = QImage(display->geometry().size(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) picture.setPixelColor(x, y, QColor(x % 256, y % 256, 200));
        screen->displays.append({displayFrame, picture});

        UserBaseModel profile;
        profile.userId = QStringLiteral("9");
        defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), profile);

        ScreenTool& engine = ScreenTool::shared();
        engine.setNetworkTool(&tool);
        engine.clearRecentResults();
        engine.modeType = 0;
        engine.setLeftModel({"Y", "英文", "en-US", "en"});
        engine.rightModel = {"Z", "中文", "zh", "zh"};
    }
    void TearDown() override {
        SnipManager::shared().stop();
        ScreenTanslateTool::shared().stop();
        runEventLoopFor(20);  // controllers go on the event loop
        ScreenTool::shared().setNetworkTool(nullptr);
        QThreadPool::globalInstance()->waitForDone();  // no worker still holds the recogniser
        platform::TextRecognizer::setShared(nullptr);
        platform::ScreenCapture::setShared(nullptr);
        ApiClientTest::TearDown();
    }
    static snip::SnipWindowController* selector() {
        auto& list = SnipManager::shared().controllers();
        return list.empty() ? nullptr : list.front();
    }
    static snip::SnipWindowController* realtime() {
        auto& list = ScreenTanslateTool::shared().controllers();
        return list.empty() ? nullptr : list.front();
    }
    bool escapeGrabbed() const { return keys->grabs().count({kEscape, 0}) > 0; }
    // The overlay as it shows now, in pixels with a top-left origin.
    static QImage grab(snip::SnipWindowController* controller) {
        runEventLoopFor(30);
        return controller->window()->widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // A selection dragged from (x0, y0) to (x1, y1), bottom-left origin.
    static void select(snip::SnipWindowController* c, double x0, double y0, double x1, double y1) {
        c->press(ui::Point(x0, y0), 1);
        c->drag(ui::Point(x1, y1));
        c->release();
        runEventLoopFor(40);
    }
    QColor original(int x, int yFromTop) const { return picture.pixelColor(x, yFromTop); }

    platform::TestHotKeyBackend* keys = nullptr;
    platform::TestScreenCapture* screen = nullptr;
    platform::TestTextRecognizer* recognizer = nullptr;
    QRectF displayFrame;
    QImage picture;
};

TEST_F(SnipToolsTest, WithoutAUserNothingOpensAndEscapeStaysFree) {
    defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), std::nullopt);
    SnipManager::shared().start();
    ScreenTanslateTool::shared().start();
    EXPECT_FALSE(SnipManager::shared().isWorking());
    EXPECT_FALSE(ScreenTanslateTool::shared().isWorking());
    EXPECT_EQ(selector(), nullptr);
    EXPECT_FALSE(escapeGrabbed());
}

TEST_F(SnipToolsTest, ADisplayThatCannotBePicturedLeavesTheToolsClosed) {
    screen->displays.clear();
    SnipManager::shared().start();
    ScreenTanslateTool::shared().start();
    EXPECT_FALSE(SnipManager::shared().isWorking());
    EXPECT_FALSE(ScreenTanslateTool::shared().isWorking());
    EXPECT_FALSE(escapeGrabbed());
}

TEST_F(SnipToolsTest, SelectorStartsOnceAndEscapeClosesIt) {
    SnipManager::shared().start();
    ASSERT_TRUE(SnipManager::shared().isWorking());
    snip::SnipWindowController* first = selector();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(qsizetype(SnipManager::shared().controllers().size()), QGuiApplication::screens().size());
    EXPECT_TRUE(first->window()->widget()->isVisible());
    EXPECT_TRUE(escapeGrabbed());
    EXPECT_EQ(screen->displayImageCalls, 1) << "one picture per display and start";

    SnipManager::shared().start();
    EXPECT_EQ(selector(), first) << "a second start changes nothing";
    EXPECT_EQ(screen->displayImageCalls, 1);

    QPointer<snip::SnipWindow> panel = first->window();
    keys->press(kEscape, 0);
    EXPECT_FALSE(SnipManager::shared().isWorking());
    EXPECT_EQ(SnipManager::shared().captureState(), CaptureState::idle);
    EXPECT_FALSE(escapeGrabbed()) << "Escape reaches other programs again";
    EXPECT_TRUE(!panel || !panel->widget()->isVisible());
}

TEST_F(SnipToolsTest, PanelShowsTheDarkenedPictureWithTheLitWindowUnchanged) {
    platform::OnScreenWindow window;
    window.bounds = QRectF(100, 100, 200, 150);  // top-left origin
    window.layer = 0;
    screen->windows = {window};
    SnipManager::shared().start();
    snip::SnipWindowController* c = selector();
    const double h = displayFrame.height();
    c->updateHighlight(ui::Point(150, h - 150));  // inside the window
    const QImage shown = grab(c);
    // Outside: the picture at 0.59 of its brightness.
    const QColor outside = shown.pixelColor(50, 50), was = original(50, 50);
    EXPECT_NEAR(outside.red(), was.red() * 0.59, 2);
    EXPECT_NEAR(outside.blue(), was.blue() * 0.59, 2);
    // Inside: the picture unchanged; on the edge the 1-point black line.
    EXPECT_EQ(shown.pixelColor(200, 170), original(200, 170));
    EXPECT_EQ(shown.pixelColor(100, 170), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(101, 170), original(101, 170));
    EXPECT_TRUE(c->snipDrawView->quans()[0]->isHidden());

    // An unchanged highlight redraws nothing.
    const int draws = c->snipDrawView->drawCount();
    c->updateHighlight(ui::Point(160, h - 160));
    runEventLoopFor(50);
    EXPECT_EQ(c->snipDrawView->drawCount(), draws);

    // After a release the frame and the handles show.
    select(c, 300, h - 300, 500, h - 400);
    const QImage released = grab(c);
    EXPECT_FALSE(c->snipDrawView->quans()[0]->isHidden());
    EXPECT_EQ(released.pixelColor(303, 302), QColor(Qt::white)) << "top-left handle";
    EXPECT_EQ(released.pixelColor(400, 350), original(400, 350));
    EXPECT_NE(released.pixelColor(200, 170), original(200, 170)) << "the window is no longer lit";
}

TEST_F(SnipToolsTest, ADisplayLitAgainAfterThePointerLeftShowsItsPictureAgain) {
    SnipManager::shared().start();
    snip::SnipWindowController* c = selector();
    const ui::Rect display = c->displayFrame();
    c->updateHighlight(ui::Point(display.origin.x + 10, display.origin.y + 10));
    runEventLoopFor(30);
    EXPECT_TRUE(c->snipView->image.has_value());
    c->updateHighlight(ui::Point(display.origin.x - 100, display.origin.y + 10));  // on another display
    runEventLoopFor(30);
    EXPECT_FALSE(c->snipView->image.has_value());
    c->updateHighlight(ui::Point(display.origin.x + 10, display.origin.y + 10));
    runEventLoopFor(30);
    EXPECT_TRUE(c->snipView->image.has_value()) << "the same rectangle is lit again";
}

TEST_F(SnipToolsTest, DraggingSelectsAndSavingStoresTheRegionAndCloses) {
    SnipManager::shared().start();
    snip::SnipWindowController* c = selector();
    c->press(ui::Point(10.4, 20.7), 1);
    EXPECT_EQ(SnipManager::shared().captureState(), CaptureState::mouseFirstDown);
    c->drag(ui::Point(110.2, 80.1));
    EXPECT_EQ(SnipManager::shared().captureState(), CaptureState::selecting);
    c->release();
    runEventLoopFor(40);
    EXPECT_EQ(*c->captureWindowRect, ui::Rect(10, 20, 102, 62));
    ASSERT_NE(c->snipView->toolContainer, nullptr);
    const ui::Rect bar = c->snipView->toolContainer->frame();
    EXPECT_EQ(bar.size.width, 340);
    EXPECT_GE(bar.origin.y, 0) << "kept inside the display";
    EXPECT_FALSE(c->snipView->toolContainer->isHidden());

    c->snipView->toolContainer->sureButton()->performClick();
    EXPECT_FALSE(SnipManager::shared().isWorking());
    EXPECT_EQ(defaults().number("screen_x"), 10);
    EXPECT_EQ(defaults().number("screen_y"), 20);
    EXPECT_EQ(defaults().number("screen_w"), 102);
    EXPECT_EQ(defaults().number("screen_h"), 62);
    EXPECT_EQ(defaults().number("screen_index"), 0);
}

TEST_F(SnipToolsTest, CancelAndDoubleClickOutsideClose) {
    SnipManager::shared().start();
    select(selector(), 10, 10, 100, 100);
    selector()->snipView->toolContainer->cancelButton()->performClick();
    EXPECT_FALSE(SnipManager::shared().isWorking());
    EXPECT_FALSE(defaults().number("screen_x"));

    SnipManager::shared().start();
    select(selector(), 10, 10, 100, 100);
    selector()->press(ui::Point(300, 300), 2);
    EXPECT_FALSE(SnipManager::shared().isWorking());
    EXPECT_FALSE(defaults().number("screen_x"));
}

TEST_F(SnipToolsTest, TranslateShowsTheResultAndCapturesOnlyTheFrozenPicture) {
    SnipManager::shared().start();
    snip::SnipWindowController* c = selector();
    select(c, 10, 10, 209, 109);  // 200 x 100 points
    c->snipView->toolContainer->translateButton()->performClick();
    EXPECT_FALSE(c->tipLab()->isHidden());
    EXPECT_EQ(c->tipLab()->stringValue(), QStringLiteral("翻译中。。。"));
    ASSERT_TRUE(waitUntil([&] { return !c->translatImgV->isHidden(); }, 5000));
    EXPECT_TRUE(c->tipLab()->isHidden());
    EXPECT_EQ(recognizer->lastImageSize, QSize(200, 100));
    EXPECT_EQ(c->translatImgV->frame(), ui::Rect(0, 0, 200, 100));
    EXPECT_TRUE(SnipManager::shared().isWorking()) << "a result leaves the selector open";

    // A second "翻译" reads the same frozen pixels, not the result over them:
    // the region is unchanged, so nothing is recognised or sent again.
    c->snipView->toolContainer->translateButton()->performClick();
    runEventLoopFor(100);
    EXPECT_EQ(recognizer->calls, 1);
    EXPECT_EQ(service.requestsTo("/translation_en_zh").size(), 1);
}

// Opening the selector in the on-device mode asks the recogniser, on a
// worker, to load the source language's set while the user chooses, once the
// selector's first frame is drawn (not before: the load would compete with
// it); the recognition of the region chosen then asks for the same set. In
// the service's mode nothing is loaded.
TEST_F(SnipToolsTest, OpeningTheSelectorAsksForTheRecognitionSetOnAWorkerOnceItIsDrawn) {
    struct Case {
        int mode;
        int preparations;
    };
    const auto mainThread = std::this_thread::get_id();
    for (const Case c : {Case{0, 1}, Case{1, 0}}) {
        SCOPED_TRACE(c.mode);
        recognizer->preparations = 0;
        ScreenTool::shared().modeType = c.mode;
        SnipManager::shared().start();
        ASSERT_TRUE(SnipManager::shared().isWorking());
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_EQ(recognizer->preparations, 0) << "asked for before the selector is drawn";
        snip::SnipWindowController* shown = selector();
        ASSERT_TRUE(waitUntil([&] { return shown->window()->hasDrawnFirstFrame(); }, 5000));
        QCoreApplication::processEvents();  // what waited for the first frame
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_EQ(recognizer->preparations, c.preparations);
        if (c.preparations > 0) {
            std::lock_guard lock(recognizer->mutex);
            EXPECT_EQ(recognizer->lastPrepared.recognitionLanguages, QStringList{QStringLiteral("en-US")});
            EXPECT_NE(recognizer->preparedOn, mainThread);
        }
        SnipManager::shared().stop();
        runEventLoopFor(20);
    }
    ScreenTool::shared().modeType = 0;
    SnipManager::shared().start();
    snip::SnipWindowController* c = selector();
    select(c, 10, 10, 209, 109);
    c->snipView->toolContainer->translateButton()->performClick();
    ASSERT_TRUE(waitUntil([&] { return !c->translatImgV->isHidden(); }, 5000));
    std::lock_guard lock(recognizer->mutex);
    EXPECT_EQ(recognizer->lastRequest.recognitionLanguages, recognizer->lastPrepared.recognitionLanguages);
}

// A selection too thin to hold a pixel of the picture cannot be cut: the
// user is told so in the selection, and nothing is read or sent.
TEST_F(SnipToolsTest, ASelectionThatCannotBeCutSaysSo) {
    const ui::Rect cases[] = {ui::Rect(10, 10, 0, 80), ui::Rect(10, 10, 120, 0), ui::Rect(10, 10, 0.5, 0.5)};
    for (const ui::Rect& thin : cases) {
        SCOPED_TRACE(std::to_string(thin.size.width) + " x " + std::to_string(thin.size.height));
        SnipManager::shared().start();
        snip::SnipWindowController* c = selector();
        ASSERT_NE(c, nullptr);
        select(c, 10, 10, 100, 100);
        c->captureWindowRect = thin;
        c->snipView->toolContainer->translateButton()->performClick();
        EXPECT_TRUE(waitUntil([&] { return c->tipLab()->stringValue() == QStringLiteral("图片转换失败"); }, 2000))
            << "told: " << c->tipLab()->stringValue().toStdString();
        EXPECT_FALSE(c->tipLab()->isHidden());
        EXPECT_EQ(recognizer->calls, 0);
        EXPECT_TRUE(service.requestsTo("/translation_en_zh").isEmpty());
        SnipManager::shared().stop();
        runEventLoopFor(20);
    }
}

// With Tesseract: the set is loaded while the user chooses, and the
// recognition of the chosen region reads with it instead of loading it again.
TEST_F(SnipToolsTest, TheSetLoadedWhileChoosingIsTheOneTheRegionIsReadWith) {
    auto owned = std::make_unique<platform::TesseractTextRecognizer>(QString(), 1);
    platform::TesseractTextRecognizer* tesseract = owned.get();
    auto loads = std::make_shared<std::atomic<int>>(0);
    tesseract->setLoadStarts([loads](const QString&) { ++*loads; });
    platform::TextRecognizer::setShared(std::move(owned));
    recognizer = nullptr;

    SnipManager::shared().start();
    ASSERT_TRUE(waitUntil([&] { return tesseract->loadedSets() == QStringList{QStringLiteral("eng")}; }, 60000));
    EXPECT_EQ(loads->load(), 1);
    snip::SnipWindowController* c = selector();
    select(c, 10, 10, 209, 109);
    c->snipView->toolContainer->translateButton()->performClick();
    // The pattern holds no text to speak of: a result or a message ends it.
    ASSERT_TRUE(waitUntil(
        [&] { return !c->translatImgV->isHidden() || c->tipLab()->stringValue() != QStringLiteral("翻译中。。。"); },
        60000));
    EXPECT_EQ(loads->load(), 1) << "the recognition loaded its set again";
}

// A failure stays in the selection as long as a toast of the same words
// would (two seconds for a short one), then the selector closes.
TEST_F(SnipToolsTest, AFailureShowsLongEnoughToReadThenEndsOnlyItsOwnRun) {
    ScreenTool::shared().modeType = 1;
    service.setReply("/api/Translation/BaiduTanslation", ScriptedReply::success({{"error_code", 2}}));
    SnipManager::shared().start();
    snip::SnipWindowController* c = selector();
    select(c, 10, 10, 100, 100);
    c->useSelection(2);
    ASSERT_TRUE(waitUntil([&] { return c->tipLab()->stringValue() == QStringLiteral("翻译超时，请重试"); }, 5000));
    EXPECT_FALSE(c->tipLab()->isHidden());
    runEventLoopFor(1000);
    EXPECT_TRUE(SnipManager::shared().isWorking()) << "closed before the message could be read";
    ASSERT_TRUE(waitUntil([&] { return !SnipManager::shared().isWorking(); }, 4000));

    // A late failure of a stopped run does not close the next one.
    service.setReply("/api/Translation/BaiduTanslation", ScriptedReply::success({{"error_code", 2}}).held());
    SnipManager::shared().start();
    select(selector(), 20, 20, 120, 120);
    selector()->useSelection(2);
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    SnipManager::shared().stop();
    SnipManager::shared().start();
    service.releaseHeld();
    runEventLoopFor(2500);
    EXPECT_TRUE(SnipManager::shared().isWorking());
}

TEST_F(SnipToolsTest, RealTimeTranslatesTheSavedRegionAndTogglesWithTheHotKey) {
    defaults().setValue(QStringLiteral("screen_x"), 10.0);
    defaults().setValue(QStringLiteral("screen_y"), 20.0);
    defaults().setValue(QStringLiteral("screen_w"), 300.0);
    defaults().setValue(QStringLiteral("screen_h"), 200.0);
    defaults().setValue(QStringLiteral("screen_index"), 0);
    ScreenTanslateTool& tool = ScreenTanslateTool::shared();
    tool.start();
    ASSERT_TRUE(tool.isWorking());
    EXPECT_TRUE(escapeGrabbed());
    snip::SnipWindowController* c = realtime();
    runEventLoopFor(30);
    EXPECT_EQ(c->snipDrawView->frame(), ui::Rect(10, 20, 300, 200));
    EXPECT_FALSE(c->snipDrawView->quans()[7]->isHidden()) << "framed with handles from the start";
    EXPECT_EQ(recognizer->calls, 0) << "captured 0.25 s after the start";
    ASSERT_TRUE(waitUntil([&] { return !c->translatImgV->isHidden(); }, 5000));
    EXPECT_EQ(recognizer->lastImageSize, QSize(300, 200));
    EXPECT_EQ(service.requestsTo("/translation_en_zh").size(), 1);

    tool.start();  // the hot key again
    EXPECT_FALSE(tool.isWorking());
    EXPECT_FALSE(escapeGrabbed());

    // The unchanged screen costs no recognition and no request.
    tool.start();
    c = realtime();
    ASSERT_TRUE(waitUntil([&] { return !c->translatImgV->isHidden(); }, 5000));
    EXPECT_EQ(recognizer->calls, 1);
    EXPECT_EQ(service.requestsTo("/translation_en_zh").size(), 1);
    keys->press(kEscape, 0);
    EXPECT_FALSE(tool.isWorking());
}

TEST_F(SnipToolsTest, OnlyTheSelectorMakesADarkenedPicture) {
    SnipManager::shared().start();
    ScreenTanslateTool::shared().start();
    ASSERT_NE(selector(), nullptr);
    ASSERT_NE(realtime(), nullptr);
    EXPECT_TRUE(selector()->darkImage);
    EXPECT_FALSE(realtime()->darkImage) << "the real-time overlay never shows one";
    EXPECT_TRUE(realtime()->originImage);
}

// While an overlay shows, every key goes to it: hot keys still run there,
// Escape closes, other keys are dropped; the overlay beneath takes the
// keyboard back when the top one closes.
TEST_F(SnipToolsTest, OverlaysHoldTheKeyboardWhileTheyShow) {
    auto key = [](QWidget* to, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, k, modifiers);
        QCoreApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, k, modifiers);
        QCoreApplication::sendEvent(to, &release);
    };
    int hotKeyRuns = 0;
    HotKey screenKey(Key::t, ui::ModifierFlag::command, [&] { ++hotKeyRuns; });
    SnipManager::shared().start();
    snip::SnipWindowController* c = selector();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(QWidget::keyboardGrabber(), c->snipView);
    key(c->snipView, Qt::Key_A);
    key(c->snipView, Qt::Key_Return);
    key(c->snipView, Qt::Key_Delete);
    EXPECT_TRUE(SnipManager::shared().isWorking());
    key(c->snipView, Qt::Key_T, Qt::MetaModifier);  // Super-T, the screen hot key
    EXPECT_EQ(hotKeyRuns, 1);

    ScreenTanslateTool::shared().start();
    ASSERT_NE(realtime(), nullptr);
    EXPECT_EQ(QWidget::keyboardGrabber(), realtime()->snipView);
    ScreenTanslateTool::shared().stop();
    EXPECT_EQ(QWidget::keyboardGrabber(), c->snipView) << "back to the selector";

    key(c->snipView, Qt::Key_Escape);
    EXPECT_FALSE(SnipManager::shared().isWorking());
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
}

TEST_F(SnipToolsTest, RealTimeRepliesOfAStoppedRunReachNoNewRun) {
    service.setReply("/translation_en_zh", ScriptedReply::json({{"translated_text", "你好"}}).held());
    ScreenTanslateTool& tool = ScreenTanslateTool::shared();
    tool.start();  // no saved region: the default one
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }, 5000));
    EXPECT_EQ(recognizer->lastImageSize, QSize(400, 500));
    tool.stop();
    picture.fill(Qt::darkGreen);  // a changed screen: a new job
    screen->displays = {{displayFrame, picture}};
    tool.start();
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 2; }, 5000));
    snip::SnipWindowController* c = realtime();
    ASSERT_TRUE(service.releaseHeldMatching("你好"));  // the first run's reply
    runEventLoopFor(200);
    EXPECT_TRUE(c->translatImgV->isHidden()) << "the old run's reply went nowhere";
    service.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !c->translatImgV->isHidden(); }, 5000));
}

TEST(ScreenTanslateToolRegionTest, MissingOrBrokenKeysGiveTheDefaultRegion) {
    // Runs on the shared store of another fixture-less test: use a fresh one.
    QTemporaryDir dir;
    platform::MemoryKeychain keychain;
    Defaults::setShared(std::make_unique<Defaults>(dir.filePath("p.json"), keychain));
    Defaults& d = Defaults::shared();
    EXPECT_EQ(ScreenTanslateTool::savedRegion(), snip::defaultRegion());
    d.setValue(QStringLiteral("screen_x"), 5.0);
    EXPECT_EQ(ScreenTanslateTool::savedRegion(), snip::defaultRegion()) << "only one key";
    d.setValue(QStringLiteral("screen_y"), 6.0);
    d.setValue(QStringLiteral("screen_w"), 70.0);
    d.setValue(QStringLiteral("screen_h"), 80.0);
    d.setValue(QStringLiteral("screen_index"), 1);
    EXPECT_EQ(ScreenTanslateTool::savedRegion(), (snip::SavedRegion{5, 6, 70, 80, 1}));
    d.setValue(QStringLiteral("screen_w"), QStringLiteral("wide"));
    EXPECT_EQ(ScreenTanslateTool::savedRegion(), snip::defaultRegion()) << "not a number";
    d.setValue(QStringLiteral("screen_w"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(ScreenTanslateTool::savedRegion(), snip::defaultRegion()) << "not finite";
    Defaults::setShared(nullptr);
}

}  // namespace
