/*
 * Checks the functions beneath the server line list, without any network: turning a reply into
 * lines, choosing the selected index, building a base URL and rating a latency. A reply passes
 * through serverLinesFromReply, which drops unusable entries, and selectedLineIndex then maps a
 * stored choice onto what is left. The host rule is tested together with ServiceEndpoints, because
 * both must accept the same strings. The default line and the fallback base URL come from the
 * shared endpoints.
 */
#include "api/server_line.h"

#include "api/service_endpoints.h"

#include <gtest/gtest.h>

using nlohmann::json;

// A host comes from two readers, the settings and the server line list the
// service sends, and both take the same hosts: host[:port] only, and a name
// that reaches the address it seems to name. The resolver reads "010" as 8
// and "0x7f.1" and "2130706433" as 127.0.0.1.
TEST(ServerLineTest, TheLineListAndTheSettingsTakeTheSameHosts) {
    // Each host is paired with whether both readers accept it. "0x7f.example" passes because its
    // last label is not a number, while "0x7f.1" is refused; port 65536 is one past the highest.
    const std::pair<const char*, bool> cases[] = {
        {"api.example.com", true},          {"127.0.0.1:8443", true},         {"[::1]:443", true},
        {"line-2.example.com", true},       {"localhost", true},              {"10.0.0.1:8443", true},
        {"0x7f.example", true},             {"255.255.255.255", true},        {"[2001:db8::1]:443", true},
        {"", false},                        {"https://api.example.com", false}, {"api.example.com/api", false},
        {"user@api.example.com", false},    {"api.example.com:0", false},     {"api.example.com:65536", false},
        {"api.example.com:", false},        {"-bad.example.com", false},      {"api example.com", false},
        {"[not-ip]:80", false},             {"api.example.com?x=1", false},   {"api.example.com#f", false},
        {"a..b", false},                    {"010.0.0.1", false},             {"0x7f.1", false},
        {"2130706433", false},              {"127.1", false},                 {"0x7f000001:443", false},
        {"127.0.0.01", false},              {"999.1.1.1", false},             {"[1.2.3.4]", false},
    };
    for (const auto& [host, valid] : cases) {
        SCOPED_TRACE(host);
        const QString text = QString::fromUtf8(host);
        // With a single entry in the reply, the number of lines is 1 or 0 and gives the verdict
        // directly.
        const json reply = {{"result", json::array({{{"name", "线路"}, {"host", host}}})}};
        EXPECT_EQ(serverLinesFromReply(reply).size(), valid ? 1u : 0u) << "the line list";
        const ServiceEndpoints settings = ServiceEndpoints::load(
            {}, [&](const char* name) { return QByteArray(name) == "TOLKARO_API_HOST" ? text : QString(); });
        // A refused host leaves the default in place, so equality with the text must be false
        // exactly when the host is invalid.
        EXPECT_EQ(settings.apiHost == text, valid) << "the settings";
    }
}

TEST(ServerLineTest, ListReplyKeepsUsableLinesInOrder) {
    const json reply = json::parse(R"({"isSucceed": "true", "result": [
        {"type": 1, "name": "线路一", "host": "one.example.com", "sort": 1},
        "not an object",
        {"type": 2, "name": 7, "host": "nameless.example.com"},
        {"type": 3, "name": "坏线路", "host": "https://evil.example.com/x"},
        {"type": 4, "name": "无主机"},
        {"type": 5, "name": "线路二", "host": "127.0.0.1:9443", "sort": 2}]})");
    // Three of six entries survive. The bare string, the numeric name and the host with a scheme
    // are dropped, but an entry with no host at all is kept.
    const auto lines = serverLinesFromReply(reply);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].name(), QStringLiteral("线路一"));
    EXPECT_EQ(lines[1].name(), QStringLiteral("无主机"));
    EXPECT_FALSE(lines[1].host());
    EXPECT_EQ(lines[2].host(), QStringLiteral("127.0.0.1:9443"));
    EXPECT_EQ(lines[2].fields["sort"], 2) << "other keys are carried";

    // A "result" of the wrong type, or a reply that is not an object, gives an empty list rather
    // than an exception.
    EXPECT_TRUE(serverLinesFromReply(json::parse(R"({"result": {}})")).empty());
    EXPECT_TRUE(serverLinesFromReply(json::array()).empty());
}

TEST(ServerLineTest, SelectionFallsBackToTheFirstLine) {
    EXPECT_EQ(selectedLineIndex(std::nullopt, 3), 0);
    EXPECT_EQ(selectedLineIndex(2, 3), 2);
    // The count is exclusive: index 2 is valid among three lines, but not among two.
    EXPECT_EQ(selectedLineIndex(2, 2), 0);
    EXPECT_EQ(selectedLineIndex(5, 2), 0);
    EXPECT_EQ(selectedLineIndex(-1, 2), 0);
}

TEST(ServerLineTest, BaseURLFollowsTheLineHost) {
    ServerLine line;
    line.fields = {{"name", "x"}, {"host", "two.example.com:8443"}};
    EXPECT_EQ(apiBaseURLForLine(line), "https://two.example.com:8443");
    // A line without a host uses the default base URL, which is what makes the hostless entry
    // above usable.
    line.fields.erase("host");
    EXPECT_EQ(apiBaseURLForLine(line), ServiceEndpoints::shared().defaultApiBaseURL());
    EXPECT_EQ(defaultServerLine().name(), QStringLiteral("自动线路"));
    EXPECT_EQ(defaultServerLine().host(), ServiceEndpoints::shared().apiHost);
}

TEST(ServerLineTest, LatencyTextAndBands) {
    struct Case {
        double ms;
        const char* text;
        int band;
    };
    // The text is rounded but the band is chosen from the raw value: 99.6 reads "100ms" and stays
    // in band 0, while 100 is in band 1. Bands begin at 100, 300 and 800, and a negative time
    // counts as the slowest.
    const Case cases[] = {
        {0, "0ms", 0},       {57, "57ms", 0},       {99.6, "100ms", 0}, {100, "100ms", 1},
        {250.4, "250ms", 1}, {299.6, "300ms", 1},   {300, "300ms", 2},  {799.9, "800ms", 2},
        {800, "800ms", 3},   {20000, "20000ms", 3}, {-1, "-1ms", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(latencyText(c.ms), c.text) << c.ms;
        EXPECT_EQ(latencyBand(c.ms), c.band) << c.ms;
    }
    const auto second = latencyBandRgb(1);
    EXPECT_EQ(second.red, 255);
    EXPECT_EQ(second.green, 204);
    EXPECT_EQ(second.blue, 102);
    EXPECT_EQ(latencyBandRgb(0).green, 221);
    EXPECT_EQ(latencyBandRgb(2).red, 170);
    EXPECT_EQ(latencyBandRgb(3).blue, 68);
    // 250.4 falls in band 1, whose 255, 204, 102 divided by 255 give 1.0, 0.8, 0.4.
    EXPECT_EQ(latencyColor(250.4), ui::Color::rgb(1.0, 0.8, 0.4, 1));
    EXPECT_EQ(defaultServerLine().color, ui::Color::gray()) << "gray before the first probe";
}
