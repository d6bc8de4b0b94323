#pragma once

namespace ui {

// The one road out of the program, shared by the menu's Quit, the signals
// below and any other caller: every running event loop ends (nested ones
// too, so a modal dialog or a wait on the keychain cannot hold the quit
// back), aboutToQuit handlers and destructors run and put back what the
// program changed. No window is asked whether it may close, so no open
// window can keep the program alive. Called before the main event loop
// runs, the loop ends as soon as it starts. A second call does nothing.
// Main thread only.
void quitApplication();
// True once quitApplication() has been called or a termination signal has
// come (the main thread may not have taken it yet).
bool isQuitting();

// Turns SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C in a terminal, a closed
// terminal) into quitApplication(). The handler only writes a byte into a
// pipe; a watcher thread hands the quit to the main thread, so the signal is
// taken even while the main thread waits inside a nested event loop. From
// the first quit request on, the watcher also holds a deadline: when the
// orderly quit has not ended the process by then (the main thread is stuck),
// it says so on standard error and ends the process; the next start gives
// the audio devices back from the route state file. A second signal while
// quitting ends the program at once. Call once, after the application object
// exists.
void quitOnTerminationSignals();

// How long an orderly quit may take before the watcher ends the process.
// Under AddressSanitizer the quit runs several times slower (taking the
// windows and the web engine down alone takes seconds), and the leak check
// runs only once the quit has run to its end: cut short at the plain bound,
// the program's teardown would go unchecked and the leak check never run.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kQuitDeadlineMs = 20000;
#else
inline constexpr int kQuitDeadlineMs = 2500;
#endif

}  // namespace ui
