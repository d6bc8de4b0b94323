#include "screen/screen_tanslate_tool.h"

#include "store/defaults.h"
#include "api/preference_keys.h"
#include "api/user_base_model.h"
#include "screen/snip_manager.h"
#include "shell/hot_key.h"

#include <cmath>

ScreenTanslateTool& ScreenTanslateTool::shared() {
    static ScreenTanslateTool* instance = new ScreenTanslateTool();
    return *instance;
}

ScreenTanslateTool::ScreenTanslateTool() {
    escHotKey_ = std::make_unique<HotKey>(53u, 0u, [] { ScreenTanslateTool::shared().stop(); });
    escHotKey_->setPaused(true);
}

ScreenTanslateTool::~ScreenTanslateTool() = default;

snip::SavedRegion ScreenTanslateTool::savedRegion() {
    Defaults& defaults = Defaults::shared();
    const auto x = defaults.number(QStringLiteral("screen_x"));
    const auto y = defaults.number(QStringLiteral("screen_y"));
    const auto w = defaults.number(QStringLiteral("screen_w"));
    const auto h = defaults.number(QStringLiteral("screen_h"));
    const auto index = defaults.number(QStringLiteral("screen_index"));
    for (const auto& value : {x, y, w, h, index}) {
        if (!value || !std::isfinite(*value)) return snip::defaultRegion();
    }
    if (*w <= 0 || *h <= 0) return snip::defaultRegion();
    return {*x, *y, *w, *h, int(*index) == 1 ? 1 : 0};
}

void ScreenTanslateTool::start() {
    if (!Defaults::shared().get(DefaultsKeys::userInfo<UserBaseModel>())) return;
    if (isWorking_) {
        stop();
        return;
    }
    auto windows = platform::ScreenCapture::shared().onScreenWindows();
    const auto pictures = pictureDisplays();
    if (!pictures) return;
    isWorking_ = true;
    ++generation_;
    escHotKey_->setPaused(false);
    windowInfoes_ = std::move(windows);
    controllers_.clear();
    const snip::SavedRegion region = savedRegion();
    bool captured = false;
    for (const auto& display : pictures->displays) {
        auto* controller = new snip::SnipWindowController(snip::Kind::realtime, this, display.frame,
                                                          pictures->flipHeight, display.picture, display.scale);
        // Only the first display that holds the region is translated.
        const bool captures = !captured && snip::displayHoldsRegion(region.index, display.frame.origin.x);
        captured = captured || captures;
        controller->setUp(region, captures);
        captureState_ = CaptureState::selecting;
        controllers_.push_back(controller);
    }
    // Keys typed while the overlay shows must not edit the windows it hides.
    if (!controllers_.empty()) controllers_.front()->holdKeyboard();
}

void ScreenTanslateTool::stop() {
    if (!isWorking_) return;
    escHotKey_->setPaused(true);
    isWorking_ = false;
    for (auto* controller : controllers_) {
        controller->shutDown();
        controller->deleteLater();
    }
    captureState_ = CaptureState::idle;
    controllers_.clear();
}
