#pragma once

namespace ui {

// Turns SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C in a terminal, a closed
// terminal) into an orderly quit of the event loop, as a menu Quit would be:
// aboutToQuit handlers and destructors run and put back what the program
// changed. The handler only writes a byte into a pipe; the main thread reads
// it and quits. A second signal while quitting ends the program at once.
// Call once, after the application object exists.
void quitOnTerminationSignals();

}  // namespace ui
