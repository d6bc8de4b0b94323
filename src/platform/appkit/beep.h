#pragma once

namespace ui {

// The system alert sound (NSBeep).
void beep();
// How many times beep() was called in this process (tests).
int beepCount();

}  // namespace ui
