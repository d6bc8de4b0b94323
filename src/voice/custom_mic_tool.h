#pragma once

// A placeholder of the microphone path that nothing uses: it has no state and
// does nothing.
class CustomMicTool {
public:
    CustomMicTool() = default;
    void start() {}
};
