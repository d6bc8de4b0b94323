/*
 * Drives the socket through one whole connection to a test server: connect, filter incoming
 * messages, send audio-sized binary data, close. Both callbacks are set before connect, so the
 * first state change is not missed.
 */
#include "voice/vt_yd_socket.h"

#include "socket_test_fixture.h"

namespace {

using VtYDSocketTest = SocketTest;

TEST_F(VtYDSocketTest, OnlyRecognitionEnvelopesReachTheSubject) {
    VtYDSocket socket;
    std::vector<bool> states;
    std::vector<VtYDTranslateSuperSocketItem> items;
    socket.socketisConnectedRelay = [&](bool connected) { states.push_back(connected); };
    socket.translateSubject = [&](const VtYDTranslateSuperSocketItem& item) { items.push_back(item); };
    socket.connect(QUrl(QStringLiteral("wss://%1/yd").arg(server.host())));
    ASSERT_TRUE(waitFor([&] { return states.size() == 1; }));

    auto& connection = server.lastConnection();
    // Only the last text gets through. The capital letter and the trailing space show that action
    // is matched exactly, "garbage" is no JSON, and segId is a text where a number belongs.
    for (const char* text : {R"({"action":"Recognition","result":{"context":"a"}})",
                             R"({"action":"recognition ","result":{"context":"b"}})", "garbage",
                             R"({"action":"recognition","result":{"segId":"1"}})",
                             R"({"action":"recognition","result":{"context":"早","tranContent":"morning"}})"}) {
        server.sendText(connection, QString::fromUtf8(text));
    }
    server.sendBinary(connection, QByteArray(3, 'x'));
    ASSERT_TRUE(waitFor([&] { return items.size() == 1; }));
    // The binary message follows the good text, so this leaves time for it to be wrongly
    // delivered.
    runEventLoopFor(50);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].errorCode, QStringLiteral("0"));
    EXPECT_EQ(items[0].result->tranContent, QStringLiteral("morning"));

    socket.send(QByteArray(640, 'z'));
    ASSERT_TRUE(waitFor([&] { return connection.binaries.size() == 1; }));
    socket.disconnect();
    EXPECT_FALSE(socket.socket());
    ASSERT_TRUE(waitFor([&] { return connection.closed; }));
    EXPECT_EQ(connection.closeCode, 1000);
}

}  // namespace
