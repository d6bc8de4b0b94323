#pragma once

#include <chrono>

namespace ui {

// The text caret stops blinking once the user has left the keyboard and mouse
// alone for `after`, and stays shown; the next key press, click or focus change
// sets it blinking again. GNOME does the same (its cursor-blink-timeout, 10 s
// by default). A blinking caret repaints its window twice a second, and a
// window that composes through OpenGL is presented whole each time: a window
// left open with the caret in a field would keep the CPU busy for nothing.
// Leaves a caret alone that the platform does not blink. Call once, after the
// Qt application object is made; a later call only changes `after`, and a
// zero `after` turns it off (the caret blinks as before).
void stopCaretBlinkWhenIdle(std::chrono::milliseconds after = std::chrono::seconds(10));

}  // namespace ui
