#pragma once

#include <functional>

// Runs the Qt event loop until `done` returns true or `timeoutMs` passes;
// returns the last answer of `done`. Unlike QTest::qWaitFor it never sleeps,
// so servers on the test's own thread keep full speed.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Runs the event loop for `ms` milliseconds.
void runEventLoopFor(int ms);
