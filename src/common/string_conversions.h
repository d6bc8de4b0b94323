#pragma once

// Conversions of text into numbers, booleans, dates, bytes, URLs and
// characters. "Nothing" is an empty optional.

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <QUrl>
#include <optional>

// Integers: an optional "+" or "-" and one or more ASCII digits, nothing else;
// nothing on overflow. toUInt() accepts "-0" (and "-00"…) as 0.
std::optional<qint64> toInt64(const QString& text);
std::optional<qint8> toInt8(const QString& text);
std::optional<qint32> toInt32(const QString& text);
std::optional<quint64> toUInt(const QString& text);

// The whole text must be a number that strtof reads completely in the C
// locale, without blanks around it; the locale is not consulted.
std::optional<float> toFloat(const QString& text, const QLocale& locale = QLocale());
// A number written in the given locale (fractions allowed, no grouping).
std::optional<double> toDouble(const QString& text, const QLocale& locale = QLocale());
std::optional<double> toCGFloat(const QString& text, const QLocale& locale = QLocale());

// " TRUE " and "1" give true, "false" and "0" give false, other text nothing.
std::optional<bool> toBool(const QString& text);

// A date in the current time zone read from the trimmed text with a Unicode
// date pattern ("yyyy-MM-dd HH:mm:ss"); the whole text must match.
std::optional<QDateTime> toDate(const QString& text, const QString& format);
std::optional<QDateTime> toDateWithTime(const QString& text);

// The UTF-8 bytes of the text; the encoding is not consulted.
QByteArray toData(const QString& text, QStringConverter::Encoding encoding = QStringConverter::Utf8);
// The text as the platform string object.
QString nsString(const QString& text);
// A URL parsed strictly from the text; nothing for empty or malformed text.
std::optional<QUrl> toURL(const QString& text);
QUrl toFileURL(const QString& text);

// The user-perceived characters (grapheme clusters) of the text, in order.
QStringList charactersArray(const QString& text);
