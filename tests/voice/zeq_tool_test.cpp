/*
 * Runs ZeqTool against a local WebSocket server and checks the address it opens, the binary frames
 * it sends, the texts it relays and the lines it prints. Connection changes and texts come back
 * through callbacks on the tool, so each test turns the event loop with waitFor before it looks at
 * the results. The socket the tool holds decides what connect does: while one is present, even a
 * closed one, a further connect is ignored until setSocket(nullptr) clears it.
 */
#include "voice/zeq_tool.h"

#include "socket_test_fixture.h"

#include <QThread>

#include <thread>

namespace {

using ZeqToolTest = SocketTest;

TEST_F(ZeqToolTest, OpensTheEncodedAddressStreamsFramesAndRelaysTexts) {
    ZeqTool tool;
    std::vector<bool> states;
    QStringList texts;
    testing::internal::CaptureStdout();
    tool.connect(QStringLiteral("k&type=x"), QStringLiteral("zh-Hans"), QStringLiteral("en"));
    // Set after connect on purpose: the outcome arrives in a later turn of the event loop, so a
    // callback assigned here still hears it.
    tool.socketisConnectedRelay = [&](bool connected) { states.push_back(connected); };
    tool.translateSubject = [&](const QString& text) { texts << text; };

    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 1 && !states.empty(); }));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(states, std::vector<bool>{true});
    auto& connection = server.lastConnection();
    EXPECT_EQ(connection.requestUrl.path(), QStringLiteral("/myasr"));
    // The key contains & and =, which must be escaped as %26 and %3D; unescaped, k&type=x would
    // add a second type parameter to the query.
    EXPECT_EQ(connection.requestUrl.query(QUrl::FullyEncoded), QStringLiteral("key=k%26type%3Dx&type=zh-Hans&totype=en"));
    // The key is not printed.
    EXPECT_NE(printed.find("url===== wss://" + server.host().toStdString() + "/myasr?key=***&type=zh-Hans&totype=en"),
              std::string::npos) << printed;
    EXPECT_EQ(printed.find("k%26type"), std::string::npos);

    // Frames as the audio thread writes them: 640 bytes each, in order.
    std::thread audio([&] {
        for (char i = 0; i < 5; ++i) {
            // The socket is fetched anew for each frame and checked, since the tool may hold none.
            if (auto socket = tool.socket()) socket->write(QByteArray(640, i));
        }
    });
    audio.join();
    ASSERT_TRUE(waitFor([&] { return connection.binaries.size() == 5; }));
    for (int i = 0; i < 5; ++i) {
        // Frame i is filled with the value i, so a lost or swapped frame shows up as a mismatch.
        EXPECT_EQ(connection.binaries[i], QByteArray(640, static_cast<char>(i)));
    }

    const QString result = QStringLiteral(R"({"text":"你好","type":1})");
    server.sendText(connection, result);
    // An empty text is relayed like any other, hence two entries below.
    server.sendText(connection, QString());
    ASSERT_TRUE(waitFor([&] { return texts.size() == 2; }));
    EXPECT_EQ(texts, (QStringList{result, QString()}));

    // Stopping: close with 1000, then clear.
    tool.socket()->disconnect(1000);
    tool.setSocket(nullptr);
    ASSERT_TRUE(waitFor([&] { return connection.closed; }));
    EXPECT_EQ(connection.closeCode, 1000);
}

TEST_F(ZeqToolTest, KeepsItsSocketUntilClearedThenReconnectsWithNewValues) {
    ZeqTool tool;
    std::vector<bool> states;
    tool.socketisConnectedRelay = [&](bool connected) { states.push_back(connected); };
    tool.connect(QString(), QString(), QString());
    ASSERT_TRUE(waitFor([&] { return states.size() == 1; }));
    // Null strings still yield all three parameters, with empty values.
    EXPECT_EQ(server.lastConnection().requestUrl.query(QUrl::FullyEncoded), QStringLiteral("key=&type=&totype="));

    // A second connect while the socket is present does nothing and prints nothing.
    testing::internal::CaptureStdout();
    tool.connect(QStringLiteral("other"), QStringLiteral("en"), QStringLiteral("ja"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // The server closes: one false relay, the socket stays.
    testing::internal::CaptureStdout();
    server.closeConnection(server.lastConnection(), 4000, QStringLiteral("bye"));
    ASSERT_TRUE(waitFor([&] { return states.size() == 2; }));
    // waitFor returns at the first false; the extra time would let a repeated relay show itself.
    runEventLoopFor(100);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
    const auto lost = printed.find("] 长连接断开\n");
    ASSERT_NE(lost, std::string::npos) << printed;
    EXPECT_NE(printed.find("] websocket is disconnected: bye with code: 4000\n", lost), std::string::npos) << printed;
    ASSERT_TRUE(tool.socket());
    tool.connect(QStringLiteral("other"), QStringLiteral("en"), QStringLiteral("ja"));
    runEventLoopFor(100);
    // The count includes closed connections, so 1 means that no new one was opened.
    EXPECT_EQ(server.connectionCount(), 1u);

    tool.setSocket(nullptr);
    tool.connect(QStringLiteral("k2"), QStringLiteral("en"), QStringLiteral("ja"));
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 2 && states.size() == 3; }));
    EXPECT_EQ(server.lastConnection().requestUrl.query(QUrl::FullyEncoded), QStringLiteral("key=k2&type=en&totype=ja"));
}

TEST_F(ZeqToolTest, UntrustedCertificateOrBadHostOpensNothing) {
    // Without the extra CA the server's certificate fails verification, so the attempt ends in a
    // single false.
    ServiceEndpoints::shared().extraCaFile.clear();
    ZeqTool tool;
    std::vector<bool> states;
    tool.socketisConnectedRelay = [&](bool connected) { states.push_back(connected); };
    tool.connect(QStringLiteral("k"), QStringLiteral("zh"), QStringLiteral("en"));
    ASSERT_TRUE(waitFor([&] { return !states.empty(); }));
    EXPECT_EQ(states, std::vector<bool>{false});
    EXPECT_EQ(server.connectionCount(), 0u);

    ZeqTool badHost;
    // The slash and question mark would spill into the path and query, so no socket is made.
    ServiceEndpoints::shared().speechSocketHost = QStringLiteral("asr.example/x?y=");
    badHost.connect(QStringLiteral("k"), QStringLiteral("zh"), QStringLiteral("en"));
    EXPECT_FALSE(badHost.socket());
}

}  // namespace
