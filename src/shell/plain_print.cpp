/*
 * Writes diagnostic lines to standard output while debug logging is on, and does nothing
 * otherwise.
 */
#include "common/log_levels.h"
#include "shell/plain_print.h"

#include <cstdio>

#include "platform/appkit/event.h"

void plainPrint(std::initializer_list<LogItem> items) {
    if (!debugLogging()) return;
    QString line;
    bool first = true;
    for (const LogItem& item : items) {
        if (!first) line += QLatin1Char(' ');
        line += item.text();
        first = false;
    }
    line += QLatin1Char('\n');
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Flushed for each line, so the text does not wait in the buffer when output goes to a pipe or
    // file.
    std::fflush(stdout);
}

void printSwallowedEvent(const char* what, const ui::Event& event) {
    const ui::Point p = event.locationInWindow();
    plainPrint({what, QStringLiteral("(%1, %2)").arg(p.x).arg(p.y)});
}
