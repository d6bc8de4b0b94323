/*
 * Checks conversions from text to numbers, booleans, dates, URLs, bytes and characters. Most of
 * them return an optional, so text that cannot be converted gives no value instead of a zero that
 * could pass for a result. The tables put accepted and refused texts side by side, which shows
 * where the functions differ in handling whitespace, locale and range.
 */
#include <QTimeZone>
#include <cstdint>
#include <gtest/gtest.h>

#include "common/string_conversions.h"

TEST(StringConversions, Integers) {
    // The expectations change at the limits of the types. 128 is one too many for qint8,
    // 2147483648 for qint32, and 9223372036854775808 for qint64, though quint64 still holds it;
    // 2^64 fits none. "-0" is a valid unsigned zero while "-1" is not. Whitespace, fractions, hex
    // notation and digits of other scripts are refused, and "007" is read as decimal.
    const struct {
        const char* text;
        std::optional<qint64> int64;
        std::optional<qint32> int32;
        std::optional<qint8> int8;
        std::optional<quint64> uint;
    } cases[] = {
        {"127", 127, 127, 127, 127u},
        {"128", 128, 128, std::nullopt, 128u},
        {"-128", -128, -128, -128, std::nullopt},
        {"+42", 42, 42, 42, 42u},
        {"007", 7, 7, 7, 7u},
        {"-0", 0, 0, 0, 0u},
        {"-00", 0, 0, 0, 0u},
        {"-1", -1, -1, -1, std::nullopt},
        {"2147483648", 2147483648LL, std::nullopt, std::nullopt, 2147483648ULL},
        {"9223372036854775807", INT64_MAX, std::nullopt, std::nullopt, 9223372036854775807ULL},
        {"9223372036854775808", std::nullopt, std::nullopt, std::nullopt, 9223372036854775808ULL},
        {"18446744073709551616", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"1 ", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"1\n", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"-0\n", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"1.0", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"١٢", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(toInt64(text), c.int64);
        EXPECT_EQ(toInt32(text), c.int32);
        EXPECT_EQ(toInt8(text), c.int8);
        EXPECT_EQ(toUInt(text), c.uint);
    }
}

TEST(StringConversions, FloatingPoint) {
    // The values can be represented exactly in binary, so comparing with EXPECT_EQ is sound.
    const struct {
        const char* text;
        std::optional<float> value;
    } floats[] = {
        {"1.5", 1.5f}, {"-2e3", -2000.0f}, {".25", 0.25f}, {"1,5", std::nullopt},
        {" 1.5", std::nullopt}, {"1.5 ", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt},
    };
    for (const auto& c : floats) {
        // The German locale uses a decimal comma, yet "1.5" is accepted and "1,5" refused: toFloat
        // does not follow the locale it is given.
        EXPECT_EQ(toFloat(c.text, QLocale(QLocale::German)), c.value) << c.text;
    }

    // Here the locale does decide: "16,5" is a number in German and not in English. "1,000" is
    // refused too, so group separators are not accepted.
    const struct {
        const char* text;
        QLocale::Language language;
        std::optional<double> value;
    } doubles[] = {
        {"16", QLocale::English, 16.0},
        {"16.5", QLocale::English, 16.5},
        {"16,5", QLocale::German, 16.5},
        {"16,5", QLocale::English, std::nullopt},
        {"1,000", QLocale::English, std::nullopt},
        {"abc", QLocale::English, std::nullopt},
        {"", QLocale::English, std::nullopt},
    };
    for (const auto& c : doubles) {
        EXPECT_EQ(toDouble(c.text, QLocale(c.language)), c.value) << c.text;
        EXPECT_EQ(toCGFloat(c.text, QLocale(c.language)), c.value) << c.text;
    }
}

// Surrounding whitespace and letter case are ignored, unlike in the integer conversions. Other
// words and numbers, such as "yes" and "10", give no value instead of false.
TEST(StringConversions, Booleans) {
    const struct {
        const char* text;
        std::optional<bool> value;
    } cases[] = {
        {" TRUE ", true}, {"1", true}, {"false", false}, {"0", false},
        {"\nFalse\t", false}, {"yes", std::nullopt}, {"", std::nullopt}, {"10", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toBool(c.text), c.value) << c.text;
    }
}

TEST(StringConversions, Dates) {
    const std::optional<QDateTime> date = toDateWithTime(" 2024-03-05 14:07:09\n");
    // Stops the test before the empty optional would be dereferenced below.
    ASSERT_TRUE(date.has_value());
    // The text carries no time zone and is read as local time, so the result is turned to local
    // time before its parts are compared.
    const QDateTime local = date->toLocalTime();
    EXPECT_EQ(local.date(), QDate(2024, 3, 5));
    EXPECT_EQ(local.time(), QTime(14, 7, 9));

    const std::optional<QDateTime> day = toDate("2024/12/31", "yyyy/MM/dd");
    ASSERT_TRUE(day.has_value());
    EXPECT_EQ(day->toLocalTime().date(), QDate(2024, 12, 31));

    // The whole text has to fit the format: a lacking time, month 13 and trailing words are each
    // refused.
    EXPECT_FALSE(toDateWithTime("2024-03-05").has_value());
    EXPECT_FALSE(toDateWithTime("2024-13-05 10:00:00").has_value());
    EXPECT_FALSE(toDateWithTime("2024-03-05 10:00:00 trailing").has_value());
    EXPECT_FALSE(toDate("", "yyyy").has_value());
}

TEST(StringConversions, BytesUrlsAndCharacters) {
    // The literal is split because a hex escape takes all hex digits that follow, and the "a"
    // would become part of \xAD.
    EXPECT_EQ(toData("中a"), QByteArray("\xE4\xB8\xAD" "a"));
    EXPECT_EQ(nsString("text"), QStringLiteral("text"));
    EXPECT_EQ(toURL("https://example.com/x")->host(), QStringLiteral("example.com"));
    EXPECT_FALSE(toURL("").has_value());
    EXPECT_FALSE(toURL("http://a b").has_value());
    EXPECT_EQ(toFileURL("/tmp/a b.txt").toString(), QStringLiteral("file:///tmp/a b.txt"));
    // Empty text gives an empty list, not a list with one empty string.
    EXPECT_EQ(charactersArray(""), QStringList());
    // Splits by what a reader sees as one character. The accented e, the emoji and the flag each
    // take several code units but stay whole, so the result has four entries.
    EXPECT_EQ(charactersArray(QString::fromUtf8("ae\u0301😀🇨🇳")),
              QStringList({"a", QString::fromUtf8("e\u0301"), "😀", "🇨🇳"}));
}
