#pragma once

#include <optional>
#include <vector>

#include "platform/appkit/geometry.h"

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

    Rect frame() const;
    Rect visibleFrame() const;
    double backingScaleFactor() const;
    QScreen* qt() const { return screen_; }

private:
    explicit Screen(QScreen* screen) : screen_(screen) {}
    QScreen* screen_;
};

}  // namespace ui
