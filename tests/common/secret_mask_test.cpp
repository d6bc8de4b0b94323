/*
 * Checks how secrets and picture data are kept out of log text. Key names decide what is secret;
 * maskSecrets applies that to JSON trees and to free text, and loggableJson also replaces picture
 * data with a note of its length.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/secret_mask.h"

// The secret word may end a longer name, as in "smsCode" or "asr_key", in either case. Names that
// run on past the word, such as "keyword" and "tokens", are not secret.
TEST(SecretMask, SecretKeyNames) {
    const struct {
        const char* key;
        bool secret;
    } cases[] = {
        {"password", true},   {"Password", true},  {"newPwd", true},     {"pwd", true},
        {"login_token", true}, {"accessToken", true}, {"code", true},    {"smsCode", true},
        {"validate", true},   {"key", true},       {"asr_key", true},    {"Authorization", true},
        {"client_secret", true}, {"passwd", true},
        {"mobile", false},    {"account", false},  {"lang", false},      {"keyword", false},
        {"tokens", false},    {"message", false},  {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSecretKey(QString::fromUtf8(c.key)), c.secret) << c.key;
    }
}

// Masking goes by the key, not the type: the number 123456 becomes the string "***", and the
// object under "key" is replaced whole instead of being searched. A bare string has no key and
// stays as it is.
TEST(SecretMask, JsonValuesAreMaskedAtAnyDepth) {
    const nlohmann::json params = {
        {"account", "alice"},
        {"password", "hunter2"},
        {"code", 123456},
        {"result", {{"token", "abc"}, {"list", {{{"asr_key", "k1"}, {"name", "n"}}}}}},
        {"key", {{"nested", "whole value hidden"}}},
    };
    const nlohmann::json masked = maskSecrets(params);
    EXPECT_EQ(masked["account"], "alice");
    EXPECT_EQ(masked["password"], "***");
    EXPECT_EQ(masked["code"], "***");
    EXPECT_EQ(masked["result"]["token"], "***");
    EXPECT_EQ(masked["result"]["list"][0]["asr_key"], "***");
    EXPECT_EQ(masked["result"]["list"][0]["name"], "n");
    EXPECT_EQ(masked["key"], "***");
    EXPECT_EQ(params["password"], "hunter2") << "the original stays untouched";
    EXPECT_EQ(maskSecrets(nlohmann::json("plain")), "plain");
}

TEST(SecretMask, TextsLoseTheirSecrets) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Only the value is replaced; the key and the text around it must come back unchanged. The
    // forms covered are JSON, a URL query, form data, a header, a Bearer token within a sentence,
    // and JSON that lacks its closing brace.
    const struct {
        std::string text;
        std::string masked;
    } cases[] = {
        {R"({"mobile":"138","pwd":"x1"})", R"({"mobile":"138","pwd":"***"})"},
        {"wss://h.example/ws?key=abc123&type=zh&totype=en", "wss://h.example/ws?key=***&type=zh&totype=en"},
        {"account=bob&password=s3cret", "account=bob&password=***"},
        {"Authorization: Bearer eyJhbGciOi", "Authorization: ***"},
        {"sent Bearer eyJhbGciOi to server", "sent Bearer *** to server"},
        {R"(partial {"token": "abc", "n": 1)", R"(partial {"token": "***", "n": 1)"},
        {"nothing secret here", "nothing secret here"},
        {"", ""},
        {"not json {", "not json {"},
        // Too deep to be read as JSON: masked as text, not walked level by level.
        {R"({"pwd":"x1","n":)" + deep + "}", R"({"pwd":"***","n":)" + deep + "}"},
    };
    for (const auto& c : cases) {
        // The message is cut to 80 characters because the nested case is over 200,000 long.
        EXPECT_EQ(maskSecrets(QString::fromStdString(c.text)).toStdString(), c.masked) << c.text.substr(0, 80);
    }
}

TEST(SecretMask, PictureDataNeverReachesALog) {
    const std::string picture(4000, 'A');
    const nlohmann::json body = {{"image", picture},
                                 {"items", {{{"src", "data:image/png;base64,iVBOR"}}}},
                                 {"token", "abc"},
                                 {"text", "短文本"},
                                 {"id", 7}};
    const nlohmann::json logged = loggableJson(body);
    EXPECT_EQ(logged["image"], "<picture data: 4000 characters>");
    // "data:image/png;base64," has 22 characters and "iVBOR" has 5, which gives 27. So a data URL
    // is replaced even when it is short.
    EXPECT_EQ(logged["items"][0]["src"], "<picture data: 27 characters>");
    EXPECT_EQ(logged["token"], kMaskedSecret);
    EXPECT_EQ(logged["text"], "短文本");
    EXPECT_EQ(logged["id"], 7);
    // A long text of words is no picture.
    const std::string sentence = std::string(300, 'a') + " b";
    // The 302 characters contain a space, which sets them apart from the unbroken run of 4000
    // above; length alone must not turn a text into a picture.
    EXPECT_EQ(elidePictureData(nlohmann::json(sentence)), sentence);
}
