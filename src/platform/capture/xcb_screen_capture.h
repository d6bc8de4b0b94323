#pragma once

#include "platform/capture/screen_capture.h"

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

    xcb_connection_t* connection_ = nullptr;
    xcb_ewmh_connection_t ewmh_{};
    bool ewmhReady_ = false;
    bool available_ = false;
    int screenNumber_ = 0;
    // Our windows to draw again before a picture (made at the first one).
    std::unique_ptr<UncoveredWindows> uncovered_;
};

}  // namespace platform
