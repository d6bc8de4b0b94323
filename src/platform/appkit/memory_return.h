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
// day would keep paying for the largest thing they ever did.
//
// The C library's trim holds each arena's lock while it walks that arena's
// free blocks, so it runs only where nobody waits on it: at the user's rest,
// on a worker thread, and only where it is worth it, when the allocator holds
// at least kWorthGivingBack free and, since the last give-back, the program
// freed that much more or is resident by that much more (a rest after a
// little typing trims nothing). `giveBack` replaces that (tests). Call once, after the Qt
// application object is made; a zero `after` turns it off.
void giveMemoryBackWhenIdle(std::chrono::milliseconds after = std::chrono::seconds(10),
                            std::function<void()> giveBack = {});

inline constexpr long long kWorthGivingBack = 16LL << 20;

// Says that memory was freed while nobody touched the program (a
// recogniser's engines let go after a spell unused): given back now if the
// user is at rest, else at the next rest as always. Any thread.
void memoryFreedAtRest();

}  // namespace ui
