/*
 * Runs tables of sample texts through the string checks, mostly by way of expectAll, which calls
 * one check for each text and compares the answer. The samples sit at the edges of what a check
 * accepts, so they record its exact limits, including the answer for empty text, which differs
 * from check to check. The last two tests cover pattern search and the functions that take a
 * second text.
 */
#include <gtest/gtest.h>

#include "common/string_checks.h"

namespace {

struct CheckCase {
    const char* text;
    bool expected;
};

// Takes the check as a plain function pointer, so one table format serves all checks of this
// signature. The name is passed separately because a pointer cannot print it; a failure then reads
// like the call, for instance isDigits("12a").
void expectAll(bool (*check)(const QString&), std::initializer_list<CheckCase> cases, const char* name) {
    for (const CheckCase& c : cases) {
        EXPECT_EQ(check(QString::fromUtf8(c.text)), c.expected) << name << "(\"" << c.text << "\")";
    }
}

}  // namespace

TEST(StringChecks, FixedPatterns) {
    expectAll(isValidPhoneNumber,
              {{"13812345678", true}, {"15012345678", true}, {"15412345678", false},
               {"1381234567", false}, {"138123456789", false}, {"17,12345678", true},
               {"18,12345678", true}, {"15,12345678", false}, {"12812345678", false}, {"", false}},
              "isValidPhoneNumber");
    // Four groups of 0 to 255 are needed, so 256, three groups and five groups fail. A leading
    // zero, as in "01", is accepted.
    expectAll(isValidIP,
              {{"192.168.1.1", true}, {"0.0.0.0", true}, {"255.255.255.255", true},
               {"256.1.1.1", false}, {"1.2.3", false}, {"1.2.3.4.5", false}, {"01.2.3.4", true},
               {"", false}},
              "isValidIP");
    // A quoted name is accepted without a space but not with one. A bracketed address may replace
    // the domain, while a host without a dot, such as "localhost", is refused.
    expectAll(isValidEmail,
              {{"user@example.com", true}, {"first.last+tag@sub.example.org", true},
               {"用户@例子.公司", true}, {"\"quoted.name\"@example.com", true}, {"\"quoted name\"@example.com", false},
               {"user@[192.168.0.1]", true}, {"user@localhost", false}, {"user.@example.com", false},
               {"@example.com", false}, {"user@-example.com", false}, {"", false}},
              "isValidEmail");
}

TEST(StringChecks, PortsAndUrls) {
    // The range is 1 to 65535. A plus sign and leading zeros are allowed, whitespace is not, and a
    // number too large for 64 bits must be refused rather than wrap into the range.
    expectAll(isValidPort,
              {{"80", true}, {"+80", true}, {"080", true}, {"65535", true}, {"1", true},
               {"0", false}, {"65536", false}, {"-1", false}, {" 80", false}, {"80\n", false}, {"", false},
               {"99999999999999999999", false}},
              "isValidPort");
    // A relative path counts as a URL here; isValidSchemedUrl below is the check that requires a
    // scheme.
    expectAll(isValidUrl,
              {{"https://example.com/a?b=c", true}, {"relative/path", true}, {"", false},
               {"http://exa mple.com", false}},
              "isValidUrl");
    expectAll(isValidSchemedUrl, {{"ftp://example.com", true}, {"example.com/path", false}}, "isValidSchemedUrl");
    // The scheme has to be in lower case, and https does not pass as http.
    expectAll(isValidHttpUrl,
              {{"http://example.com", true}, {"https://example.com", false}, {"HTTP://example.com", false}},
              "isValidHttpUrl");
    expectAll(isValidHttpsUrl, {{"https://example.com", true}, {"http://example.com", false}}, "isValidHttpsUrl");
    expectAll(isValidFileUrl, {{"file:///tmp/a.txt", true}, {"/tmp/a.txt", false}, {"http://x", false}},
              "isValidFileUrl");
}

TEST(StringChecks, CharacterClasses) {
    // Surrounding whitespace, a sign, a fraction and an exponent are accepted, but not a space
    // inside the number.
    expectAll(isNumeric,
              {{"12", true}, {" 12.5 \n", true}, {"-3", true}, {"1e3", true}, {".5", true},
               {"12a", false}, {"", false}, {"1 2", false}},
              "isNumeric");
    // Differs from isNumeric in three ways: empty text passes, a leading space fails, and digits
    // of other scripts count.
    expectAll(isDigits, {{"", true}, {"0123", true}, {"١٢٣", true}, {"12a", false}, {" 1", false}}, "isDigits");
    expectAll(hasLetters, {{"1a", true}, {"中", true}, {"123", false}, {"", false}}, "hasLetters");
    expectAll(hasNumbers, {{"a1", true}, {"abc", false}, {"", false}}, "hasNumbers");
    expectAll(hasLettersOnly, {{"abc", true}, {"ab1", false}, {"!!", false}, {"", false}}, "hasLettersOnly");
    expectAll(containEmoji,
              {{"©", true}, {"abc", false}, {"hi 😀", true}, {"🤖", true}, {"®", true}, {"〰", true}, {"", false}},
              "containEmoji");
    // The samples 一 (U+4E00) and 龥 (U+9FA5) are far apart in the block of Chinese characters, so
    // both ends are covered.
    expectAll(hasChinese, {{"abc中", true}, {"abc", false}, {"一", true}, {"龥", true}, {"", false}}, "hasChinese");
    expectAll(isBlank, {{"", true}, {" \n", true}, {"\t a", false}}, "isBlank");
    expectAll(isNotBlank, {{"", false}, {" \n", false}, {"a", true}}, "isNotBlank");
    // An e with a combining accent is one character and differs from a plain e. Comparing code
    // units would find the e twice and answer false.
    expectAll(hasUniqueCharacters, {{"", false}, {"abc", true}, {"aba", false}, {"e\u0301e", true}},
              "hasUniqueCharacters");
}

// The pattern may match any part of the text. "a*" also matches nothing at all, so it succeeds on
// empty text where "a+" cannot.
TEST(StringChecks, PatternSearch) {
    EXPECT_TRUE(matches("abc123", "[0-9]+"));
    EXPECT_FALSE(matches("", "a+"));
    EXPECT_TRUE(matches("", "a*"));
    EXPECT_FALSE(matches("abc", "(")) << "an invalid pattern matches nothing";
}

TEST(StringChecks, ContainsBeginEndAndCount) {
    // "aa" is counted twice in "aaaa" because matches do not overlap; overlapping ones would give
    // three. An empty second text is never contained and counts 0, yet every text begins and ends
    // with it.
    const struct {
        const char* text;
        const char* other;
        bool caseSensitive;
        bool contains;
        bool begins;
        bool ends;
        qsizetype count;
    } cases[] = {
        {"Hello World", "world", true, false, false, false, 0},
        {"Hello World", "world", false, true, false, true, 1},
        {"Hello World", "HELLO", false, true, true, false, 1},
        {"aXaxa", "x", true, true, false, false, 1},
        {"aXaxa", "x", false, true, false, false, 2},
        {"aaaa", "aa", true, true, true, true, 2},
        {"abc", "", true, false, true, true, 0},
        {"", "", true, false, true, true, 0},
        {"", "a", true, false, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.other);
        EXPECT_EQ(contains(c.text, c.other, c.caseSensitive), c.contains);
        EXPECT_EQ(beginWith(c.text, c.other, c.caseSensitive), c.begins);
        EXPECT_EQ(endWith(c.text, c.other, c.caseSensitive), c.ends);
        EXPECT_EQ(count(c.text, c.other, c.caseSensitive), c.count);
    }
    // A null text is the empty text too: it begins and ends with the empty text.
    for (const bool caseSensitive : {true, false}) {
        EXPECT_TRUE(beginWith(QString(), QStringLiteral(""), caseSensitive));
        EXPECT_TRUE(endWith(QString(), QStringLiteral(""), caseSensitive));
        EXPECT_FALSE(beginWith(QString(), QStringLiteral("a"), caseSensitive));
    }
}
