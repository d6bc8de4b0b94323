#include "screen/snip_geometry.h"

#include <algorithm>
#include <cmath>

namespace snip {

double flipHeight(const ui::Rect& primaryFrame) { return primaryFrame.size.height; }

ui::Rect flip(const ui::Rect& rect, double height) {
    return {rect.origin.x, height - rect.size.height - rect.origin.y, rect.size.width, rect.size.height};
}

ui::Rect selectionFromDrag(ui::Point press, ui::Point drag) {
    const double x0 = std::floor(press.x), y0 = std::floor(press.y);
    const double x1 = std::ceil(drag.x), y1 = std::ceil(drag.y);
    const double minX = std::min(x0, x1), minY = std::min(y0, y1);
    const double maxX = std::max(x0, x1) + 1, maxY = std::max(y0, y1) + 1;
    return {minX, minY, maxX - minX, maxY - minY};
}

namespace {
bool contains(const ui::Rect& r, ui::Point p) {
    return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
           p.y < r.origin.y + r.size.height;
}
}  // namespace

ui::Rect highlightRect(const std::vector<platform::OnScreenWindow>& windows, const ui::Rect& display,
                       ui::Point pointer, double height) {
    ui::Rect best = display;
    double bestArea = display.size.width * display.size.height;
    for (const auto& window : windows) {
        const QRectF& b = window.bounds;
        if (!(b.width() > 0 && b.height() > 0)) continue;
        const ui::Rect rect = flip({b.x(), b.y(), b.width(), b.height()}, height);
        if (!contains(rect, pointer)) continue;
        if (window.layer == 0) return rect;
        const double area = rect.size.width * rect.size.height;
        if (area < bestArea) {
            best = rect;
            bestArea = area;
        }
    }
    return best;
}

SavedRegion regionToSave(const ui::Rect& frameInPanel, double panelOriginX) {
    return {std::ceil(frameInPanel.origin.x), std::ceil(frameInPanel.origin.y), std::ceil(frameInPanel.size.width),
            std::ceil(frameInPanel.size.height), panelOriginX > 0 ? 1 : 0};
}

SavedRegion defaultRegion() { return {100, 100, 400, 500, 0}; }

bool displayHoldsRegion(int index, double displayOriginX) {
    return index == 1 ? displayOriginX != 0 : displayOriginX == 0;
}

ui::Rect saveRect(const SavedRegion& region, const ui::Rect& displayFrame) {
    if (!displayHoldsRegion(region.index, displayFrame.origin.x)) return {};
    return {region.x + displayFrame.origin.x, region.y + displayFrame.origin.y, region.w, region.h};
}

QRect cropPixels(const ui::Rect& r, double viewHeight, double scale) {
    const double left = std::floor(r.origin.x), bottom = std::floor(r.origin.y);
    const double right = std::ceil(r.origin.x + r.size.width), top = std::ceil(r.origin.y + r.size.height);
    const double topFromTop = viewHeight - top;
    return QRect(int(std::lround(left * scale)), int(std::lround(topFromTop * scale)),
                 int(std::lround((right - left) * scale)), int(std::lround((top - bottom) * scale)));
}

ui::Rect toolBarFrame(const ui::Rect& selection, const ui::Rect& bounds, double width, double height) {
    double x = selection.origin.x + selection.size.width - width;
    double y = selection.origin.y - height;
    x = std::clamp(x, bounds.origin.x, std::max(bounds.origin.x, bounds.origin.x + bounds.size.width - width));
    y = std::clamp(y, bounds.origin.y, std::max(bounds.origin.y, bounds.origin.y + bounds.size.height - height));
    return {x, y, width, height};
}

bool showsHandles(ui::Size size) { return size.width > 5 && size.height > 5; }

}  // namespace snip
