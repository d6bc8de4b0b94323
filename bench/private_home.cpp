// Linked into every benchmark program (tolkaro_bench): the whole program, and
// what it starts, runs in a private home made before main, so that no
// benchmark reads or writes the user's preferences, history or documents.
#include "support/temporary_home.h"

namespace {
const TemporaryHome home;
} // namespace
