#pragma once

// Checks whether the program may record audio; when not, tells the user in
// the HUD and asks the system for access. Main thread.
class MicroManagement {
public:
    static void checkMicrophoneAuthorization();
};
