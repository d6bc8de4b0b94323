#pragma once

#include <QString>

// The current local date and time as "yyyy-MM-dd HH:mm:ss" (24-hour clock),
// the form every "time" field and column of the history holds.
QString currentDateTimeString();
