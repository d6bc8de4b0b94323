#pragma once

// The screen as the X server shows it, read from connections of the
// reader's own: what is seen does not depend on the watched program's event
// loop running, as the user's eyes do not. For tests and benchmarks that
// judge what reached the screen.

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

// One pixel of the root window; invalid where the server gave none.
inline QColor rootPixel(xcb_connection_t* connection, xcb_window_t root, QPoint at) {
    QColor colour;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(at.x()), int16_t(at.y()), 1, 1, ~0u),
        nullptr);
    if (reply && xcb_get_image_data_length(reply) >= 3) {
        const uint8_t* bgr = xcb_get_image_data(reply);
        colour = QColor(bgr[2], bgr[1], bgr[0]);
    }
    std::free(reply);
    return colour;
}

// One pixel of the screen as the X server shows it now, read from a
// connection of its own.
inline QColor screenPixel(QPoint at) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    QColor colour;
    if (!xcb_connection_has_error(connection))
        colour = rootPixel(connection, xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root, at);
    xcb_disconnect(connection);
    return colour;
}

// One pixel of a picture of the whole root window, taken as a screenshot
// program takes it (one request for every pixel of the screen); invalid
// where the server gave none.
inline QColor pixelOfRootPicture(xcb_connection_t* connection, xcb_window_t root, QSize screen, QPoint at) {
    QColor colour;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, uint16_t(screen.width()),
                      uint16_t(screen.height()), ~0u),
        nullptr);
    if (reply && screen.height() > 0 && at.x() >= 0 && at.y() >= 0 && at.x() < screen.width() &&
        at.y() < screen.height()) {
        const int stride = xcb_get_image_data_length(reply) / screen.height();
        const int offset = at.y() * stride + at.x() * 4;
        if (stride >= screen.width() * 4 && offset + 3 <= xcb_get_image_data_length(reply)) {
            const uint8_t* bgr = xcb_get_image_data(reply) + offset;
            colour = QColor(bgr[2], bgr[1], bgr[0]);
        }
    }
    std::free(reply);
    return colour;
}

// How light the screen is at `at` now, as the X server shows it; 0 where it
// cannot be read.
inline int screenLightness(QPoint at) {
    const QColor seen = screenPixel(at);
    return seen.isValid() ? seen.lightness() : 0;
}

// A light pixel (lightness over 200) of the screen 200 to 400 px below
// `above`, between x 300 and 1600; a null point where there is none. Below a
// page opened from the home window, a pixel of the home window.
inline QPoint lightPixelBelow(const QRect& above) {
    for (int y = above.bottom() + 400; y > above.bottom() + 200; y -= 9)
        for (int x = 300; x < 1600; x += 9)
            if (screenLightness(QPoint(x, y)) > 200) return QPoint(x, y);
    return {};
}

// How a watch looks at the screen: one pixel at a time on one connection, or
// a picture of the whole screen each time on a connection made for it, as a
// screenshot program run again and again does.
enum class ScreenLook { onePixel, wholeScreen };

// Watches one pixel of the screen as the X server shows it, every
// `everyMs` (20 by default), from a connection and a thread of its own: what
// it sees does not depend on this program's event loop running, as the
// user's eyes do not. It asks the server about no window but the root.
class ScreenPixelWatch {
public:
    ScreenPixelWatch(QPoint at, std::function<bool(QColor)> matches, int everyMs = 20,
                     ScreenLook look = ScreenLook::onePixel)
        : at_(at), matches_(std::move(matches)), everyMs_(everyMs), look_(look) {}
    ~ScreenPixelWatch() { stop(); }
    // Starts counting from now (not from when its thread first runs, which on
    // a busy machine can be a good part of a second later).
    void start() {
        stop();
        seenAfterMs_ = -1;
        started_ = std::chrono::steady_clock::now();
        running_ = true;
        thread_ = std::thread([this] { watch(); });
    }
    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }
    // Milliseconds from start() to the first match; -1 while none.
    qint64 seenAfterMs() const { return seenAfterMs_; }

private:
    void watch() {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const QSize size(screen->width_in_pixels, screen->height_in_pixels);
        while (running_ && seenAfterMs_ < 0) {
            QColor seen;
            if (look_ == ScreenLook::wholeScreen) {
                // A screenshot program run again: a connection of its own each time.
                xcb_connection_t* once = xcb_connect(nullptr, nullptr);
                if (!xcb_connection_has_error(once)) seen = pixelOfRootPicture(once, screen->root, size, at_);
                xcb_disconnect(once);
            } else {
                seen = rootPixel(connection, screen->root, at_);
            }
            if (seen.isValid() && matches_(seen))
                seenAfterMs_ =
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_)
                        .count();
            std::this_thread::sleep_for(std::chrono::milliseconds(everyMs_));
        }
        xcb_disconnect(connection);
    }

    QPoint at_;
    std::function<bool(QColor)> matches_;
    int everyMs_;
    ScreenLook look_;
    std::chrono::steady_clock::time_point started_;
    std::atomic<bool> running_{false};
    std::atomic<qint64> seenAfterMs_{-1};
    std::thread thread_;
};
