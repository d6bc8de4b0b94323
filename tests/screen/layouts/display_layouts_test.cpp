#include "screen/screen_tanslate_tool.h"
#include "screen/snip_manager.h"

#include "api/api_client_fixture.h"
#include "api/preference_keys.h"
#include "api/user_base_model.h"
#include "platform/appkit/screen.h"
#include "platform/capture/test_screen_capture.h"
#include "platform/hotkey/test_hot_key_backend.h"
#include "platform/vision/test_text_recognizer.h"
#include "screen/screen_tool.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QThreadPool>

namespace {

// Each display's picture is one colour of its own; a marked rectangle (top-
// left origin pixels) may be painted on it in another.
QColor displayColour(int i) { return QColor(QColor::fromHsv(40 + 90 * i, 160, 200).rgb()); }
// Cannot equal a display's colour: those have an HSV value of 200, so no channel of theirs goes
// above 200, while red is 250 here.
const QColor kMark(250, 10, 10);

// The region tools over the displays of the layout that the offscreen
// platform was given: their frames, the flip between the window list and
// ours, the lit windows, and the saved region shown and captured where it
// was saved.
class DisplayLayoutsTest : public ApiClientTest {
protected:
    void SetUp() override {
        ApiClientTest::SetUp();
        platform::HotKeyBackend::setShared(std::make_unique<platform::TestHotKeyBackend>());
        auto capture = std::make_unique<platform::TestScreenCapture>();
        screen = capture.get();
        platform::ScreenCapture::setShared(std::move(capture));
        auto owned = std::make_unique<platform::TestTextRecognizer>();
        recognizer = owned.get();
        platform::TextRecognizer::setShared(std::move(owned));
        recognizer->result.lines.push_back({QStringLiteral("hello"), QRectF(0, 0, 1, 1), 0.9});
        service.setReply("/translation_en_zh", ScriptedReply::json({{"translated_text", "你好"}}));
        // Needs `screen` to be set; gives each display its plain picture.
        paint({});

        UserBaseModel profile;
        profile.userId = QStringLiteral("9");
        defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), profile);
        ScreenTool& engine = ScreenTool::shared();
        engine.setNetworkTool(&tool);
        // The engine keeps its results from one test to the next, and a leftover one would spare a
        // recognition that a test counts.
        engine.clearRecentResults();
        engine.modeType = 0;
        engine.setLeftModel({"Y", "英文", "en-US", "en"});
        engine.rightModel = {"Z", "中文", "zh", "zh"};
    }
    void TearDown() override {
        SnipManager::shared().stop();
        ScreenTanslateTool::shared().stop();
        runEventLoopFor(20);
        ScreenTool::shared().setNetworkTool(nullptr);
        QThreadPool::globalInstance()->waitForDone();  // no worker still holds the recogniser
        platform::TextRecognizer::setShared(nullptr);
        platform::ScreenCapture::setShared(nullptr);
        platform::HotKeyBackend::setShared(nullptr);
        ApiClientTest::TearDown();
    }
    // The displays' pictures, with `marks` (per display, pixels) painted.
    void paint(const std::map<int, QRect>& marks) {
        // Starts afresh, so marks from an earlier call are gone.
        screen->displays.clear();
        const auto screens = QGuiApplication::screens();
        for (int i = 0; i < screens.size(); ++i) {
            // One pixel for each point of the display, which lets the tests use point offsets as
            // pixel positions.
            QImage picture(screens[i]->geometry().size(), QImage::Format_RGB32);
            picture.fill(displayColour(i));
            // The painter is a temporary that ends with this statement, so painting is finished
            // before the picture is appended.
            if (auto mark = marks.find(i); mark != marks.end()) QPainter(&picture).fillRect(mark->second, kMark);
            screen->displays.append({QRectF(screens[i]->geometry()), picture});
        }
    }
    // Finds a controller by its display's exact frame, since the order of the list is not relied
    // on. Gives nullptr when none matches, which callers have to check.
    static snip::SnipWindowController* controllerOn(const std::vector<snip::SnipWindowController*>& list,
                                                    const ui::Rect& display) {
        for (auto* c : list)
            if (c->displayFrame() == display) return c;
        return nullptr;
    }

    // Both are borrowed from the shared slots and dangle once TearDown has emptied these.
    platform::TestScreenCapture* screen = nullptr;
    platform::TestTextRecognizer* recognizer = nullptr;
};

// Checks what the other tests take for granted. With equal sizes and tops, a mix-up between
// displays could go unnoticed.
TEST_F(DisplayLayoutsTest, TheLayoutHasDisplaysOfDifferentSizesAndOffsets) {
    const auto screens = QGuiApplication::screens();
    ASSERT_GE(screens.size(), 2) << "the layout file was not applied";
    EXPECT_NE(screens[0]->geometry().size(), screens[1]->geometry().size());
    EXPECT_NE(screens[0]->geometry().y(), screens[1]->geometry().y());
    EXPECT_EQ(QGuiApplication::primaryScreen(), screens[0]);
}

TEST_F(DisplayLayoutsTest, TheWindowUnderThePointerIsLitOnItsDisplay) {
    const auto screens = QGuiApplication::screens();
    // One window per display, added in the order of the screens, so that window i belongs to
    // screen i in the loop below.
    for (QScreen* s : screens) {
        platform::OnScreenWindow window;
        window.bounds = QRectF(s->geometry().x() + 100, s->geometry().y() + 80, 300, 200);
        screen->windows.push_back(window);
    }
    SnipManager::shared().start();
    ASSERT_TRUE(SnipManager::shared().isWorking());
    for (int i = 0; i < screens.size(); ++i) {
        SCOPED_TRACE(i);
        const ui::Rect display = ui::Screen::fromQtGlobal(QRectF(screens[i]->geometry()));
        snip::SnipWindowController* c = controllerOn(SnipManager::shared().controllers(), display);
        ASSERT_NE(c, nullptr);
        const ui::Rect window = ui::Screen::fromQtGlobal(screen->windows[size_t(i)].bounds);
        // The middle of the 300 x 200 window, which is the same point whichever way y is counted.
        SnipManager::shared().pointerMoved(ui::Point(window.origin.x + 150, window.origin.y + 100));
        ASSERT_TRUE(c->captureWindowRect);
        EXPECT_EQ(*c->captureWindowRect, window);
        // Shown undarkened 100 x 80 points in from the display's top-left.
        runEventLoopFor(30);
        const QImage shown = c->window()->widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // In the display's pixels the window covers x 100 to 399 and y 80 to 279: (250, 180) is
        // its middle and (50, 40) lies outside. The expected colour was built from an RGB value
        // because QColor's comparison also looks at the colour model.
        EXPECT_EQ(shown.pixelColor(250, 180), displayColour(i));
        EXPECT_NE(shown.pixelColor(50, 40), displayColour(i)) << "darkened outside";
    }
}

TEST_F(DisplayLayoutsTest, ASavedRegionIsShownAndCapturedWhereItWasSaved) {
    const auto screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        SCOPED_TRACE(i);
        const ui::Rect display = ui::Screen::fromQtGlobal(QRectF(screens[i]->geometry()));
        // Here y grows upwards from the bottom edge, so the top is origin plus height. On a
        // display 1080 high with its origin at 0, the drag goes from y 1040 down to 841. Pixel
        // rows count from the top, hence the mark's row is top minus the selection's y and height.
        const double top = display.origin.y + display.size.height;
        const ui::Point from(display.origin.x + 40, top - 40), to(display.origin.x + 339, top - 239);
        const ui::Rect selection = snip::selectionFromDrag(from, to);
        // The selection in the display's pixels, marked on its picture.
        const QRect mark(int(selection.origin.x - display.origin.x),
                         int(top - selection.origin.y - selection.size.height), int(selection.size.width),
                         int(selection.size.height));
        // Must come before either tool starts, and marks display i only, so a capture from another
        // display would show no mark.
        paint({{i, mark}});

        SnipManager::shared().start();
        snip::SnipWindowController* c = controllerOn(SnipManager::shared().controllers(), display);
        ASSERT_NE(c, nullptr);
        c->press(from, 1);
        c->drag(to);
        c->release();
        ASSERT_EQ(c->captureWindowRect, selection);
        // Saving also ends the snip session, as the next check requires.
        c->toolClicked(1);  // "保存区域"
        ASSERT_FALSE(SnipManager::shared().isWorking());
        runEventLoopFor(20);

        ScreenTanslateTool::shared().start();
        // The other tool has controllers of its own, so `c` is looked up again.
        c = controllerOn(ScreenTanslateTool::shared().controllers(), display);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->saveRect, selection);
        runEventLoopFor(30);
        // saveRect is in global coordinates, while the view's frame counts from its display's
        // corner; hence the subtraction.
        EXPECT_EQ(c->snipDrawView->frame(),
                  ui::Rect(selection.origin.x - display.origin.x, selection.origin.y - display.origin.y,
                           selection.size.width, selection.size.height));
        const auto captured = c->capturedImage();
        ASSERT_TRUE(captured);
        EXPECT_EQ(captured->bitmap().size(), mark.size());
        const QImage pixels = captured->bitmap().convertToFormat(QImage::Format_RGB32);
        // The two opposite corners catch a shift of even one pixel: moved one to the right, the
        // last column would show the display's colour.
        for (QPoint p : {QPoint(0, 0), QPoint(pixels.width() - 1, pixels.height() - 1), QPoint(150, 100)})
            EXPECT_EQ(pixels.pixelColor(p), kMark) << "the saved rectangle, not one beside it";
        ScreenTanslateTool::shared().stop();
        runEventLoopFor(20);
    }
}

// The recent results hold a whole picture of the largest display, whatever
// its size: translating the unchanged display again is answered from them,
// with no second recognition. A 2560 x 1440 display's picture is 14.1 MiB.
TEST_F(DisplayLayoutsTest, TheLargestDisplayTranslatedTwiceIsReadOnce) {
    const auto screens = QGuiApplication::screens();
    QScreen* largest = nullptr;
    for (QScreen* s : screens) {
        const QSize size = s->geometry().size();
        // Compares areas; among equals the first display stays.
        if (!largest || size.width() * size.height() > largest->geometry().width() * largest->geometry().height())
            largest = s;
    }
    ASSERT_NE(largest, nullptr);
    ASSERT_GT(largest->geometry().width() * largest->geometry().height(), 1920 * 1080) << "a display above 1080p";
    const ui::Rect display = ui::Screen::fromQtGlobal(QRectF(largest->geometry()));
    // The saved region: all of that display.
    defaults().setValue(QStringLiteral("screen_x"), 0.0);
    // The position counts from the display's own corner, so 0, 0 with the full size means the
    // whole display, and the index says which one.
    defaults().setValue(QStringLiteral("screen_y"), 0.0);
    defaults().setValue(QStringLiteral("screen_w"), display.size.width);
    defaults().setValue(QStringLiteral("screen_h"), display.size.height);
    // Takes a display at x 0 for index 0 and one elsewhere for index 1, so the layout must have
    // its largest display in one of these two places.
    defaults().setValue(QStringLiteral("screen_index"), display.origin.x != 0 ? 1.0 : 0.0);

    // Hides the fixture's `tool`, the network tool given to the engine in SetUp.
    ScreenTanslateTool& tool = ScreenTanslateTool::shared();
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        tool.start();
        ASSERT_TRUE(tool.isWorking());
        snip::SnipWindowController* c = controllerOn(tool.controllers(), display);
        ASSERT_NE(c, nullptr);
        // The translated picture coming into view marks the end of a run, whether it was worked
        // out or taken from the results.
        ASSERT_TRUE(waitUntil([&] { return !c->translatImgV->isHidden(); }, 10000));
        EXPECT_EQ(recognizer->lastImageSize, largest->geometry().size());
        // The count runs over both passes: the first makes it 1 and the second must leave it
        // there. The image size checked above is then still that of the first pass.
        EXPECT_EQ(recognizer->calls, 1) << "the second run is answered from the recent results";
        // Stopping closes the session but not the engine's results, which the second pass depends
        // on.
        tool.stop();
        runEventLoopFor(20);
    }
    // The service too is asked only once for both passes.
    EXPECT_EQ(service.requestsTo("/translation_en_zh").size(), 1);
}

}  // namespace
