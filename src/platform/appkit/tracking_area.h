#pragma once

#include <QPointer>
#include <QVariantMap>
#include <cstdint>

#include "platform/appkit/geometry.h"

namespace ui {

class View;

// A region of a view that reports the pointer entering, leaving and moving in it
// to its owner view.
class TrackingArea {
public:
    enum Option : std::uint32_t {
        mouseEnteredAndExited = 0x01,
        mouseMoved = 0x02,
        cursorUpdate = 0x04,
        activeWhenFirstResponder = 0x10,
        activeInKeyWindow = 0x20,
        activeInActiveApp = 0x40,
        activeAlways = 0x80,
        assumeInside = 0x100,
        inVisibleRect = 0x200,
        enabledDuringMouseDrag = 0x400,
    };

    TrackingArea(const Rect& rect, std::uint32_t options, View* owner, QVariantMap userInfo = {});

    Rect rect() const { return rect_; }
    std::uint32_t options() const { return options_; }
    View* owner() const { return owner_; }
    const QVariantMap& userInfo() const { return userInfo_; }

    // Whether the pointer was inside at the last check (kept by the view).
    bool isInside() const { return inside_; }
    void setInside(bool inside) { inside_ = inside; }

private:
    Rect rect_;
    std::uint32_t options_;
    QPointer<View> owner_;
    QVariantMap userInfo_;
    bool inside_ = false;
};

}  // namespace ui
