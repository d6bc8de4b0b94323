#include "screen/screen_tanslate_tool.h"
#include "screen/snip_manager.h"

#include "api/api_client_fixture.h"
#include "api/preference_keys.h"
#include "api/user_base_model.h"
#include "platform/capture/xcb_screen_capture.h"
#include "platform/hotkey/xcb_hot_key_backend.h"
#include "platform/vision/tesseract_text_recognizer.h"
#include "screen/screen_tool.h"
#include "screen/screen_translate_vc.h"
#include "shell/custom_button.h"
#include "shell/hot_key.h"
#include "support/screen_pixel.h"
#include "support/test_window_manager.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QThreadPool>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>


#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

namespace {

// A click of the pointer's first button where it is, through the X server's
// test extension (xdotool), waited for on the calling thread only.
void clickFromOutside() {
    char program[] = "xdotool", click[] = "click", button[] = "1";
    char* arguments[] = {program, click, button, nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, arguments, environ) == 0) waitpid(pid, nullptr, 0);
}

// The real recogniser, counting its calls.
class CountingRecognizer : public platform::TextRecognizer {
public:
    platform::TextRecognitionResult recognize(const QImage& image,
                                              const platform::TextRecognitionRequest& request) override {
        ++calls;
        return real.recognize(image, request);
    }
    std::atomic<int> calls{0};
    platform::TesseractTextRecognizer real;
};

// A window with known lines of text that records the keys it gets.
class TextWindow : public QWidget {
public:
    TextWindow() {
        setWindowTitle(QStringLiteral("text window"));
        setGeometry(120, 140, 760, 220);
    }
    QStringList keys;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        QFont font(QStringLiteral("WenQuanYi Micro Hei"));
        font.setPixelSize(32);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(30, 30, 700, 50), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Translate this line please"));
        painter.drawText(QRect(30, 120, 700, 50), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("今天天气很好"));
    }
    void keyPressEvent(QKeyEvent* event) override { keys.append(QString::number(event->key())); }
};

// A window that shows one picture at its top-left corner on a plain ground.
class PictureWindow : public QWidget {
public:
    PictureWindow(const QImage& picture, QColor ground) : picture_(picture), ground_(ground) {
        setWindowTitle(QStringLiteral("picture window"));
        setGeometry(120, 140, 600, 200);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), ground_);
        if (!picture_.isNull()) painter.drawImage(QPoint(40, 60), picture_);
    }

private:
    QImage picture_;
    QColor ground_;
};

class RegionToolsX11Test : public ApiClientTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
        if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "needs xdotool";
        ApiClientTest::SetUp();
        platform::HotKeyBackend::setShared(std::make_unique<platform::XcbHotKeyBackend>());
        platform::ScreenCapture::setShared(std::make_unique<platform::XcbScreenCapture>());
        auto counting = std::make_unique<CountingRecognizer>();
        recognizer = counting.get();
        platform::TextRecognizer::setShared(std::move(counting));
        UserBaseModel profile;
        profile.userId = QStringLiteral("5");
        defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), profile);
        service.setHandler("/translation_en_zh", [](const RecordedRequest&) {
            return ScriptedReply::json({{"translated_text", "译文"}});
        });
        ScreenTool& engine = ScreenTool::shared();
        engine.setNetworkTool(&tool);
        engine.clearRecentResults();
        engine.modeType = 0;
        engine.setLeftModel({"Y", "英文", "en-US", "en"});
        engine.rightModel = {"Z", "中文", "zh", "zh"};
        height = QGuiApplication::primaryScreen()->geometry().height();
    }
    void TearDown() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
        SnipManager::shared().stop();
        ScreenTanslateTool::shared().stop();
        runEventLoopFor(30);
        window.reset();
        stopManager();
        QThreadPool::globalInstance()->waitForDone();  // no worker still holds the recogniser
        // A recognition a worker finished late hands its job (and the job's
        // view) back to the main thread: it arrives now, while this test's
        // network tool is set. Left queued to the end of the program, the
        // application's teardown would destroy the view while it holds the
        // queue's lock, which destroying a widget takes again.
        QCoreApplication::sendPostedEvents();
        ScreenTool::shared().setNetworkTool(nullptr);
        platform::TextRecognizer::setShared(nullptr);
        platform::ScreenCapture::setShared(nullptr);
        platform::HotKeyBackend::setShared(nullptr);
        ApiClientTest::TearDown();
    }

    static void xdotool(const QStringList& arguments) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0) << arguments.join(' ').toStdString();
    }
    // X coordinates (top-left origin) of a global point of ours.
    QStringList at(ui::Point p) const {
        return {QString::number(int(p.x)), QString::number(int(height - p.y))};
    }
    void showWindow() {
        window = std::make_unique<TextWindow>();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        runEventLoopFor(200);
    }
    bool startManager() { return manager.start().isEmpty(); }
    void stopManager() { manager.stop(); }
    static snip::SnipWindowController* selector() {
        auto& list = SnipManager::shared().controllers();
        return list.empty() ? nullptr : list.front();
    }
    // Shows `shown` and opens the region selector over it.
    static void openSelectorOver(QWidget& shown, snip::SnipWindowController** opened) {
        shown.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
        runEventLoopFor(200);
        SnipManager::shared().start();
        *opened = selector();
        ASSERT_NE(*opened, nullptr);
    }
    // Global rectangle (ours) of the text window's client area.
    ui::Rect windowRect() const {
        const QRect g = window->geometry();
        return ui::Rect(g.x(), height - g.y() - g.height(), g.width(), g.height());
    }
    QImage grabPanel(snip::SnipWindowController* c) {
        runEventLoopFor(50);
        return c->window()->widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Drags a rectangle over the text lines and releases.
    void dragOverText() {
        const ui::Rect w = windowRect();
        const ui::Point from(w.origin.x + 10, w.origin.y + w.size.height - 10);
        const ui::Point to(w.origin.x + w.size.width - 10, w.origin.y + 10);
        xdotool(QStringList{"mousemove"} + at(from));
        runEventLoopFor(100);
        xdotool({"mousedown", "1"});
        runEventLoopFor(50);
        xdotool(QStringList{"mousemove"} + at(ui::Point((from.x + to.x) / 2, (from.y + to.y) / 2)));
        runEventLoopFor(50);
        xdotool(QStringList{"mousemove"} + at(to));
        runEventLoopFor(50);
        xdotool({"mouseup", "1"});
        runEventLoopFor(100);
    }
    // Drags from the top-left to the bottom-right corner of `area` (X
    // coordinates) and releases.
    void dragOver(const QRect& area) {
        auto to = [](QPoint p) { return QStringList{QString::number(p.x()), QString::number(p.y())}; };
        xdotool(QStringList{"mousemove"} + to(area.topLeft()));
        runEventLoopFor(100);
        xdotool({"mousedown", "1"});
        runEventLoopFor(50);
        xdotool(QStringList{"mousemove"} + to(area.center()));
        runEventLoopFor(50);
        xdotool(QStringList{"mousemove"} + to(area.bottomRight()));
        runEventLoopFor(50);
        xdotool({"mouseup", "1"});
        runEventLoopFor(100);
    }
    void clickTranslate(snip::SnipWindowController* c) {
        const ui::Rect bar = c->snipView->toolContainer->frame();
        const ui::Rect button = c->snipView->toolContainer->translateButton()->frame();
        const ui::Point centre(c->displayFrame().origin.x + bar.origin.x + button.origin.x + button.size.width / 2,
                               c->displayFrame().origin.y + bar.origin.y + button.origin.y + button.size.height / 2);
        xdotool(QStringList{"mousemove"} + at(centre));
        runEventLoopFor(50);
        xdotool({"click", "1"});
    }

    CountingRecognizer* recognizer = nullptr;
    std::unique_ptr<TextWindow> window;
    TestWindowManager manager;
    double height = 0;
};

TEST_F(RegionToolsX11Test, WithAWindowManagerTheWindowUnderThePointerIsLit) {
    if (!startManager()) GTEST_SKIP() << "openbox is missing or did not start";
    showWindow();
    const ui::Rect w = windowRect();
    xdotool(QStringList{"mousemove"} + at(ui::Point(w.origin.x + 50, w.origin.y + 50)));
    runEventLoopFor(100);
    SnipManager::shared().start();
    snip::SnipWindowController* c = selector();
    ASSERT_NE(c, nullptr);
    // The lit rectangle is the window with its frame, clipped to the display.
    ASSERT_TRUE(c->captureWindowRect);
    const ui::Rect lit = *c->captureWindowRect;
    EXPECT_LE(lit.origin.x, w.origin.x);
    EXPECT_LE(lit.origin.y, w.origin.y);
    EXPECT_GE(lit.origin.x + lit.size.width, w.origin.x + w.size.width);
    EXPECT_GE(lit.origin.y + lit.size.height, w.origin.y + w.size.height);
    EXPECT_LT(lit.size.width, w.size.width + 40) << "the window, not the display";
}

// The real pointer, moved by the X server's test extension, over a window,
// the empty desktop and back: the highlight follows it all the way, and a
// click picks the window it lights.
TEST_F(RegionToolsX11Test, TheHighlightFollowsThePointerOverWindowsAndTheDesktop) {
    if (!startManager()) GTEST_SKIP() << "openbox is missing or did not start";
    showWindow();
    const ui::Rect w = windowRect();
    const ui::Rect display = ui::Rect(0, 0, QGuiApplication::primaryScreen()->geometry().width(), height);
    const ui::Point overWindow(w.origin.x + w.size.width / 2, w.origin.y + w.size.height / 2);
    const ui::Point overDesktop(display.size.width - 60, 60);
    auto lit = [] { return selector() ? selector()->captureWindowRect.value_or(ui::Rect()) : ui::Rect(); };
    auto litsWindow = [&] {
        const ui::Rect r = lit();
        return r.origin.x <= w.origin.x && r.origin.y <= w.origin.y && r.size.width < display.size.width &&
               r.origin.x + r.size.width >= w.origin.x + w.size.width;
    };
    xdotool(QStringList{"mousemove"} + at(overDesktop));
    runEventLoopFor(100);
    SnipManager::shared().start();
    ASSERT_NE(selector(), nullptr);
    EXPECT_EQ(lit(), display);
    for (int round = 0; round < 2; ++round) {
        xdotool(QStringList{"mousemove"} + at(overWindow));
        EXPECT_TRUE(waitUntil(litsWindow, 3000)) << "round " << round;
        xdotool(QStringList{"mousemove"} + at(overDesktop));
        EXPECT_TRUE(waitUntil([&] { return lit() == display; }, 3000)) << "round " << round;
    }
    xdotool(QStringList{"mousemove"} + at(overWindow));
    ASSERT_TRUE(waitUntil(litsWindow, 3000));
    const ui::Rect picked = lit();
    xdotool({"click", "1"});
    runEventLoopFor(150);
    EXPECT_EQ(SnipManager::shared().captureState(), CaptureState::mouseFirstDown);
    EXPECT_EQ(lit(), picked) << "a click takes the lit window";
    ASSERT_NE(selector()->snipView->toolContainer, nullptr);
    EXPECT_FALSE(selector()->snipView->toolContainer->isHidden());
    EXPECT_GT(selector()->snipView->toolContainer->frame().size.width, 0);
}

// Typing while an overlay shows edits nothing behind it; Escape closes the
// overlay and the keyboard is the focused window's again.
TEST_F(RegionToolsX11Test, KeysTypedWhileAnOverlayShowsReachOnlyIt) {
    if (!startManager()) GTEST_SKIP() << "openbox is missing or did not start";
    showWindow();
    xdotool({"key", "a"});
    ASSERT_TRUE(waitUntil([&] { return !window->keys.isEmpty(); }, 3000)) << "the window has the keyboard";
    struct Overlay {
        const char* name;
        std::function<void()> start;
        std::function<bool()> working;
    };
    const Overlay overlays[] = {
        {"selector", [] { SnipManager::shared().start(); }, [] { return SnipManager::shared().isWorking(); }},
        {"real time", [] { ScreenTanslateTool::shared().start(); },
         [] { return ScreenTanslateTool::shared().isWorking(); }},
    };
    for (const Overlay& overlay : overlays) {
        SCOPED_TRACE(overlay.name);
        runEventLoopFor(100);
        window->keys.clear();
        overlay.start();
        ASSERT_TRUE(overlay.working());
        runEventLoopFor(150);
        xdotool({"type", "--delay", "20", "xyz"});
        xdotool({"key", "Return", "Delete", "BackSpace"});
        runEventLoopFor(300);
        EXPECT_TRUE(window->keys.isEmpty()) << window->keys.join(',').toStdString();
        EXPECT_TRUE(overlay.working());
        xdotool({"key", "Escape"});
        ASSERT_TRUE(waitUntil([&] { return !overlay.working(); }, 3000));
        runEventLoopFor(100);
        EXPECT_TRUE(window->keys.isEmpty()) << "Escape went to the overlay";
        xdotool({"key", "b"});
        EXPECT_TRUE(waitUntil([&] { return window->keys.contains(QString::number(Qt::Key_B)); }, 3000));
    }
}

TEST_F(RegionToolsX11Test, EscapeClosesTheSelectorThenReachesTheFocusedWindow) {
    if (!startManager()) GTEST_SKIP() << "openbox is missing or did not start";
    showWindow();
    SnipManager::shared().start();
    ASSERT_TRUE(SnipManager::shared().isWorking());
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitUntil([] { return !SnipManager::shared().isWorking(); }, 3000));
    runEventLoopFor(100);
    EXPECT_TRUE(window->keys.isEmpty()) << "the grab took the first Escape";
    xdotool({"key", "Escape"});
    EXPECT_TRUE(waitUntil([&] { return window->keys.contains(QString::number(Qt::Key_Escape)); }, 3000));
}

// The page's "设置选区" clicked through the X server's test extension, the
// selector closed with Escape and the button clicked again with the pointer
// left on it, ten times after the first, in each of the page's modes: each
// time the selector is on screen (its darkened picture over a window away
// from the pointer, as the X server shows it) within a second of the click,
// while this program does nothing but wait in its event loop. The screen is
// watched as a screenshot program watches it, by whole pictures of the root
// from a connection of its own: nothing asks the server about our windows or
// sends this program an event, so nothing but what the open itself brings
// wakes it.
TEST_F(RegionToolsX11Test, TheSelectorShowsAtEveryClickWithoutThePointerMoving) {
    if (!startManager()) GTEST_SKIP() << "openbox is missing or did not start";
    showWindow();
    ui::Window pageWindow(ui::Rect(1000, 100, 800, 350), ui::StyleMask::titled);
    pageWindow.setReleasedWhenClosed(false);
    auto* page = new ScreenTranslateVC;
    pageWindow.setContentViewController(page);
    pageWindow.makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pageWindow.widget()));
    runEventLoopFor(300);
    CustomButton* button = page->startBtn();
    const QPoint onButton = button->mapToGlobal(QPoint(button->width() / 2, button->height() / 2));
    // White in the text window, far from its text and from the pointer: the
    // selector shows it darkened.
    const QPoint watched = window->geometry().topLeft() + QPoint(700, 200);
    ScreenPixelWatch darkened(
        watched, [](QColor c) { return c.lightness() > 100 && c.lightness() < 200; }, 100, ScreenLook::wholeScreen);
    xdotool({"mousemove", QString::number(onButton.x()), QString::number(onButton.y())});
    runEventLoopFor(200);
    // The first opening of the program, which makes what every later one
    // reuses, is not timed.
    xdotool({"click", "1"});
    ASSERT_TRUE(waitUntil([] { return SnipManager::shared().isWorking(); }, 15000));
    runEventLoopFor(300);
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitUntil([] { return !SnipManager::shared().isWorking(); }, 3000));
    runEventLoopFor(300);
    struct Mode {
        const char* name;
        int modeType;
    };
    // 标准模式 asks for the recognition set once the selector is drawn.
    for (const Mode& mode : {Mode{"标准模式", 0}, Mode{"VIP模式", 1}}) {
        SCOPED_TRACE(mode.name);
        ScreenTool::shared().modeType = mode.modeType;
        QStringList shownAfter;
        int late = 0;
        for (int round = 0; round < 10; ++round) {
            darkened.start();
            // Clicked from another thread, so that the click reaches this
            // program while it waits in its event loop, as it reaches the
            // app, and the tool's end wakes nothing here.
            std::thread clicker(clickFromOutside);
            // Only the event loop runs here, with one timer at its end:
            // nothing wakes it but what the program itself is waiting for.
            runEventLoopFor(1000);
            clicker.join();
            qint64 shown = darkened.seenAfterMs();
            if (shown < 0 || shown > 1000) {
                ++late;
                // How late, still with nothing but the event loop running.
                for (int waited = 0; waited < 8000 && darkened.seenAfterMs() < 0; waited += 200) runEventLoopFor(200);
                shown = darkened.seenAfterMs();
            }
            darkened.stop();
            shownAfter << QString::number(shown);
            ASSERT_TRUE(waitUntil([] { return SnipManager::shared().isWorking(); }, 15000)) << "round " << round;
            runEventLoopFor(100);
            xdotool({"key", "Escape"});
            ASSERT_TRUE(waitUntil([] { return !SnipManager::shared().isWorking(); }, 3000)) << "round " << round;
            runEventLoopFor(300);
        }
        // Under a sanitizer an open costs several times more (0.4-1.6 s at
        // load 18-21 beside 8 busy loops, every open shown by itself): there a
        // late open is still one that came by itself, and only an open that
        // never came without outside traffic is the fault.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        (void)late;
        EXPECT_FALSE(shownAfter.contains(QStringLiteral("-1")))
#else
        EXPECT_EQ(late, 0)
#endif
            << "ms from click to selector on screen, each round (-1: not within 9 s): "
            << shownAfter.join(' ').toStdString();
    }
}

// A line in a plain sans at a size usual on screen, selected with a little
// room around it as a user drags, is read and translated on the device.
TEST_F(RegionToolsX11Test, ARegionReadingWhereIsTheTrainStationEndsInItsTranslation) {
    const QImage picture(QStringLiteral(TOLKARO_SCREEN_FIXTURES "/where_is_the_train_station.png"));
    ASSERT_FALSE(picture.isNull());
    PictureWindow shown(picture, Qt::white);
    snip::SnipWindowController* c = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSelectorOver(shown, &c));
    const QRect at(shown.geometry().topLeft() + QPoint(40, 60), picture.size());
    dragOver(at.adjusted(-6, -6, 6, 6));
    ASSERT_EQ(SnipManager::shared().captureState(), CaptureState::selecting);
    clickTranslate(c);
    ASSERT_TRUE(waitUntil(
        [&] { return !c->translatImgV->isHidden() || c->tipLab()->stringValue() != QStringLiteral("翻译中。。。"); },
        ScreenTool::kJobBoundMs + 5000));
    EXPECT_FALSE(c->translatImgV->isHidden()) << "told instead: " << c->tipLab()->stringValue().toStdString();
    const auto sent = service.requestsTo("/translation_en_zh");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(QString::fromStdString(sent[0].json->value("text", "")), QStringLiteral("Where is the train station"));
}

// A region with no text in it: the user is told so, in the selection, for
// long enough to read it, and then the selector closes.
TEST_F(RegionToolsX11Test, ARegionWithoutTextEndsInAMessageLongEnoughToRead) {
    PictureWindow shown(QImage(), QColor(90, 110, 160));
    snip::SnipWindowController* c = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSelectorOver(shown, &c));
    const QRect region(shown.geometry().topLeft() + QPoint(100, 40), QSize(300, 120));
    dragOver(region);
    clickTranslate(c);
    ASSERT_TRUE(waitUntil([&] { return c->tipLab()->stringValue() == QStringLiteral("未识别到文字"); },
                          ScreenTool::kJobBoundMs + 5000));
    EXPECT_TRUE(recognizer->calls >= 1);
    EXPECT_TRUE(service.requestsTo("/translation_en_zh").isEmpty());
    // The message's white box sits in the middle of the blue-grey region.
    const QPoint middle = region.center();
    runEventLoopFor(1200);
    EXPECT_TRUE(SnipManager::shared().isWorking()) << "the selector closed before the message could be read";
    const QColor seen = screenPixel(middle);
    EXPECT_GT(seen.lightness(), 230) << "the message is not on screen: " << seen.name().toStdString();
    EXPECT_TRUE(waitUntil([] { return !SnipManager::shared().isWorking(); }, 6000)) << "the selector stayed open";
}

TEST_F(RegionToolsX11Test, DragAndTranslateDrawsRedLabelsOverTheLines) {
    // Chinese and English, so that the engine reads both lines of the window.
    ScreenTool::shared().setLeftModel({"Z", "中文", "zh-Hans", "zh"});
    service.setHandler("/translation_zh_zh", [](const RecordedRequest&) {
        return ScriptedReply::json({{"translated_text", "译文"}});
    });
    showWindow();
    SnipManager::shared().start();
    snip::SnipWindowController* c = selector();
    ASSERT_NE(c, nullptr);
    dragOverText();
    ASSERT_EQ(SnipManager::shared().captureState(), CaptureState::selecting);
    const ui::Rect w = windowRect();
    EXPECT_EQ(*c->captureWindowRect, snip::selectionFromDrag(ui::Point(w.origin.x + 10, w.origin.y + w.size.height - 10),
                                                             ui::Point(w.origin.x + w.size.width - 10, w.origin.y + 10)));
    clickTranslate(c);
    ASSERT_TRUE(waitUntil([&] { return !c->translatImgV->isHidden(); }, 20000));
    EXPECT_EQ(recognizer->calls, 1);
    const auto sent = service.requestsTo("/translation_zh_zh");
    ASSERT_EQ(sent.size(), 2) << "one request per line";

    // Red text on white where the lines were: the first line sits 30...80
    // pixels below the window's top.
    const QImage shown = grabPanel(c);
    const QRect window = this->window->geometry();
    bool red = false, white = false;
    for (int y = window.y() + 35; y < window.y() + 75; ++y)
        for (int x = window.x() + 40; x < window.x() + 400; ++x) {
            const QColor p = shown.pixelColor(x, y);
            red |= p.red() > 150 && p.green() < 90 && p.blue() < 90;
            white |= p.red() > 245 && p.green() > 245 && p.blue() > 245;
        }
    EXPECT_TRUE(red);
    EXPECT_TRUE(white);
}

TEST_F(RegionToolsX11Test, ServerModeUploadsTheRegionAndShowsTheReplyPicture) {
    ScreenTool::shared().modeType = 1;
    QImage reply(40, 30, QImage::Format_RGB32);
    reply.fill(Qt::magenta);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    reply.save(&buffer, "PNG");
    service.setReply("/api/Translation/BaiduTanslation",
                     ScriptedReply::success({{"error_code", 0}, {"data", {{"pasteImg", png.toBase64().toStdString()}}}}));
    showWindow();
    SnipManager::shared().start();
    snip::SnipWindowController* c = selector();
    dragOverText();
    clickTranslate(c);
    ASSERT_TRUE(waitUntil([&] { return !c->translatImgV->isHidden(); }, 10000));
    const auto sent = service.requestsTo("/api/Translation/BaiduTanslation");
    ASSERT_EQ(sent.size(), 1);
    QImage uploaded;
    ASSERT_TRUE(uploaded.loadFromData(sent[0].parts.last().data, "JPEG"));
    const ui::Rect region = *c->captureWindowRect;
    EXPECT_EQ(uploaded.size(), QSize(int(region.size.width * c->screenScale), int(region.size.height * c->screenScale)));
    // The upload shows the window's white background and black text.
    EXPECT_GT(uploaded.pixelColor(uploaded.width() / 2, 5).lightness(), 230);
    const QImage shown = grabPanel(c);
    const QPoint centre(int(region.origin.x + region.size.width / 2), int(height - region.origin.y - region.size.height / 2));
    const QColor p = shown.pixelColor(centre);
    EXPECT_TRUE(p.red() > 240 && p.green() < 20 && p.blue() > 240) << "the reply picture covers the region";
}

TEST_F(RegionToolsX11Test, RealTimeHotKeyTranslatesTogglesAndReusesAnUnchangedRegion) {
    showWindow();
    const QRect g = window->geometry();
    defaults().setValue(QStringLiteral("screen_x"), double(g.x() + 10));
    defaults().setValue(QStringLiteral("screen_y"), double(height - g.y() - g.height() + 10));
    defaults().setValue(QStringLiteral("screen_w"), double(g.width() - 20));
    defaults().setValue(QStringLiteral("screen_h"), double(g.height() - 20));
    defaults().setValue(QStringLiteral("screen_index"), 0);
    HotKey hotKey(Key::t, ui::ModifierFlag::command, [] { ScreenTanslateTool::shared().start(); });
    ASSERT_TRUE(hotKey.isActive());

    ScreenTanslateTool& tool = ScreenTanslateTool::shared();
    xdotool({"key", "--clearmodifiers", "super+t"});
    ASSERT_TRUE(waitUntil([&] { return tool.isWorking(); }, 3000));
    auto* c = tool.controllers().front();
    ASSERT_TRUE(waitUntil([&] { return !c->translatImgV->isHidden(); }, 20000));
    EXPECT_EQ(recognizer->calls, 1);
    const int requests = int(service.requestsTo("/translation_en_zh").size());
    EXPECT_GE(requests, 1);

    xdotool({"key", "--clearmodifiers", "super+t"});
    ASSERT_TRUE(waitUntil([&] { return !tool.isWorking(); }, 3000));

    xdotool({"key", "--clearmodifiers", "super+t"});
    ASSERT_TRUE(waitUntil([&] { return tool.isWorking(); }, 3000));
    c = tool.controllers().front();
    ASSERT_TRUE(waitUntil([&] { return !c->translatImgV->isHidden(); }, 20000));
    EXPECT_EQ(recognizer->calls, 1) << "the unchanged region is not recognised again";
    EXPECT_EQ(int(service.requestsTo("/translation_en_zh").size()), requests) << "nor sent again";

    // Off and on again with no event handled between, as when the second key
    // comes before the window under the overlay has drawn itself again: the
    // screen is read as that window, not as the overlay just closed.
    tool.start();
    ASSERT_FALSE(tool.isWorking());
    tool.start();
    ASSERT_TRUE(tool.isWorking());
    c = tool.controllers().front();
    ASSERT_TRUE(waitUntil([&] { return !c->translatImgV->isHidden(); }, 20000));
    EXPECT_EQ(recognizer->calls, 1) << "the unchanged region is not recognised again";
}

}  // namespace
