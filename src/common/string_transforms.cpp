#include "common/string_transforms.h"

#include <QCoreApplication>
#include <QHash>
#include <algorithm>
#include <memory>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include "common/string_conversions.h"

namespace {

bool isLineTerminator(QChar c) {
    const char16_t u = c.unicode();
    return u == '\n' || u == '\r' || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

QString withoutAll(const QString& text, std::initializer_list<QChar> removed) {
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (std::find(removed.begin(), removed.end(), c) == removed.end()) {
            result += c;
        }
    }
    return result;
}

// Upper-cases the first letter of every word and lower-cases the rest.
QString capitalized(const QString& text) {
    QString result;
    bool atWordStart = true;
    for (const QString& character : charactersArray(text)) {
        const bool blank = character.front().isSpace();
        result += blank ? character : (atWordStart ? character.toUpper() : character.toLower());
        atWordStart = blank;
    }
    return result;
}

}  // namespace

QString trimmed(const QString& text) {
    return text.trimmed();
}

void trim(QString& text) {
    text = trimmed(text);
}

QString withoutBlank(const QString& text) {
    return withoutAll(text, {QLatin1Char(' '), QLatin1Char('\n')});
}

QString reversedString(const QString& text) {
    const QStringList characters = charactersArray(text);
    QString result;
    result.reserve(text.size());
    for (auto it = characters.crbegin(); it != characters.crend(); ++it) {
        result += *it;
    }
    return result;
}

void reverse(QString& text) {
    text = reversedString(text);
}

QString camelCased(const QString& text) {
    const QString lower = text.toLower();
    const QStringList lowerCharacters = charactersArray(lower);
    if (lowerCharacters.isEmpty()) {
        return QString();
    }
    const QString first = lowerCharacters.front();
    QString rest = lower;
    if (lower.contains(QLatin1Char(' '))) {
        rest = withoutBlank(capitalized(lower));
    }
    return first + charactersArray(rest).mid(1).join(QString());
}

void firstCharacterUppercased(QString& text) {
    QStringList characters = charactersArray(text);
    if (characters.isEmpty()) {
        return;
    }
    characters.front() = characters.front().toUpper();
    text = characters.join(QString());
}

QString latinized(const QString& text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing) {
            folded += c;
        }
    }
    return folded.normalized(QString::NormalizationForm_C);
}

QString chineseToPinyin(const QString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> transliterator(icu::Transliterator::createInstance(
        "Any-Latin; NFD; [:Nonspacing Mark:] Remove; NFC", UTRANS_FORWARD, status));
    if (U_FAILURE(status) || !transliterator) {
        return text;
    }
    icu::UnicodeString converted(reinterpret_cast<const UChar*>(text.utf16()),
                                 static_cast<int32_t>(text.size()));
    transliterator->transliterate(converted);
    return QString(reinterpret_cast<const QChar*>(converted.getBuffer()), converted.length());
}

QStringList lines(const QString& text) {
    QStringList result;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        if (!isLineTerminator(text[i])) {
            ++i;
            continue;
        }
        result.append(text.mid(start, i - start));
        const bool crlf = text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n');
        i += crlf ? 2 : 1;
        start = i;
    }
    if (start < text.size()) {
        result.append(text.mid(start));
    }
    return result;
}

QStringList words(const QString& text) {
    QStringList result;
    QString current;
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isSpace(c) || QChar::isPunct(c)) {
            if (!current.isEmpty()) {
                result.append(current);
                current.clear();
            }
        } else {
            current += QString::fromUcs4(&c, 1);
        }
    }
    if (!current.isEmpty()) {
        result.append(current);
    }
    return result;
}

std::optional<QString> mostCommonCharacter(const QString& text) {
    QHash<QString, qsizetype> counts;
    std::optional<QString> best;
    qsizetype bestCount = 0;
    for (const QString& character : charactersArray(withoutBlank(text))) {
        const qsizetype seen = ++counts[character];
        if (seen > bestCount) {
            bestCount = seen;
            best = character;
        }
    }
    return best;
}

QString digits(const QString& text) {
    QString result;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            result += c;
        }
    }
    return result;
}

void removeSubString(QString& text, const QString& other) {
    if (other.isEmpty()) {
        return;
    }
    const qsizetype at = text.indexOf(other);
    if (at >= 0) {
        text.remove(at, other.size());
    }
}

QString removingPrefix(const QString& text, const QString& prefix) {
    if (!text.startsWith(prefix)) {
        return text;
    }
    return charactersArray(text).mid(charactersArray(prefix).size()).join(QString());
}

QString removingSuffix(const QString& text, const QString& suffix) {
    if (!text.endsWith(suffix)) {
        return text;
    }
    const QStringList characters = charactersArray(text);
    return characters.mid(0, characters.size() - charactersArray(suffix).size()).join(QString());
}

QString repeating(const QString& text, qsizetype count) {
    return count < 1 ? QString() : text.repeated(count);
}

QString repeated(const QString& text, qsizetype times) {
    return repeating(text, times);
}

void truncate(QString& text, qsizetype toLength, const std::optional<QString>& trailing) {
    const QStringList characters = charactersArray(text);
    if (toLength <= 0 || toLength >= characters.size()) {
        return;
    }
    text = characters.mid(0, toLength).join(QString()) + trailing.value_or(QString());
}

QString localized(const QString& text, const QString& tableName, const QString& comment) {
    const QByteArray context = tableName.toUtf8();
    const QByteArray key = text.toUtf8();
    const QByteArray disambiguation = comment.toUtf8();
    return QCoreApplication::translate(context.constData(), key.constData(),
                                       comment.isEmpty() ? nullptr : disambiguation.constData());
}
