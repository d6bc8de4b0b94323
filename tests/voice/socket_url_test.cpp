/*
 * Checks how makeSocketUrl builds an address from a scheme, host, path and query items, and how
 * printableSocketUrl renders one for printing. A table drives one parameterised test: a row holds
 * a host and query with either the exact encoded text or a null pointer where no address may
 * result. The masking of values has a test of its own.
 */
#include "voice/socket_url.h"

#include <gtest/gtest.h>

namespace {

struct UrlCase {
    const char* name;
    QString host;
    SocketQueryItems query;
    const char* expected;  // nullptr: no address
};

class SocketUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(SocketUrlTest, BuildsEncodedAddress) {
    const UrlCase& c = GetParam();
    const auto url = makeSocketUrl(QStringLiteral("wss"), c.host, QStringLiteral("/myasr"), c.query);
    // A row without an expected text ends here, as there is no address to compare: an empty host,
    // or one carrying a path, user info or a query.
    if (!c.expected) {
        EXPECT_FALSE(url.has_value());
        return;
    }
    ASSERT_TRUE(url.has_value());
    // The fully encoded form is compared because QUrl's default text shows non-ASCII characters
    // decoded, and 中文 would then not read as %E4%B8%AD%E6%96%87.
    EXPECT_EQ(url->toString(QUrl::FullyEncoded).toStdString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SocketUrlTest,
    ::testing::Values(
        UrlCase{"plain", "asr.example.com", {{"key", "abc"}, {"type", "zh-Hans"}, {"totype", "en"}},
                "wss://asr.example.com/myasr?key=abc&type=zh-Hans&totype=en"},
        UrlCase{"empty_values", "127.0.0.1:4433", {{"key", ""}, {"type", ""}, {"totype", ""}},
                "wss://127.0.0.1:4433/myasr?key=&type=&totype="},
        // A value from the server must not add or change query items.
        UrlCase{"delimiters_in_value", "h.example", {{"key", "a&type=x#f"}, {"type", "z h+1/?"}},
                "wss://h.example/myasr?key=a%26type%3Dx%23f&type=z%20h%2B1%2F%3F"},
        UrlCase{"non_ascii", "h.example", {{"key", "中文"}}, "wss://h.example/myasr?key=%E4%B8%AD%E6%96%87"},
        UrlCase{"host_with_path", "h.example/evil", {}, nullptr},
        UrlCase{"host_with_userinfo", "user@h.example", {}, nullptr},
        UrlCase{"empty_host", "", {}, nullptr},
        UrlCase{"host_with_query", "h.example?x=1", {}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The values of key and token print as three stars whatever their length, type stays readable, and
// the empty totype stays empty.
TEST(PrintableSocketUrl, MasksSecretValuesOnly) {
    const auto url = makeSocketUrl(QStringLiteral("wss"), QStringLiteral("h.example"), QStringLiteral("/myasr"),
                                   {{"key", "secret-key"}, {"type", "zh"}, {"token", "t0k"}, {"totype", ""}});
    ASSERT_TRUE(url);
    const QString printed = printableSocketUrl(*url);
    EXPECT_EQ(printed.toStdString(), "wss://h.example/myasr?key=***&type=zh&token=***&totype=");
    EXPECT_FALSE(printed.contains(QStringLiteral("secret")));
}

}  // namespace
