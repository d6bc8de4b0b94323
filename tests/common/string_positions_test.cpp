#include <functional>
#include <gtest/gtest.h>
#include <limits>

#include "common/string_positions.h"

namespace {

constexpr qsizetype kHuge = std::numeric_limits<qsizetype>::max();
constexpr qsizetype kTiny = std::numeric_limits<qsizetype>::min();

}  // namespace

TEST(StringPositions, SingleCharacters) {
    const struct {
        qsizetype position;
        std::optional<QString> character;
    } cases[] = {{-1, std::nullopt}, {0, "a"}, {1, QString::fromUtf8("😀")}, {2, "c"}, {3, std::nullopt},
                 {kHuge, std::nullopt}};
    const QString text = QString::fromUtf8("a😀c");
    for (const auto& c : cases) {
        EXPECT_EQ(subscriptSafe(text, c.position), c.character) << c.position;
        EXPECT_EQ(subscriptOffset(text, c.position), c.character.value_or(QString())) << c.position;
    }
    EXPECT_EQ(firstString(text), "a");
    EXPECT_EQ(lastString(text), "c");
    EXPECT_EQ(firstString(""), std::nullopt);
    EXPECT_EQ(lastString(""), std::nullopt);
}

TEST(StringPositions, Substrings) {
    const struct {
        qsizetype from;
        qsizetype to;
        std::optional<QString> exclusive;
        std::optional<QString> inclusive;
    } cases[] = {
        {1, 3, "bc", "bcd"},
        {-2, 3, "abcde", "abcdef"},
        {2, 9, std::nullopt, std::nullopt},
        {0, 6, "abcdef", std::nullopt},
        {6, 6, "", std::nullopt},
        {7, 8, std::nullopt, std::nullopt},
        {3, 1, std::nullopt, std::nullopt},
        {kTiny, kHuge, std::nullopt, std::nullopt},
        {0, kHuge, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        EXPECT_EQ(substringTo("abcdef", c.from, c.to), c.exclusive);
        EXPECT_EQ(substringThrough("abcdef", c.from, c.to), c.inclusive);
    }
}

TEST(StringPositions, SlicesByLength) {
    const struct {
        qsizetype from;
        qsizetype length;
        std::optional<QString> slice;
    } cases[] = {
        {2, 3, "cde"}, {4, 10, "ef"}, {1, 0, ""}, {6, 1, std::nullopt}, {-1, 2, std::nullopt},
        {0, -1, std::nullopt}, {0, kHuge, "abcdef"}, {5, 1, "f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + "+" + std::to_string(c.length));
        EXPECT_EQ(slicing("abcdef", c.from, c.length), c.slice);
        QString text = "abcdef";
        sliceLength(text, c.from, c.length);
        EXPECT_EQ(text, c.slice.value_or("abcdef"));
    }
}

TEST(StringPositions, InPlaceSlicesByRange) {
    const struct {
        const char* name;
        std::function<void(QString&)> slice;
        const char* expected;
    } cases[] = {
        {"to 1..3", [](QString& t) { sliceTo(t, 1, 3); }, "bc"},
        {"to reversed", [](QString& t) { sliceTo(t, 3, 1); }, "abcdef"},
        {"to past end", [](QString& t) { sliceTo(t, 2, 9); }, "abcdef"},
        {"to negative from", [](QString& t) { sliceTo(t, -2, 3); }, "abcde"},
        {"at 2", [](QString& t) { sliceAt(t, 2); }, "cdef"},
        {"at 0", [](QString& t) { sliceAt(t, 0); }, "abcdef"},
        {"at end", [](QString& t) { sliceAt(t, 6); }, "abcdef"},
        {"at negative", [](QString& t) { sliceAt(t, -1); }, "abcdef"},
    };
    for (const auto& c : cases) {
        QString text = "abcdef";
        c.slice(text);
        EXPECT_EQ(text, c.expected) << c.name;
    }
}
