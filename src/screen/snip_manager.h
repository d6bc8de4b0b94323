#pragma once

// Opens the region selector on every screen for a signed-in user.
class SnipManager {
public:
    static SnipManager& shared();

    // Nothing without a stored profile or while a selection is open.
    void start();
    bool isSelecting() const { return selecting_; }
    // Ends the open selection.
    void finish() { selecting_ = false; }

private:
    SnipManager() = default;
    bool selecting_ = false;
};
