/*
 * Writes one line to standard output as UTF-8, flushing at once so nothing stays buffered.
 */
#include "voice/socket_log.h"

#include <cstdio>

void socketPrint(const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
