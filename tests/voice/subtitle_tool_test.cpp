/*
 * Exercises SubtitleTool against the fake WebSocket server: the JSON text it builds for a shared
 * sentence, its silence before a socket exists, and the life of its one connection. The last test
 * follows that connection from opening through a message each way to the server's close, after
 * which neither connect() nor a send may open another.
 */
#include "voice/subtitle_tool.h"

#include "socket_test_fixture.h"

#include <nlohmann/json.hpp>

namespace {

using SubtitleToolTest = SocketTest;

TEST(SubtitleShareMessage, HasExactlyTheFiveMembers) {
    const QString text = SubtitleTool::shareMessage(QStringLiteral("u42"), false, QStringLiteral("你好"), QString());
    EXPECT_FALSE(text.contains(QLatin1Char(' ')));
    const auto json = nlohmann::json::parse(text.toStdString());
    // Comparing parsed values leaves the order of members free. The null QString passed as the
    // translation must arrive as an empty string, not as null, and the one id fills both shareId
    // and sendTo.
    EXPECT_EQ(json, (nlohmann::json{{"shareId", "u42"},
                                    {"isSentence", false},
                                    {"originalText", "你好"},
                                    {"translatedText", ""},
                                    {"sendTo", "u42"}}));
}

TEST_F(SubtitleToolTest, SilentWithoutASocket) {
    SubtitleTool tool;
    testing::internal::CaptureStdout();
    tool.sendShareMessage(SubtitleTool::shareMessage(QStringLiteral("u"), true, QStringLiteral("a"), QStringLiteral("b")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Sockets do their work in the event loop, so a connection opened by mistake would reach the
    // server only while it runs.
    runEventLoopFor(50);
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(SubtitleToolTest, SharesIntoOneConnectionThatIsNeverReopened) {
    SubtitleTool tool;
    std::vector<bool> states;
    QStringList received;
    tool.connect();
    // The callbacks can be set after connect() because the change of state is delivered while
    // waitFor runs the event loop.
    tool.socketisConnectedRelay = [&](bool connected) { states.push_back(connected); };
    tool.translateSubject = [&](const QString& text) { received << text; };
    ASSERT_TRUE(waitFor([&] { return states.size() == 1; }));
    EXPECT_EQ(server.lastConnection().requestUrl.path(), QStringLiteral("/"));
    EXPECT_FALSE(server.lastConnection().requestUrl.hasQuery());

    const QString message = SubtitleTool::shareMessage(QStringLiteral("u1"), true, QStringLiteral("原文"), QStringLiteral("text"));
    testing::internal::CaptureStdout();
    tool.sendShareMessage(message);
    const std::string printed = testing::internal::GetCapturedStdout();
    // Only the end of the printed line is compared, as the text up to the bracket is not fixed
    // here.
    EXPECT_TRUE(printed.ends_with("] 弹幕写入数据" + message.toStdString() + "\n")) << printed;
    ASSERT_TRUE(waitFor([&] { return server.lastConnection().texts.size() == 1; }));
    EXPECT_EQ(server.lastConnection().texts.front(), message);

    server.sendText(server.lastConnection(), QStringLiteral("ok"));
    ASSERT_TRUE(waitFor([&] { return received.size() == 1; }));

    // Closed by the server: the socket stays, a second share action opens nothing,
    // and messages written into it are lost without a fuss.
    server.closeConnection(server.lastConnection());
    // The first entry came from the opening, the second comes from the close.
    ASSERT_TRUE(waitFor([&] { return states.size() == 2; }));
    EXPECT_EQ(states.back(), false);
    tool.connect();
    tool.sendShareMessage(message);
    // Gives a second connection time to show up before the count is checked to be still 1.
    runEventLoopFor(100);
    EXPECT_TRUE(tool.socket());
    EXPECT_EQ(server.connectionCount(), 1u);
}

}  // namespace
