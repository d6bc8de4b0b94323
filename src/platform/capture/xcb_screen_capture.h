#pragma once

#include "platform/capture/screen_capture.h"

#include <QSet>

#include <xcb/xcb_ewmh.h>

#include <memory>

namespace platform {

class UncoveredWindows;

// Windows from the window manager's EWMH stacking list over a connection of
// its own; display pictures through Qt's screen grab. Outside an X11 session
// (another Qt platform, or no display) it is unavailable and says so once.
class XcbScreenCapture : public ScreenCapture {
public:
    XcbScreenCapture();
    ~XcbScreenCapture() override;

    bool isAvailable() const override { return available_; }
    std::vector<OnScreenWindow> onScreenWindows() override;
    std::optional<QImage> displayImage(const QRectF& displayFrame) override;

private:
    bool hasWindowManager();
    std::optional<OnScreenWindow> describe(xcb_window_t window, double scale);
    int layerOf(xcb_window_t window, bool* hidden);
    static xcb_connection_t* qtConnection();
    static void roundTrip(xcb_connection_t* connection);
    QSet<xcb_window_t> exposedSinceLastPicture();
    void watchOurWindows();

    xcb_connection_t* connection_ = nullptr;
    xcb_ewmh_connection_t ewmh_{};
    bool ewmhReady_ = false;
    bool available_ = false;
    int screenNumber_ = 0;
    // Our windows to draw again before a picture (made at the first one).
    std::unique_ptr<UncoveredWindows> uncovered_;
    // Our windows whose exposes this connection hears (visible at the last picture).
    QSet<xcb_window_t> watched_;
};

}  // namespace platform
