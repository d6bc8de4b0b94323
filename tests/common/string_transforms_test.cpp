#include <gtest/gtest.h>

#include "common/string_transforms.h"

TEST(StringTransforms, TextToText) {
    const struct {
        const char* name;
        QString (*transform)(const QString&);
        const char* text;
        const char* expected;
    } cases[] = {
        {"trimmed", trimmed, " \n a b \t", "a b"},
        {"withoutBlank", withoutBlank, " a\tb\nc\r ", "a\tbc\r"},
        {"reversedString", reversedString, "ae\u0301🇨🇳", "🇨🇳e\u0301a"},
        {"reversedString", reversedString, "", ""},
        {"camelCased", camelCased, "hello big world", "helloBigWorld"},
        {"camelCased", camelCased, "Hello World", "helloWorld"},
        {"camelCased", camelCased, "Hello", "hello"},
        {"camelCased", camelCased, "hello", "hello"},
        {"camelCased", camelCased, "", ""},
        {"latinized", latinized, "Crème Brûlée", "Creme Brulee"},
        {"chineseToPinyin", chineseToPinyin, "中国", "zhong guo"},
        {"chineseToPinyin", chineseToPinyin, "abc", "abc"},
        {"digits", digits, "a1b2 ٣c3", "123"},
        {"digits", digits, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.transform(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected))
            << c.name << "(\"" << c.text << "\")";
    }
}

TEST(StringTransforms, InPlace) {
    QString text = " a ";
    trim(text);
    EXPECT_EQ(text, "a");
    text = "abc";
    reverse(text);
    EXPECT_EQ(text, "cba");

    const struct {
        const char* text;
        const char* expected;
    } upper[] = {{"hello", "Hello"}, {"ßa", "SSa"}, {"", ""}, {"1a", "1a"}};
    for (const auto& c : upper) {
        QString value = QString::fromUtf8(c.text);
        firstCharacterUppercased(value);
        EXPECT_EQ(value, QString::fromUtf8(c.expected));
    }

    const struct {
        const char* text;
        const char* removed;
        const char* expected;
    } removals[] = {{"abcabc", "bc", "aabc"}, {"abc", "x", "abc"}, {"abc", "", "abc"}, {"aBc", "b", "aBc"}};
    for (const auto& c : removals) {
        QString value = c.text;
        removeSubString(value, c.removed);
        EXPECT_EQ(value, c.expected);
    }

    const struct {
        const char* text;
        qsizetype length;
        std::optional<QString> trailing;
        const char* expected;
    } truncations[] = {
        {"abcdef", 3, QStringLiteral("..."), "abc..."},
        {"abcdef", 3, std::nullopt, "abc"},
        {"abcdef", 6, QStringLiteral("..."), "abcdef"},
        {"abcdef", 0, QStringLiteral("..."), "abcdef"},
        {"abcdef", -1, QStringLiteral("..."), "abcdef"},
        {"😀😀😀", 1, QStringLiteral("…"), "😀…"},
    };
    for (const auto& c : truncations) {
        QString value = QString::fromUtf8(c.text);
        truncate(value, c.length, c.trailing);
        EXPECT_EQ(value, QString::fromUtf8(c.expected)) << c.text << " " << c.length;
    }
}

TEST(StringTransforms, LinesAndWords) {
    const struct {
        const char* text;
        QStringList lines;
    } lineCases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"\n", {""}},
        {"a\r\nb\rc\u2028d", {"a", "b", "c", "d"}},
        {"a\n\nb", {"a", "", "b"}},
    };
    for (const auto& c : lineCases) {
        EXPECT_EQ(lines(QString::fromUtf8(c.text)), c.lines) << c.text;
    }
    EXPECT_EQ(words("Hello, world!  How's it\tgoing?"),
              QStringList({"Hello", "world", "How", "s", "it", "going"}));
    EXPECT_EQ(words(" ,. "), QStringList());
    EXPECT_EQ(words("你好，世界"), QStringList({"你好", "世界"}));
}

TEST(StringTransforms, MostCommonCharacter) {
    EXPECT_EQ(mostCommonCharacter("a b b\nb c"), QStringLiteral("b"));
    EXPECT_EQ(mostCommonCharacter("   \n"), std::nullopt);
    EXPECT_EQ(mostCommonCharacter(""), std::nullopt);
    const std::optional<QString> tie = mostCommonCharacter("xy");
    ASSERT_TRUE(tie.has_value());
    EXPECT_TRUE(*tie == "x" || *tie == "y");
}

TEST(StringTransforms, PrefixSuffixAndRepetition) {
    EXPECT_EQ(removingPrefix("prefix-body", "prefix-"), "body");
    EXPECT_EQ(removingPrefix("prefix-body", "x"), "prefix-body");
    EXPECT_EQ(removingSuffix("body.txt", ".txt"), "body");
    EXPECT_EQ(removingSuffix("body.txt", ".md"), "body.txt");
    EXPECT_EQ(repeating("ab", 3), "ababab");
    EXPECT_EQ(repeating("ab", 0), "");
    EXPECT_EQ(repeating("ab", -2), "");
    EXPECT_EQ(repeated("x", 2), "xx");
    EXPECT_EQ(repeated("x", 0), "");
    EXPECT_EQ(localized("未翻译的键"), QStringLiteral("未翻译的键"));
}
