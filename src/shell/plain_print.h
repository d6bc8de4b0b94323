#pragma once

#include "common/print_log.h"

// A plain diagnostic line on standard output: the items joined by one space,
// without printLog's time prefix.
void plainPrint(std::initializer_list<LogItem> items);

namespace ui {
class Event;
}
// The diagnostic line of a mouse press or release that a view swallows.
void printSwallowedEvent(const char* what, const ui::Event& event);
