#pragma once

#include <chrono>

namespace platform {

// The desktop's session bus carries the keychain (Secret Service) and Qt's
// accessibility bridge, and the calls made on it before the first window
// (its greeting, the accessibility bridge's first questions) wait for an
// answer for as long as the D-Bus library's own 25 s each: a bus that does
// not answer (one just started and still busy, or hung) held the start with
// no window for half a minute or more.
enum class SessionBus {
    answers,      // it greeted within the bound
    notAnswering, // it did not: this run goes on without it
    unknown,      // none named, or named in a form not checked here
};

// Before anything uses the session bus (before the application object): asks
// the bus named by DBUS_SESSION_BUS_ADDRESS (a Unix socket) to greet, waiting
// at most `bound`. When it does not answer, the process gives it up for this
// run: the variable then names a socket that refuses at once, so every later
// call (the keychain's, the accessibility bridge's) fails at once instead of
// waiting.
SessionBus leaveSessionBusThatDoesNotAnswer(std::chrono::milliseconds bound);

} // namespace platform
