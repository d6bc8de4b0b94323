#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QSize>

#include "platform/appkit/geometry.h"

class QObject;
class QScreen;

namespace ui {

// A display. Frames are in the global coordinates of windows: origin at the
// lower-left corner of the primary screen, y up.
class Screen {
public:
    static std::optional<Screen> main();
    static std::vector<Screen> screens();
    // Height of the primary screen, the pivot between Qt's and our global y.
    static double primaryHeight();
    // Global rectangles between Qt (top-left origin, y down) and ours.
    static Rect fromQtGlobal(const QRectF& rect);
    static QRectF toQtGlobal(const Rect& rect);
    // Calls `changed` on the main thread, soon after a screen is attached or
    // detached or one changes its size or scale, for as long as `owner`
    // lives. Without a GUI application there are no screens to follow.
    static void observeChanges(QObject* owner, const std::function<void()>& changed);

    Rect frame() const;
    Rect visibleFrame() const;
    double backingScaleFactor() const;
    // The size of a whole picture of the screen: its frame at its scale, in
    // device pixels (a part pixel counts whole).
    QSize pixelSize() const;
    QScreen* qt() const { return screen_; }

private:
    explicit Screen(QScreen* screen) : screen_(screen) {}
    QScreen* screen_;
};

}  // namespace ui
