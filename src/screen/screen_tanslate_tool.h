#pragma once

// Starts real-time translation of the saved screen region for a signed-in
// user, or stops it when it is running.
class ScreenTanslateTool {
public:
    static ScreenTanslateTool& shared();

    // Nothing without a stored profile.
    void start();
    bool isRunning() const { return running_; }

private:
    ScreenTanslateTool() = default;
    bool running_ = false;
};
