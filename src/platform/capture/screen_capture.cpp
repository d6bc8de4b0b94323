#include "platform/capture/screen_capture.h"

#include "platform/capture/xcb_screen_capture.h"

namespace platform {

namespace {
std::unique_ptr<ScreenCapture>& sharedSlot() {
    static std::unique_ptr<ScreenCapture> slot;
    return slot;
}
}  // namespace

ScreenCapture& ScreenCapture::shared() {
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_unique<XcbScreenCapture>();
    return *slot;
}

void ScreenCapture::setShared(std::unique_ptr<ScreenCapture> capture) { sharedSlot() = std::move(capture); }

}  // namespace platform
