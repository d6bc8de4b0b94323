#include "common/string_conversions.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace {

bool isIntegerText(const QString& text) {
    // \z, not $: "$" would also accept a trailing line feed.
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+\\z"));
    return integer.match(text).hasMatch();
}

template <typename Integer>
std::optional<Integer> narrowed(const QString& text) {
    const std::optional<qint64> value = toInt64(text);
    if (!value || *value < std::numeric_limits<Integer>::min() || *value > std::numeric_limits<Integer>::max()) {
        return std::nullopt;
    }
    return static_cast<Integer>(*value);
}

icu::UnicodeString toIcu(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

}  // namespace

std::optional<qint64> toInt64(const QString& text) {
    if (!isIntegerText(text)) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<qint8> toInt8(const QString& text) {
    return narrowed<qint8>(text);
}

std::optional<qint32> toInt32(const QString& text) {
    return narrowed<qint32>(text);
}

std::optional<quint64> toUInt(const QString& text) {
    if (!isIntegerText(text)) {
        return std::nullopt;
    }
    if (text.startsWith(QLatin1Char('-'))) {
        static const QRegularExpression negativeZero(QStringLiteral("^-0+$"));
        return negativeZero.match(text).hasMatch() ? std::optional<quint64>(0) : std::nullopt;
    }
    const QString digits = text.startsWith(QLatin1Char('+')) ? text.mid(1) : text;
    bool ok = false;
    const quint64 value = digits.toULongLong(&ok, 10);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

std::optional<float> toFloat(const QString& text, const QLocale& /*locale*/) {
    if (text.isEmpty() || text.front().isSpace()) {
        return std::nullopt;
    }
    // strtof must read in the C locale whatever locale the process runs in.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const QByteArray bytes = text.toUtf8();
    char* end = nullptr;
    const float value = strtof_l(bytes.constData(), &end, cLocale);
    if (end != bytes.constData() + bytes.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> toDouble(const QString& text, const QLocale& locale) {
    QLocale reader = locale;
    reader.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = reader.toDouble(text, &ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

std::optional<double> toCGFloat(const QString& text, const QLocale& locale) {
    return toDouble(text, locale);
}

std::optional<bool> toBool(const QString& text) {
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("true") || word == QLatin1String("1")) {
        return true;
    }
    if (word == QLatin1String("false") || word == QLatin1String("0")) {
        return false;
    }
    return std::nullopt;
}

std::optional<QDateTime> toDate(const QString& text, const QString& format) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(toIcu(format), icu::Locale::getDefault(), status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    formatter.adoptTimeZone(icu::TimeZone::createDefault());
    formatter.setLenient(false);
    const icu::UnicodeString source = toIcu(text.trimmed());
    icu::ParsePosition position(0);
    const UDate date = formatter.parse(source, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != source.length()) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date));
}

std::optional<QDateTime> toDateWithTime(const QString& text) {
    return toDate(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QByteArray toData(const QString& text, QStringConverter::Encoding /*encoding*/) {
    return text.toUtf8();
}

QString nsString(const QString& text) {
    return text;
}

std::optional<QUrl> toURL(const QString& text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

QUrl toFileURL(const QString& text) {
    return QUrl::fromLocalFile(text);
}

QStringList charactersArray(const QString& text) {
    // ICU follows the current Unicode rules (flags, emoji sequences), which
    // Qt's own boundary finder does not fully do.
    QStringList characters;
    if (text.isEmpty()) {
        return characters;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) {
        for (const QChar c : text) {
            characters.append(QString(c));
        }
        return characters;
    }
    const icu::UnicodeString source = toIcu(text);
    iterator->setText(source);
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next()) {
        characters.append(text.mid(start, end - start));
    }
    return characters;
}
