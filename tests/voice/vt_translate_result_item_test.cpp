/*
 * Pins how a socket message is read from JSON text and written back. Missing members take
 * defaults, a full message survives the round trip, and a member of the wrong type fails the whole
 * read with one exact error text. The failing inputs sit in a table of named cases, which a single
 * parameterised body runs one by one.
 */
#include "voice/vt_translate_result_item.h"

#include "common/color_components.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

TEST(VtYDTranslateSuperSocketItem, MissingMembersKeepDefaults) {
    const auto item = VtYDTranslateSuperSocketItem::fromJsonText(QStringLiteral(R"({"action":"recognition","result":{}})"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->errorCode, QStringLiteral("0"));
    EXPECT_EQ(item->action, QStringLiteral("recognition"));
    ASSERT_TRUE(item->result);
    EXPECT_FALSE(item->result->segId);
    EXPECT_FALSE(item->result->partial);
    EXPECT_EQ(item->result->context, QString());
    EXPECT_EQ(item->result->color, ui::Color::white());
    EXPECT_DOUBLE_EQ(item->result->size, 16.0);
    EXPECT_FALSE(item->result->isLast);

    // With no result member at all, result itself stays empty, unlike the empty object above,
    // which gives a result filled with defaults. Code that reads through result must test it
    // first.
    const auto bare = VtYDTranslateSuperSocketItem::fromJsonText(QStringLiteral("{}"));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->result);
    EXPECT_EQ(bare->action, QString());
}

TEST(VtYDTranslateSuperSocketItem, ReadsAndWritesEveryMember) {
    const QString text = QStringLiteral(
        R"({"errorCode":"7","action":"recognition","result":{"segId":2,"bg":10,"context":"早上好","tranContent":"Good morning",)"
        R"("ed":20,"partial":true,"color":"#FF0000","size":18.5,"isLast":true}})");
    const auto item = VtYDTranslateSuperSocketItem::fromJsonText(text);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->errorCode, QStringLiteral("7"));
    EXPECT_EQ(item->result->segId, 2);
    EXPECT_EQ(item->result->tranContent, QStringLiteral("Good morning"));
    EXPECT_EQ(item->result->partial, true);
    EXPECT_EQ(hexString(item->result->color), QStringLiteral("#FF0000"));
    EXPECT_DOUBLE_EQ(item->result->size, 18.5);
    // Both sides are compared as parsed JSON, because key order and spacing may differ without
    // changing the message. A member lost or added by the writer still fails here.
    EXPECT_EQ(nlohmann::json::parse(item->toJsonText().toStdString()), nlohmann::json::parse(text.toStdString()));
}

// The name becomes part of the gtest name, so it must be unique and hold only letters, digits and
// underscores.
struct BadItem {
    const char* name;
    const char* text;
    const char* error;
};

class VtYDTranslateSuperSocketItemBad : public ::testing::TestWithParam<BadItem> {};

TEST_P(VtYDTranslateSuperSocketItemBad, FailsClearly) {
    QString error;
    EXPECT_FALSE(VtYDTranslateSuperSocketItem::fromJsonText(QString::fromUtf8(GetParam().text), &error));
    // The error gives the path from the outer object, so a text in size inside result reads
    // "result.size: expected a number".
    EXPECT_EQ(error.toStdString(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VtYDTranslateSuperSocketItemBad,
    ::testing::Values(BadItem{"not_json", "recognition", "message is not JSON"},
                      BadItem{"string", "\"x\"", "message is not a JSON object"},
                      BadItem{"error_code_number", R"({"errorCode":0})", "errorCode: expected a text"},
                      BadItem{"result_array", R"({"result":[]})", "result: expected an object"},
                      BadItem{"partial_text", R"({"result":{"partial":"yes"}})", "result.partial: expected a Boolean"},
                      BadItem{"size_text", R"({"result":{"size":"big"}})", "result.size: expected a number"},
                      BadItem{"color_name", R"({"result":{"color":"nonsense"}})",
                              "result.color: expected a colour \"#RRGGBB\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
