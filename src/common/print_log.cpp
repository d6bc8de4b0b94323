/*
 * Turns a braced list of values into one timestamped line on standard output. Each value becomes a
 * LogItem that already holds its text, and the print functions differ in the lead, separator and
 * terminator they hand to writeLine. Only printLog asks debugLogging first; printInfo and
 * printWarning write whatever the debug state is.
 */
#include "common/print_log.h"

#include "common/log_levels.h"

#include <QLocale>
#include <QtGlobal>
#include <atomic>
#include <QTime>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/json_helpers.h"

LogItem::LogItem(double value) : text_(QString::number(value, 'g', QLocale::FloatingPointShortest)) {}

// A JSON string is shown without its quotes; other values go through jsonString.
LogItem::LogItem(const nlohmann::json& value)
    : text_(value.is_string() ? QString::fromStdString(value.get<std::string>()) : jsonString(value)) {}

namespace {

std::atomic<int>& debugState() {
    // -1 until read: the environment decides unless a test has said otherwise.
    static std::atomic<int> state{-1};
    return state;
}

// An empty list still writes the timestamp, lead and terminator.
void writeLine(std::initializer_list<LogItem> items, const QString& lead, const QString& separator,
               const QString& terminator) {
    QString line = QLatin1Char('[') + QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")) +
                   QLatin1String("] ") + lead;
    bool first = true;
    for (const LogItem& item : items) {
        if (!first) {
            line += separator;
        }
        line += item.text();
        first = false;
    }
    line += terminator;
    // One write per line, so lines from different threads never interleave.
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

}  // namespace

bool debugLogging() {
    int state = debugState().load();
    if (state < 0) {
        // Only the exact value "1" turns logging on; an unset variable or "true" leaves it off.
        state = qEnvironmentVariable("TOLKARO_DEBUG") == QLatin1String("1") ? 1 : 0;
        int unset = -1;
        // The exchange succeeds only while the state is still -1, so a setDebugLogging() that
        // lands in between wins over the environment.
        if (!debugState().compare_exchange_strong(unset, state)) state = debugState().load();
    }
    return state == 1;
}

void setDebugLogging(bool enabled) { debugState().store(enabled ? 1 : 0); }

void printLog(std::initializer_list<LogItem> items, const QString& separator, const QString& terminator) {
    if (!debugLogging()) return;
    writeLine(items, QString(), separator, terminator);
}

void printInfo(std::initializer_list<LogItem> items) {
    writeLine(items, QString(), QStringLiteral(" "), QStringLiteral("\n"));
}

void printWarning(std::initializer_list<LogItem> items) {
    writeLine(items, QStringLiteral("warning: "), QStringLiteral(" "), QStringLiteral("\n"));
}
