#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json_helpers.h"
#include "common/qstring_json.h"

TEST(JsonHelpers, TextToDictionary) {
    const struct {
        const char* text;
        nlohmann::json expected;
    } cases[] = {
        {"{}", nlohmann::json::object()},
        {"", nlohmann::json::object()},
        {"abc", nlohmann::json::object()},
        {"{\"a\":1,", nlohmann::json::object()},
        {"[1,2]", nlohmann::json::object()},
        {"42", nlohmann::json::object()},
        {R"({"asr_key":"k","n":{"text":"你好"}})", {{"asr_key", "k"}, {"n", {{"text", "你好"}}}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dictionary(QString::fromUtf8(c.text)), c.expected) << c.text;
    }
}

TEST(JsonHelpers, NestedValuesCanBeChanged) {
    nlohmann::json parsed = dictionary(QStringLiteral(R"({"outer":{"inner":1},"list":[1]})"));
    parsed["outer"]["inner"] = 2;
    parsed["list"].push_back(3);
    EXPECT_EQ(parsed["outer"]["inner"], 2);
    EXPECT_EQ(parsed["list"].size(), 2u);
}

TEST(JsonHelpers, DictionaryToCompactText) {
    EXPECT_EQ(jsonString({{"isSentence", true}}), QStringLiteral(R"({"isSentence":true})"));
    EXPECT_EQ(jsonString(nlohmann::json::object()), QStringLiteral("{}"));
    const nlohmann::json message = {{"text", QStringLiteral("中文")}, {"done", false}};
    const QString text = jsonString(message);
    EXPECT_FALSE(text.contains(QLatin1Char(' ')));
    EXPECT_EQ(dictionary(text), message) << "text and dictionary convert back and forth";
}

TEST(JsonHelpers, QStringRoundTrip) {
    const nlohmann::json value = QStringLiteral("中文 text");
    EXPECT_EQ(value.get<QString>(), QStringLiteral("中文 text"));
    EXPECT_THROW(nlohmann::json(5).get<QString>(), nlohmann::json::type_error);
}
