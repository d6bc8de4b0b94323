#pragma once

// Identifiers, random text and class lookup by name.

#include <QString>

struct QMetaObject;

// A new random UUID as 32 lower-case hexadecimal digits without dashes.
QString uuidString();
// length characters, each drawn uniformly and independently from the
// characters of base; empty when length is below 1 or base is empty.
QString random(qsizetype length, const QString& base);
QString randomNum(qsizetype length);
// The registered QObject class of that name, or null.
const QMetaObject* toClass(const QString& name);
