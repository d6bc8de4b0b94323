/*
 * Stores a tracked region's settings and starts it as already entered when assumeInside is set.
 */
#include "platform/appkit/tracking_area.h"

#include "platform/appkit/view.h"

namespace ui {

TrackingArea::TrackingArea(const Rect& rect, std::uint32_t options, View* owner, QVariantMap userInfo)
    : rect_(rect), options_(options), owner_(owner), userInfo_(std::move(userInfo)),
      inside_((options & assumeInside) != 0) {}

}  // namespace ui
