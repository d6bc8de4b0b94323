#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// A text for a single-quoted script string: backslash, apostrophe and double
// quote get a backslash, a line feed becomes \n, a carriage return is
// dropped, U+2028 and U+2029 become \u2028 and \u2029. Nothing else changes.
QString escapeForJS(const QString& text);

// An optional "+" or "-" and decimal digits only, within the 64-bit range;
// none for anything else (an empty text, spaces, other characters).
std::optional<qint64> parseDecimalInteger(const QString& text);
