#include "support/web_engine_test_setup.h"

namespace {

// The home window builds the AI chat page, which starts Chromium: the engine
// is prepared as the program prepares it, before the test main makes the
// QApplication (as root the page's sandbox must be off before that).
const bool prepared = [] {
    prepareWebEngineForTests();
    return true;
}();

}  // namespace
