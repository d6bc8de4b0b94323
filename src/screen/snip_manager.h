#pragma once

#include "screen/snip_windows.h"

#include <memory>
#include <vector>

class HotKey;

// The region selector: while open, every display is covered by a panel that
// shows its frozen picture darkened, with the window under the pointer (or the
// dragged rectangle) undarkened; a release offers "翻译", "保存区域" and "取消".
// Escape closes it; the Escape grab is held only while it is open.
class SnipManager : public snip::SnipHost {
public:
    static SnipManager& shared();

    // Opens the selector on every display for a signed-in user; nothing while
    // it is open. A display that cannot be pictured leaves it closed. In the
    // on-device mode the recognition's language set loads meanwhile.
    void start();
    // Closes it; nothing when it is not open.
    void stop() override;

    bool isWorking() const { return isWorking_; }
    bool isSelecting() const { return isWorking_; }
    CaptureState captureState() const override { return captureState_; }
    void setCaptureState(CaptureState state) override { captureState_ = state; }
    const std::vector<platform::OnScreenWindow>& windowInfoes() const override { return windowInfoes_; }
    quint64 generation() const override { return generation_; }
    void pointerMoved(ui::Point pointer) override;
    const std::vector<snip::SnipWindowController*>& controllers() const { return controllers_; }
    HotKey* escHotKey() const { return escHotKey_.get(); }

private:
    SnipManager();
    ~SnipManager() override;

    bool isWorking_ = false;
    std::vector<platform::OnScreenWindow> windowInfoes_;
    std::vector<snip::SnipWindowController*> controllers_;
    CaptureState captureState_ = CaptureState::idle;
    std::unique_ptr<HotKey> escHotKey_;
    quint64 generation_ = 0;
};

// The pictures of every display for a run of a region tool, with their frames
// and the flip height; none (and one printed line) when a display cannot be
// pictured.
struct DisplayPictures {
    struct Display {
        ui::Rect frame;
        double scale = 1;
        QImage picture;
    };
    std::vector<Display> displays;
    double flipHeight = 0;
};
std::optional<DisplayPictures> pictureDisplays();
