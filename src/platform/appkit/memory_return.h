#pragma once

#include <chrono>
#include <functional>

namespace ui {

// Gives the memory the program has freed back to the system once the user
// has left the keyboard and mouse alone for `after` (as the caret's rest
// counts it), once per rest. A picture, a document or a recognition frees
// what it took when its page closes, but the C library keeps freed memory in
// the arena of each thread that used it (dozens of arenas in this program),
// where no other work may reuse it: a user who keeps the program open all
// day would keep paying for the largest thing they ever did. Giving it back
// costs a few milliseconds of a worker thread and, at the next work, the
// pages faulted in afresh. `giveBack` replaces the C library's trim (tests).
// Call once, after the Qt application object is made; a zero `after` turns
// it off.
void giveMemoryBackWhenIdle(std::chrono::milliseconds after = std::chrono::seconds(10),
                            std::function<void()> giveBack = {});

}  // namespace ui
