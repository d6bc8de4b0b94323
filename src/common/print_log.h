#pragma once

// The program's one diagnostic path: a line on standard output that starts
// with the local time in square brackets, "[HH:mm:ss.SSS] ", followed by the
// items joined by the separator. No log file, no levels.
//
// Secrets never belong in a printed line: pass parameters, headers and
// replies through maskSecrets() (common/secret_mask.h) before printing them.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <initializer_list>
#include <nlohmann/json_fwd.hpp>

// One printed item, rendered to its plain text when it is made: texts
// unchanged, numbers in decimal, booleans as true/false, JSON compact.
class LogItem {
public:
    LogItem(const QString& text) : text_(text) {}
    LogItem(const char* text) : text_(QString::fromUtf8(text)) {}
    LogItem(const QByteArray& bytes) : text_(QString::fromUtf8(bytes)) {}
    LogItem(const QUrl& url) : text_(url.toString()) {}
    LogItem(bool value) : text_(value ? QStringLiteral("true") : QStringLiteral("false")) {}
    LogItem(int value) : text_(QString::number(value)) {}
    LogItem(unsigned value) : text_(QString::number(value)) {}
    LogItem(long value) : text_(QString::number(value)) {}
    LogItem(unsigned long value) : text_(QString::number(value)) {}
    LogItem(long long value) : text_(QString::number(value)) {}
    LogItem(unsigned long long value) : text_(QString::number(value)) {}
    LogItem(double value);
    LogItem(const nlohmann::json& value);

    const QString& text() const { return text_; }

private:
    QString text_;
};

void printLog(std::initializer_list<LogItem> items = {},
              const QString& separator = QStringLiteral(" "),
              const QString& terminator = QStringLiteral("\n"));
