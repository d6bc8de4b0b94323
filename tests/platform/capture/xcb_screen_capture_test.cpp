#include "platform/capture/xcb_screen_capture.h"

#include "support/test_window_manager.h"
#include "support/wait_until.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// A window of this program that paints itself in one colour.
class ColourWindow : public QWidget {
public:
    // A translucent window has an alpha channel: a server with the Composite
    // extension keeps its picture.
    ColourWindow(QColor colour, QRect geometry, bool translucent = false) : colour_(colour) {
        setWindowFlag(Qt::FramelessWindowHint);
        setAttribute(Qt::WA_TranslucentBackground, translucent);
        setGeometry(geometry);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

private:
    QColor colour_;
};

// Counts the exposes a window handles; with sentInProgram, only those sent
// from within the program (not the server's).
class ExposeCounter : public QObject {
public:
    ExposeCounter(QWindow* window, int& count, bool sentInProgram = false)
        : count_(count), sentInProgram_(sentInProgram) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Expose && !(sentInProgram_ && event->spontaneous())) ++count_;
        return false;
    }

private:
    int& count_;
    bool sentInProgram_;
};

// Plain X windows made by the test on a connection of its own, so that what
// the capture reads is only what the window manager and the test set.
class RawWindows {
public:
    RawWindows() {
        connection = xcb_connect(nullptr, &screenNumber);
        xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection, &ewmh);
        xcb_ewmh_init_atoms_replies(&ewmh, cookies, nullptr);
        screen = ewmh.screens[screenNumber];
    }
    ~RawWindows() {
        for (xcb_window_t w : made) xcb_destroy_window(connection, w);
        xcb_flush(connection);
        xcb_ewmh_connection_wipe(&ewmh);
        xcb_disconnect(connection);
    }

    xcb_window_t make(int x, int y, int w, int h, uint32_t colour, const char* name, xcb_atom_t type) {
        const xcb_window_t window = xcb_generate_id(connection);
        const uint32_t values[] = {colour};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, x, y, w, h, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_ewmh_set_wm_name(&ewmh, window, std::strlen(name), name);
        xcb_ewmh_set_wm_pid(&ewmh, window, static_cast<uint32_t>(getpid()));
        xcb_ewmh_set_wm_window_type(&ewmh, window, 1, &type);
        xcb_map_window(connection, window);
        xcb_flush(connection);
        made.push_back(window);
        return window;
    }

    xcb_connection_t* connection = nullptr;
    xcb_ewmh_connection_t ewmh{};
    xcb_screen_t* screen = nullptr;
    int screenNumber = 0;
    std::vector<xcb_window_t> made;
};

class XcbScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
    }
    void TearDown() override { stopManager(); }

    bool startManager() { return manager.start().isEmpty(); }
    void stopManager() { manager.stop(); }
    bool hasManager() {
        xcb_window_t check = XCB_NONE;
        return xcb_ewmh_get_supporting_wm_check_reply(
                   &raw.ewmh, xcb_ewmh_get_supporting_wm_check(&raw.ewmh, raw.screen->root), &check, nullptr) &&
               check != XCB_NONE;
    }
    // Position of the client area and the frame extents the manager gave it.
    QRectF frameOf(xcb_window_t window) {
        xcb_get_geometry_reply_t* g =
            xcb_get_geometry_reply(raw.connection, xcb_get_geometry(raw.connection, window), nullptr);
        xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
            raw.connection, xcb_translate_coordinates(raw.connection, window, raw.screen->root, 0, 0), nullptr);
        xcb_ewmh_get_extents_reply_t e{};
        xcb_ewmh_get_frame_extents_reply(&raw.ewmh, xcb_ewmh_get_frame_extents(&raw.ewmh, window), &e, nullptr);
        QRectF r(t->dst_x - double(e.left), t->dst_y - double(e.top), g->width + double(e.left + e.right),
                 g->height + double(e.top + e.bottom));
        std::free(g);
        std::free(t);
        return r;
    }
    // The colour at a point of the primary display, in a picture taken now.
    static QColor colourOnScreen(platform::XcbScreenCapture& capture, QPoint at) {
        QScreen* screen = QGuiApplication::primaryScreen();
        const auto image = capture.displayImage(QRectF(screen->geometry()));
        return image ? image->pixelColor(at * screen->devicePixelRatio()) : QColor();
    }
    std::optional<platform::OnScreenWindow> find(platform::ScreenCapture& capture, xcb_window_t window) {
        for (const auto& w : capture.onScreenWindows())
            if (w.windowNumber == window) return w;
        return std::nullopt;
    }

    RawWindows raw;
    TestWindowManager manager;
};

TEST_F(XcbScreenCaptureTest, NoWindowManagerGivesNoList) {
    if (hasManager()) GTEST_SKIP() << "a window manager already runs on this display";
    platform::XcbScreenCapture capture;
    ASSERT_TRUE(capture.isAvailable());
    raw.make(10, 10, 100, 80, 0x00ff00, "unmanaged", raw.ewmh._NET_WM_WINDOW_TYPE_NORMAL);
    EXPECT_TRUE(capture.onScreenWindows().empty());
}

TEST_F(XcbScreenCaptureTest, ListsManagedWindowsFrontToBackWithFrameBoundsLayerAndPid) {
    if (!startManager()) GTEST_SKIP() << "openbox is missing or did not start";
    platform::XcbScreenCapture capture;
    const xcb_window_t first = raw.make(100, 120, 300, 200, 0xff0000, "first test window",
                                        raw.ewmh._NET_WM_WINDOW_TYPE_NORMAL);
    const xcb_window_t second = raw.make(500, 150, 200, 150, 0x0000ff, "second test window",
                                         raw.ewmh._NET_WM_WINDOW_TYPE_NORMAL);
    const xcb_window_t dock = raw.make(0, 0, 400, 30, 0x00ff00, "test dock", raw.ewmh._NET_WM_WINDOW_TYPE_DOCK);
    ASSERT_TRUE(waitUntil([&] { return find(capture, first) && find(capture, second) && find(capture, dock); }));
    ASSERT_TRUE(waitUntil([&] { return frameOf(second).width() > 200; }));  // decorated

    const auto list = capture.onScreenWindows();
    auto indexOf = [&](xcb_window_t w) {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].windowNumber == w) return int(i);
        return -1;
    };
    EXPECT_LT(indexOf(second), indexOf(first)) << "the later window is in front";

    const auto entry = find(capture, second);
    EXPECT_EQ(entry->name, QStringLiteral("second test window"));
    EXPECT_EQ(entry->pid, getpid());
    EXPECT_EQ(entry->layer, platform::WindowLayer::normal);
    EXPECT_EQ(entry->bounds, frameOf(second));
    EXPECT_NE(find(capture, dock)->layer, platform::WindowLayer::normal);
}

TEST_F(XcbScreenCaptureTest, DisplayImageShowsWhatAWindowPainted) {
    if (!startManager()) GTEST_SKIP() << "openbox is missing or did not start";
    platform::XcbScreenCapture capture;
    const xcb_window_t window =
        raw.make(200, 200, 160, 120, 0xff8000, "painted window", raw.ewmh._NET_WM_WINDOW_TYPE_NORMAL);
    ASSERT_TRUE(waitUntil([&] { return find(capture, window).has_value(); }));
    QScreen* screen = QGuiApplication::primaryScreen();
    std::optional<QImage> image;
    // The server paints the background once the manager maps the frame.
    ASSERT_TRUE(waitUntil([&] {
        image = capture.displayImage(QRectF(screen->geometry()));
        if (!image) return false;
        const QRectF frame = frameOf(window);
        const QRectF client = frame.adjusted(10, 30, -10, -10);
        return image->pixelColor(client.center().toPoint()) == QColor(0xff, 0x80, 0x00);
    }));
    EXPECT_EQ(image->size(), screen->geometry().size() * screen->devicePixelRatio());
    EXPECT_FALSE(capture.displayImage(QRectF(-5000, 0, 10, 10))) << "no such display";
}

// Without a compositor the X server keeps no picture of a covered window:
// once what covered it goes, the screen shows the old pixels until the
// window's owner draws it again. A window of this program uncovered a moment
// before the picture (an overlay of ours just closed) is pictured as it is
// drawn, not as the overlay it was under.
TEST_F(XcbScreenCaptureTest, AWindowOfOursUncoveredJustNowIsPicturedDrawn) {
    platform::XcbScreenCapture capture;
    ASSERT_TRUE(capture.isAvailable());
    const QPoint centre(400, 375);
    auto colourAtCentre = [&] { return colourOnScreen(capture, centre); };
    ColourWindow below(Qt::white, QRect(300, 300, 200, 150));
    ColourWindow over(Qt::red, QRect(300, 300, 200, 150));
    below.show();
    ASSERT_TRUE(waitUntil([&] { return colourAtCentre() == QColor(Qt::white); }));
    over.show();
    ASSERT_TRUE(waitUntil([&] { return colourAtCentre() == QColor(Qt::red); }));
    // No event is handled between the close and the picture, as when the
    // real-time translation is turned off and on again by its hot key.
    over.hide();
    EXPECT_EQ(colourAtCentre().name().toStdString(), "#ffffff") << "the closed overlay's pixels were pictured";
}

// Drawing a window again for a picture flushes it through the composition:
// only a window that a window of ours left after its last expose is drawn
// again, not every window of ours at every picture.
TEST_F(XcbScreenCaptureTest, OnlyAWindowOfOursUncoveredSinceItsLastExposeIsDrawnAgain) {
    platform::XcbScreenCapture capture;
    ASSERT_TRUE(capture.isAvailable());
    auto colourAt = [&](QPoint at) { return colourOnScreen(capture, at); };
    const QPoint centre(400, 375);
    ColourWindow below(Qt::white, QRect(300, 300, 200, 150));
    below.show();
    ASSERT_TRUE(waitUntil([&] { return colourAt(centre) == QColor(Qt::white); }));
    int exposes = 0;
    ExposeCounter counter(below.windowHandle(), exposes);
    // No event is handled between a window's close and the picture: only the
    // picture's own exposes are counted.
    struct Case {
        const char* what;
        QRect overlay;
        int exposes;
    };
    for (const Case& c : {Case{"nothing of ours moved or closed", {}, 0},
                          Case{"a window closed elsewhere", {700, 300, 100, 100}, 0},
                          Case{"a window closed over it", {300, 300, 200, 150}, 1},
                          Case{"a window closed over a corner of it", {450, 420, 100, 100}, 1}}) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<ColourWindow> overlay;
        if (!c.overlay.isEmpty()) {
            overlay = std::make_unique<ColourWindow>(Qt::red, c.overlay);
            overlay->show();
            ASSERT_TRUE(waitUntil([&] { return colourAt(c.overlay.center()) == QColor(Qt::red); }));
            overlay->hide();
        }
        const int before = exposes;
        EXPECT_EQ(colourAt(centre).name().toStdString(), "#ffffff");
        EXPECT_EQ(exposes - before, c.exposes);
    }
}

// A window whose picture the server keeps gets no expose when uncovered:
// drawing it again would only cost the picture its time, yet the picture
// must show it, not the window of ours closed over it a moment ago.
TEST_F(XcbScreenCaptureTest, AWindowWhosePictureTheServerKeepsIsPicturedButNotDrawnAgain) {
    platform::XcbScreenCapture capture;
    ASSERT_TRUE(capture.isAvailable());
    auto colourAt = [&](QPoint at) { return colourOnScreen(capture, at); };
    const QPoint centre(400, 375);
    ColourWindow below(Qt::white, QRect(300, 300, 200, 150), /*translucent=*/true);
    below.show();
    ASSERT_TRUE(waitUntil([&] { return below.windowHandle()->isExposed(); }));
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(
        raw.connection, xcb_get_geometry(raw.connection, static_cast<xcb_window_t>(below.winId())), nullptr);
    const int depth = geometry ? geometry->depth : 0;
    std::free(geometry);
    if (depth != 32) GTEST_SKIP() << "this X server gives no window an alpha channel";
    int exposes = 0;
    // The first picture knows nothing of what happened before it.
    ExposeCounter counter(below.windowHandle(), exposes, /*sentInProgram=*/true);
    ASSERT_TRUE(waitUntil([&] { return colourAt(centre) == QColor(Qt::white); }));
    EXPECT_EQ(exposes, 0) << "drawn again for the first pictures";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ColourWindow over(Qt::red, QRect(300, 300, 200, 150));
        over.show();
        ASSERT_TRUE(waitUntil([&] { return colourAt(centre) == QColor(Qt::red); }));
        const int before = exposes;
        // No event is handled between the close and the picture.
        over.hide();
        EXPECT_EQ(colourAt(centre).name().toStdString(), "#ffffff") << "the closed window's pixels were pictured";
        EXPECT_EQ(exposes - before, 0) << "drawn again for the picture";
    }
}

}  // namespace
