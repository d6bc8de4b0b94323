#pragma once

#include "screen/snip_windows.h"

#include <memory>
#include <vector>

class HotKey;

// Real-time translation of the saved screen region: the screen hot key lays
// a clear overlay over every display, frames the saved region, translates it
// 0.25 s later and shows the result over it until the same hot key, Escape,
// "取消" or a click on the overlay ends it.
class ScreenTanslateTool : public snip::SnipHost {
public:
    static ScreenTanslateTool& shared();

    // Starts for a signed-in user, or stops when running.
    void start();
    void stop() override;

    bool isWorking() const { return isWorking_; }
    bool isRunning() const { return isWorking_; }
    CaptureState captureState() const override { return captureState_; }
    void setCaptureState(CaptureState state) override { captureState_ = state; }
    const std::vector<platform::OnScreenWindow>& windowInfoes() const override { return windowInfoes_; }
    quint64 generation() const override { return generation_; }
    void pointerMoved(ui::Point) override {}
    const std::vector<snip::SnipWindowController*>& controllers() const { return controllers_; }
    HotKey* escHotKey() const { return escHotKey_.get(); }

    // The stored region; the default one when a key is missing or is not a
    // finite number.
    static snip::SavedRegion savedRegion();

private:
    ScreenTanslateTool();
    ~ScreenTanslateTool() override;

    bool isWorking_ = false;
    std::vector<platform::OnScreenWindow> windowInfoes_;
    std::vector<snip::SnipWindowController*> controllers_;
    CaptureState captureState_ = CaptureState::idle;
    std::unique_ptr<HotKey> escHotKey_;
    quint64 generation_ = 0;
};
