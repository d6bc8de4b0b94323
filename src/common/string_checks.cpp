#include "common/string_checks.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QStringView>

#include "common/string_conversions.h"

namespace {

bool found(const QString& text, const QString& pattern) {
    const QRegularExpression expression(pattern);
    return expression.isValid() && expression.match(text).hasMatch();
}

// The scheme as written at the start of the text ("HTTP" stays "HTTP").
QString writtenScheme(const QString& text) {
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    return scheme.match(text).captured(1);
}

template <typename Predicate>
bool anyCodePoint(const QString& text, Predicate predicate) {
    for (const char32_t codePoint : text.toUcs4()) {
        if (predicate(codePoint)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool isValidPhoneNumber(const QString& text) {
    return found(text, QStringLiteral("^((13[0-9])|(15[^4,\\D])|(17[0,0-9])|(18[0,0-9]))\\d{8}$"));
}

bool isValidEmail(const QString& text) {
    return found(
        text,
        QStringLiteral(
            "^(?:[\\p{L}0-9!#$%\\&'*+/=?\\^_`{|}~-]+(?:\\.[\\p{L}0-9!#$%\\&'*+/=?\\^_`{|}~-]+)*|\"(?:["
            "\\x01-\\x08\\x0b\\x0c\\x0e-\\x1f\\x21\\x23-\\x5b\\x5d-\\x7f]|\\\\[\\x01-\\x09\\x0b\\x0c\\x0e-"
            "\\x7f])*\")@(?:(?:[\\p{L}0-9](?:[a-z0-9-]*[\\p{L}0-9])?\\.)+[\\p{L}0-9](?:[\\p{L}0-9-]*[\\p{"
            "L}0-9])?|\\[(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?["
            "0-9][0-9]?|[\\p{L}0-9-]*[\\p{L}0-9]:(?:[\\x01-\\x08\\x0b\\x0c\\x0e-\\x1f\\x21-\\x5a\\x53-\\x7f]"
            "|\\\\[\\x01-\\x09\\x0b\\x0c\\x0e-\\x7f])+)\\])$"));
}

bool isValidIP(const QString& text) {
    return found(text, QStringLiteral("^(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}"
                                      "(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$"));
}

bool isValidPort(const QString& text) {
    const std::optional<qint64> port = toInt64(text);
    return port && *port >= 1 && *port <= 65535;
}

bool isValidUrl(const QString& text) {
    return toURL(text).has_value();
}

bool isValidSchemedUrl(const QString& text) {
    return isValidUrl(text) && !writtenScheme(text).isEmpty();
}

bool isValidHttpUrl(const QString& text) {
    return isValidUrl(text) && writtenScheme(text) == QLatin1String("http");
}

bool isValidHttpsUrl(const QString& text) {
    return isValidUrl(text) && writtenScheme(text) == QLatin1String("https");
}

bool isValidFileUrl(const QString& text) {
    return isValidUrl(text) && writtenScheme(text).compare(QLatin1String("file"), Qt::CaseInsensitive) == 0;
}

bool matches(const QString& text, const QString& pattern) {
    return found(text, pattern);
}

bool isNumeric(const QString& text) {
    const QString point = QRegularExpression::escape(QLocale().decimalPoint());
    const QRegularExpression number(QStringLiteral("^[+-]?(?:[0-9]+(?:%1[0-9]*)?|%1[0-9]+)(?:[eE][+-]?[0-9]+)?$")
                                        .arg(point));
    return number.match(text.trimmed()).hasMatch();
}

bool isDigits(const QString& text) {
    return !anyCodePoint(text, [](char32_t c) { return QChar::category(c) != QChar::Number_DecimalDigit; });
}

bool hasLetters(const QString& text) {
    return anyCodePoint(text, [](char32_t c) { return QChar::isLetter(c) || QChar::isMark(c); });
}

bool hasNumbers(const QString& text) {
    return anyCodePoint(text, [](char32_t c) { return QChar::category(c) == QChar::Number_DecimalDigit; });
}

bool hasLettersOnly(const QString& text) {
    return hasLetters(text) && !hasNumbers(text);
}

bool containEmoji(const QString& text) {
    return anyCodePoint(text, [](char32_t c) {
        return c == 0x00A9 || c == 0x00AE || c == 0x3030 || (c >= 0x1D000 && c <= 0x1F77F) ||
               (c >= 0x2100 && c <= 0x27BF) || (c >= 0xFE00 && c <= 0xFE0F) ||
               (c >= 0x1F900 && c <= 0x1F9FF);
    });
}

bool hasChinese(const QString& text) {
    // A character counts when, compared as text, it lies from "一" to "龥".
    const QString lowest = QStringLiteral("一");
    const QString highest = QStringLiteral("龥");
    for (const QString& character : charactersArray(text)) {
        if (QString::compare(character, lowest) >= 0 && QString::compare(character, highest) <= 0) {
            return true;
        }
    }
    return false;
}

bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

bool isNotBlank(const QString& text) {
    return !isBlank(text);
}

bool hasUniqueCharacters(const QString& text) {
    const QStringList characters = charactersArray(text);
    if (characters.isEmpty()) {
        return false;
    }
    QSet<QString> seen;
    for (const QString& character : characters) {
        if (seen.contains(character)) {
            return false;
        }
        seen.insert(character);
    }
    return true;
}

bool contains(const QString& text, const QString& other, bool caseSensitive) {
    return !other.isEmpty() && text.contains(other, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

bool beginWith(const QString& text, const QString& with, bool caseSensitive) {
    // Every text, a null one included, begins with the empty text.
    if (with.isEmpty()) {
        return true;
    }
    return caseSensitive ? text.startsWith(with) : text.toLower().startsWith(with.toLower());
}

bool endWith(const QString& text, const QString& with, bool caseSensitive) {
    if (with.isEmpty()) {
        return true;
    }
    return caseSensitive ? text.endsWith(with) : text.toLower().endsWith(with.toLower());
}

qsizetype count(const QString& text, const QString& of, bool caseSensitive) {
    if (of.isEmpty()) {
        return 0;
    }
    const QString haystack = caseSensitive ? text : text.toLower();
    const QString needle = caseSensitive ? of : of.toLower();
    return haystack.split(needle).size() - 1;
}
