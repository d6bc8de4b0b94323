#include "common/print_log.h"

#include <QLocale>
#include <QTime>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/json_helpers.h"

LogItem::LogItem(double value) : text_(QString::number(value, 'g', QLocale::FloatingPointShortest)) {}

LogItem::LogItem(const nlohmann::json& value)
    : text_(value.is_string() ? QString::fromStdString(value.get<std::string>()) : jsonString(value)) {}

void printLog(std::initializer_list<LogItem> items, const QString& separator,
              const QString& terminator) {
    QString line = QLatin1Char('[') + QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")) +
                   QLatin1String("] ");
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
