#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace platform {

// One on-screen window. `name` and `pid` identify another program's window:
// callers use them to choose a window and never print, store or send them.
struct OnScreenWindow {
    quint32 windowNumber = 0;
    // Outer bounds, frame included, in points; origin at the top-left corner
    // of the primary display, y down.
    QRectF bounds;
    // 0 for ordinary windows (normal or dialog, kept neither above nor below
    // the others); docks, panels and windows kept above or below have others.
    int layer = 0;
    QString name;
    qint64 pid = 0;

    bool operator==(const OnScreenWindow&) const = default;
};

// Layers of windows that are not ordinary.
namespace WindowLayer {
constexpr int normal = 0;
constexpr int floating = 3;  // kept above, utility windows, tool bars
constexpr int dock = 20;     // docks and panels
constexpr int below = -20;   // kept below, desktop
}  // namespace WindowLayer

// Lists the windows of the display and pictures whole displays. Main thread only.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    // Whether windows and displays can be read at all (an X11 session).
    virtual bool isAvailable() const = 0;
    // Visible windows front to back; empty without a window manager.
    virtual std::vector<OnScreenWindow> onScreenWindows() = 0;
    // The current picture of the display whose frame (points, top-left origin
    // of the primary display) is `displayFrame`, at the display's device-pixel
    // ratio (the image carries that ratio). None when it cannot be pictured.
    virtual std::optional<QImage> displayImage(const QRectF& displayFrame) = 0;

    // The process's capture: X11 on an X11 session, created on first use.
    static ScreenCapture& shared();
    // Replaces it (tests).
    static void setShared(std::unique_ptr<ScreenCapture> capture);
};

}  // namespace platform
