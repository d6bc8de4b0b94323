/*
 * Checks the JSON helpers: text to dictionary and back, QString values, and the limit on nesting
 * depth. dictionary turns anything that is not a readable object into an empty one, while
 * parseJson reports a refusal by a discarded value or by an exception. jsonNestingDepth counts on
 * the text alone and is compared with the depth of real trees. Two local helpers supply deep texts
 * and the reference depth.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>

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
    // A braced list of pairs that begin with strings becomes an object, not an array.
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
    // A number is not turned into text on the way to a QString; the conversion throws.
    EXPECT_THROW(nlohmann::json(5).get<QString>(), nlohmann::json::type_error);
}

namespace {
// nested(3) gives "[[[]]]". Objects need an `inner` value, because {"a":} is not valid JSON; with
// "1" and a depth of two the text is {"a":{"a":1}}.
std::string nested(int depth, const char* open = "[", const char* close = "]", const char* inner = "") {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}
}  // namespace

// Deep, wide and long texts: only nesting beyond the bound is refused, and a
// refused text costs neither the stack nor a tree.
TEST(JsonHelpers, NestingBeyondTheBoundIsRefusedWhateverTheShape) {
    // 200,000 elements but only two levels deep, so size alone must not lead to a refusal.
    std::string wide = "[";
    for (int i = 0; i < 200000; ++i)
        wide += i ? ",[1]" : "[1]";
    wide += "]";
    // 4 << 20 is 4,194,304 characters in one string, at depth one.
    const std::string longText = "{\"text\":\"" + std::string(4 << 20, 'x') + "\"}";
    const struct {
        const char* name;
        std::string text;
        bool accepted;
    } cases[] = {
        {"arrays at the bound", nested(kMaxJsonDepth), true},
        {"arrays one beyond", nested(kMaxJsonDepth + 1), false},
        {"arrays 100,000 deep", nested(100000), false},
        {"objects beyond", nested(kMaxJsonDepth + 1, "{\"a\":", "}", "1"), false},
        {"unclosed and deep", std::string(100000, '['), false},
        {"brackets inside strings do not count", "[\"" + std::string(100000, '[') + "\"]", true},
        {"an escaped quote keeps the string open", "[\"\\\"" + std::string(1000, '{') + "\"]", true},
        {"wide", wide, true},
        {"long", longText, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without exceptions a refusal shows as a discarded value; with the default argument the
        // same text must throw parse_error.
        const nlohmann::json quiet = parseJson(c.text, /*allowExceptions=*/false);
        EXPECT_EQ(!quiet.is_discarded(), c.accepted);
        if (c.accepted) {
            EXPECT_NO_THROW(parseJson(c.text));
            EXPECT_FALSE(quiet.dump().empty());
        } else {
            EXPECT_THROW(parseJson(c.text), nlohmann::json::parse_error);
            // dictionary hides the refusal as it does for broken text, and no exception gets out.
            EXPECT_EQ(dictionary(QString::fromStdString(c.text)), nlohmann::json::object());
        }
    }
}

namespace {
// An empty array or object has depth 1 and a plain value 0, so [[],1] has depth 2. The recursion
// stays shallow because the documents below are at most eleven levels deep.
int referenceDepth(const nlohmann::json& value) {
    int deepest = 0;
    if (value.is_structured())
        for (const auto& item : value)
            deepest = std::max(deepest, referenceDepth(item));
    return value.is_structured() ? deepest + 1 : 0;
}
}  // namespace

// The counter against the depth of the parsed tree, over random documents
// with strings full of brackets, quotes and escapes.
TEST(JsonHelpers, NestingDepthAgreesWithTheParsedTree) {
    // A seed from the environment repeats a failed run; without one, each run tries new documents.
    const char* seedText = std::getenv("TOLKARO_TEST_SEED");
    const unsigned seed = seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (replay with TOLKARO_TEST_SEED)");
    // These are the characters that could mislead a counter. dump escapes the quotes and
    // backslashes, so the text holds runs such as \" and \\.
    const std::string pieces = "[]{}\"\\ab";
    // A std::function, because a lambda cannot call itself by its own name.
    std::function<nlohmann::json(int)> make = [&](int budget) -> nlohmann::json {
        const int kind = int(random() % 4);
        // The budget falls by one per level, so the recursion ends in a string at the latest when
        // it reaches zero.
        if (budget <= 0 || kind == 0) {
            std::string text;
            for (int i = int(random() % 6); i > 0; --i)
                text += pieces[random() % pieces.size()];
            return text;
        }
        nlohmann::json value = kind == 1 ? nlohmann::json::array() : nlohmann::json::object();
        // Up to three children. The number in front of an object's key keeps the keys apart, so no
        // child overwrites another.
        for (int i = int(random() % 4); i > 0; --i) {
            if (value.is_array())
                value.push_back(make(budget - 1));
            else
                value[std::to_string(i) + pieces[random() % pieces.size()]] = make(budget - 1);
        }
        return value;
    };
    for (int round = 0; round < 2000; ++round) {
        const nlohmann::json document = make(int(random() % 12));
        // The argument is -1 or 0: all on one line, or with line breaks but no indent, so the
        // counter also meets whitespace between tokens.
        const std::string text = document.dump(int(random() % 2) - 1);
        ASSERT_EQ(jsonNestingDepth(text), referenceDepth(document)) << text;
    }
}
