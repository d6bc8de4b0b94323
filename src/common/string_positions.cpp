#include "common/string_positions.h"

#include <QStringList>
#include <algorithm>

#include "common/string_conversions.h"

namespace {

std::optional<QString> slice(const QString& text, qsizetype from, qsizetype distance) {
    const QStringList characters = charactersArray(text);
    const qsizetype start = std::max<qsizetype>(from, 0);
    if (distance < 0 || start > characters.size() || distance > characters.size() - start) {
        return std::nullopt;
    }
    return characters.mid(start, distance).join(QString());
}

}  // namespace

std::optional<QString> subscriptSafe(const QString& text, qsizetype safe) {
    const QStringList characters = charactersArray(text);
    if (safe < 0 || safe >= characters.size()) {
        return std::nullopt;
    }
    return characters.at(safe);
}

QString subscriptOffset(const QString& text, qsizetype offset) {
    return subscriptSafe(text, offset).value_or(QString());
}

std::optional<QString> firstString(const QString& text) {
    return subscriptSafe(text, 0);
}

std::optional<QString> lastString(const QString& text) {
    const QStringList characters = charactersArray(text);
    if (characters.isEmpty()) {
        return std::nullopt;
    }
    return characters.back();
}

std::optional<QString> substringTo(const QString& text, qsizetype from, qsizetype to) {
    qsizetype distance = 0;
    if (__builtin_sub_overflow(to, from, &distance)) {
        return std::nullopt;
    }
    return slice(text, from, distance);
}

std::optional<QString> substringThrough(const QString& text, qsizetype from, qsizetype through) {
    qsizetype distance = 0;
    if (__builtin_sub_overflow(through, from, &distance) || __builtin_add_overflow(distance, 1, &distance)) {
        return std::nullopt;
    }
    return slice(text, from, distance);
}

std::optional<QString> slicing(const QString& text, qsizetype from, qsizetype length) {
    const qsizetype count = charactersArray(text).size();
    if (from < 0 || length < 0 || from >= count) {
        return std::nullopt;
    }
    if (length == 0) {
        return QString();
    }
    const qsizetype end = length > count - from ? count : from + length;
    return substringTo(text, from, end);
}

void sliceLength(QString& text, qsizetype from, qsizetype length) {
    if (const std::optional<QString> part = slicing(text, from, length)) {
        text = *part;
    }
}

void sliceTo(QString& text, qsizetype from, qsizetype to) {
    if (to < from) {
        return;
    }
    if (const std::optional<QString> part = substringTo(text, from, to)) {
        text = *part;
    }
}

void sliceAt(QString& text, qsizetype at) {
    const qsizetype count = charactersArray(text).size();
    if (at >= count) {
        return;
    }
    if (const std::optional<QString> part = substringTo(text, at, count)) {
        text = *part;
    }
}
