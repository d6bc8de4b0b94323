#pragma once

#include "platform/appkit/geometry.h"
#include "platform/capture/screen_capture.h"

#include <QRect>

#include <optional>
#include <vector>

// Pure geometry of the region tools, on display frames handed in (global
// points, origin at the bottom-left corner of the primary display, y up).
namespace snip {

// The height that flips between the window list's coordinates (origin at the
// top-left corner of the desktop, y down) and ours: the primary display's,
// whose height our global y pivots on wherever that display sits and
// whichever display is at our origin.
double flipHeight(const ui::Rect& primaryFrame);
// (x, y, w, h) -> (x, H - h - y, w, h); the same both ways.
ui::Rect flip(const ui::Rect& rect, double height);

// The selection of a press and a drag: the press rounded down, the drag
// rounded up, both end pixels inside.
ui::Rect selectionFromDrag(ui::Point press, ui::Point drag);

// The rectangle to light up for the pointer: the frontmost ordinary window
// under it, else the smallest other window under it that is smaller than the
// display, else the display itself.
ui::Rect highlightRect(const std::vector<platform::OnScreenWindow>& windows, const ui::Rect& display,
                       ui::Point pointer, double flipHeight);

// The saved region as stored: whole points in its display's panel, and 1 when
// that display starts right of x = 0.
struct SavedRegion {
    double x = 0, y = 0, w = 0, h = 0;
    int index = 0;
    bool operator==(const SavedRegion&) const = default;
};
SavedRegion regionToSave(const ui::Rect& frameInPanel, double panelOriginX);
// The region shown when none is saved.
SavedRegion defaultRegion();
// Whether a display with this frame origin x is the one the index names.
bool displayHoldsRegion(int index, double displayOriginX);
// Where the saved region lies on a display, in global points: its point in
// the display's panel moved by the display's origin, also on the display at
// x 0 when that one is not at y 0. The zero rectangle on a display that does
// not hold it.
ui::Rect saveRect(const SavedRegion& region, const ui::Rect& displayFrame);

// Pixels of a rectangle of a view (points, bottom-left origin, `viewHeight`
// high) in a picture of that view at `scale` pixels per point (top-left
// origin); every edge rounded outwards to whole points first.
QRect cropPixels(const ui::Rect& rectInView, double viewHeight, double scale);

// The tool bar under a selection: right-aligned with it, its top on the
// selection's bottom, kept inside the bounds.
ui::Rect toolBarFrame(const ui::Rect& selection, const ui::Rect& bounds, double width, double height);

// Handles show only on a selection wider and taller than 5 points.
bool showsHandles(ui::Size size);

}  // namespace snip
