#pragma once

#include "platform/capture/screen_capture.h"

#include <QList>

namespace platform {

// A capture that answers what the test set: a window list and one picture
// per display frame. It counts the calls.
class TestScreenCapture : public ScreenCapture {
public:
    bool isAvailable() const override { return available; }
    std::vector<OnScreenWindow> onScreenWindows() override {
        ++windowListCalls;
        return windows;
    }
    std::optional<QImage> displayImage(const QRectF& displayFrame) override {
        ++displayImageCalls;
        for (const auto& [frame, image] : displays)
            if (frame == displayFrame) return image;
        return std::nullopt;
    }

    bool available = true;
    std::vector<OnScreenWindow> windows;
    QList<std::pair<QRectF, QImage>> displays;
    int windowListCalls = 0;
    int displayImageCalls = 0;
};

}  // namespace platform
