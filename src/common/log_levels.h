#pragma once

// Two levels over printLog()'s one line format. printLog() lines are the
// detailed trail (whole request and reply bodies, page events): they are
// printed only when the environment variable TOLKARO_DEBUG is "1".
// printInfo() (one line per request) and printWarning() (something went
// wrong) are printed always.

#include "common/print_log.h"

// Whether detailed lines are printed: TOLKARO_DEBUG=1, read at first use.
bool debugLogging();
// Overrides the environment for the rest of the process (tests).
void setDebugLogging(bool enabled);

// A line printed at every level (one per request, start-up facts).
void printInfo(std::initializer_list<LogItem> items);
// A line printed at every level, marked "warning:".
void printWarning(std::initializer_list<LogItem> items);
