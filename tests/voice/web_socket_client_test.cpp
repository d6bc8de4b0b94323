/*
 * Checks which events a client reports over the life of a connection, chiefly that each attempt
 * ends in a single closing event. The tests end it in four ways: a silent peer, a refused port, a
 * close during the handshake and an abort after opening. Each waits for the expected events, then
 * runs the event loop longer so that a second ending would show up.
 */
#include "voice/web_socket_client.h"

#include "socket_test_fixture.h"

#include <QTcpServer>

namespace {

using Kind = WebSocketEvent::Kind;

class WebSocketClientTest : public SocketTest {
protected:
    std::vector<Kind> kinds;
    std::function<void(const WebSocketEvent&)> record = [this](const WebSocketEvent& event) { kinds.push_back(event.kind); };
};

// A connection ends with exactly one of disconnected, error or cancelled.
TEST_F(WebSocketClientTest, AHandshakeThatNeverEndsTimesOutOnce) {
    // The system completes the TCP connection for a listening socket, but no TLS answer follows,
    // so just the client's own 300 ms limit can end the attempt.
    QTcpServer silent;  // accepts, never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QString description;
    WebSocketClient client(QUrl(QStringLiteral("wss://127.0.0.1:%1/").arg(silent.serverPort())),
                           std::chrono::milliseconds(300), ServiceEndpoints::shared().sslConfiguration());
    client.setOnEvent([&](const WebSocketEvent& event) {
        kinds.push_back(event.kind);
        description = event.text;
    });
    client.connect();
    ASSERT_TRUE(waitFor([&] { return !kinds.empty(); }, 3000));
    runEventLoopFor(200);
    EXPECT_EQ(kinds, std::vector<Kind>{Kind::error});
    EXPECT_EQ(description, QStringLiteral("The request timed out."));
}

TEST_F(WebSocketClientTest, ARefusedConnectionIsOneError) {
    server.stopListening();
    WebSocketClient client(QUrl(QStringLiteral("wss://%1/").arg(server.host())), std::chrono::seconds(5),
                           ServiceEndpoints::shared().sslConfiguration());
    client.setOnEvent(record);
    client.connect();
    ASSERT_TRUE(waitFor([&] { return !kinds.empty(); }));
    runEventLoopFor(200);
    EXPECT_EQ(kinds, std::vector<Kind>{Kind::error});
}

TEST_F(WebSocketClientTest, ClosingWhileOpeningCancelsAndWritesAreDroppedUntilOpen) {
    WebSocketClient client(QUrl(QStringLiteral("wss://%1/").arg(server.host())), std::chrono::seconds(5),
                           ServiceEndpoints::shared().sslConfiguration());
    client.setOnEvent(record);
    client.connect();
    // No event loop has run since connect, so the socket is not open yet. This text must be
    // dropped, not queued for later.
    client.write(QStringLiteral("too early"));
    client.disconnect(1000);
    runEventLoopFor(300);
    EXPECT_EQ(kinds, std::vector<Kind>{Kind::cancelled});
    // Whether the server saw a connection before the cancel depends on timing, so the loop accepts
    // none.
    for (std::size_t i = 0; i < server.connectionCount(); ++i) EXPECT_TRUE(server.connection(i).texts.isEmpty());
}

TEST_F(WebSocketClientTest, AnAbortedConnectionIsOneDisconnect) {
    WebSocketClient client(QUrl(QStringLiteral("wss://%1/").arg(server.host())), std::chrono::seconds(5),
                           ServiceEndpoints::shared().sslConfiguration());
    client.setOnEvent(record);
    client.connect();
    ASSERT_TRUE(waitFor([&] { return kinds.size() == 1; }));
    server.abortConnection(server.lastConnection());
    ASSERT_TRUE(waitFor([&] { return kinds.size() == 2; }));
    runEventLoopFor(200);
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds[0], Kind::connected);
    // An abort may surface as a plain disconnect or as an error, so either kind passes, but not
    // both.
    EXPECT_TRUE(kinds[1] == Kind::disconnected || kinds[1] == Kind::error);
}

}  // namespace
