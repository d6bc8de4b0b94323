#pragma once

#include "platform/capture/screen_capture.h"

#include <QHash>

#include <xcb/xcb_ewmh.h>

#include <memory>

class QWindow;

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
    bool keptByServer(QWindow* window);

    xcb_connection_t* connection_ = nullptr;
    xcb_ewmh_connection_t ewmh_{};
    bool ewmhReady_ = false;
    bool available_ = false;
    int screenNumber_ = 0;
    // Our windows to draw again before a picture (made at the first one).
    std::unique_ptr<UncoveredWindows> uncovered_;
    // Whether the server composes windows with an alpha channel itself (it
    // has the Composite extension and the screen has none), and whether it
    // keeps each window of ours asked about.
    static constexpr uint8_t kAlphaDepth = 32;
    static constexpr qsizetype kKeptAnswers = 64;
    bool composite_ = false;
    QHash<xcb_window_t, bool> kept_;
};

}  // namespace platform
