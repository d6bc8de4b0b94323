#pragma once

#include <functional>

namespace ui {

class Window;

// A window movable by its background moves only once the pointer has been
// dragged past the drag distance with the button held; a click moves
// nothing. By default the window manager then moves the window; a handler
// set here runs instead (tests count the moves with it). An empty handler
// restores the default.
void setBackgroundMoveHandler(Window& window, std::function<void()> handler);

}  // namespace ui
