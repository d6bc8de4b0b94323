#include "screen/snip_manager.h"

#include "store/defaults.h"
#include "api/preference_keys.h"
#include "api/user_base_model.h"
#include "common/print_log.h"
#include "platform/appkit/screen.h"
#include "screen/screen_tool.h"
#include "shell/hot_key.h"

#include <QScreen>

namespace {
constexpr std::uint32_t kEscapeKeyCode = 53;
}  // namespace

std::optional<DisplayPictures> pictureDisplays() {
    platform::ScreenCapture& capture = platform::ScreenCapture::shared();
    DisplayPictures result;
    std::vector<ui::Rect> frames;
    for (const ui::Screen& screen : ui::Screen::screens()) {
        const ui::Rect frame = screen.frame();
        const QRectF qtFrame = screen.qt() ? QRectF(screen.qt()->geometry()) : ui::Screen::toQtGlobal(frame);
        auto picture = capture.isAvailable() ? capture.displayImage(qtFrame) : std::nullopt;
        if (!picture || picture->isNull()) {
            printLog({"Screen translation cannot picture the display; it needs an X11 session"});
            return std::nullopt;
        }
        const double scale = picture->width() / std::max(1.0, frame.size.width);
        result.displays.push_back({frame, scale > 0 ? scale : 1, *picture});
        frames.push_back(frame);
    }
    if (result.displays.empty()) {
        printLog({"Screen translation finds no display"});
        return std::nullopt;
    }
    const auto primary = ui::Screen::main();
    result.flipHeight = snip::flipHeight(primary ? primary->frame() : frames.front());
    return result;
}

SnipManager& SnipManager::shared() {
    static SnipManager* instance = new SnipManager();
    return *instance;
}

SnipManager::SnipManager() {
    escHotKey_ = std::make_unique<HotKey>(kEscapeKeyCode, 0u, [] { SnipManager::shared().stop(); });
    escHotKey_->setPaused(true);  // Escape belongs to other programs while closed
}

SnipManager::~SnipManager() = default;

void SnipManager::start() {
    if (!Defaults::shared().get(DefaultsKeys::userInfo<UserBaseModel>())) return;
    if (isWorking_) return;
    // Windows and pictures are taken before any panel of this run exists.
    auto windows = platform::ScreenCapture::shared().onScreenWindows();
    const auto pictures = pictureDisplays();
    if (!pictures) return;
    isWorking_ = true;
    ++generation_;
    escHotKey_->setPaused(false);
    windowInfoes_ = std::move(windows);
    controllers_.clear();
    for (const auto& display : pictures->displays) {
        auto* controller = new snip::SnipWindowController(snip::Kind::selector, this, display.frame,
                                                          pictures->flipHeight, display.picture, display.scale);
        controller->setUp();
        captureState_ = CaptureState::hilight;
        controllers_.push_back(controller);
    }
    // Keys typed while the overlay shows must not edit the windows it hides.
    if (!controllers_.empty()) controllers_.front()->holdKeyboard();
    // The user takes a second or more to choose a region: time enough for
    // the recogniser to load what it reads with, unless it is loaded already.
    // Only once the selector is on screen, so that the load takes nothing
    // from the selector's own first frame. Closed before that frame, the
    // selector loads nothing; a recognition loads what it needs itself.
    if (!controllers_.empty())
        if (ui::Window* window = controllers_.front()->window())
            window->afterFirstFrame(window->widget(), [] { ScreenTool::shared().prepareRecognition(); });
}

void SnipManager::pointerMoved(ui::Point pointer) {
    if (captureState_ != CaptureState::hilight) return;
    for (auto* controller : controllers_) controller->updateHighlight(pointer);
}

void SnipManager::stop() {
    if (!isWorking_) return;
    escHotKey_->setPaused(true);
    isWorking_ = false;
    for (auto* controller : controllers_) {
        controller->shutDown();
        controller->deleteLater();  // may be inside one of its own handlers
    }
    captureState_ = CaptureState::idle;
    controllers_.clear();
}
