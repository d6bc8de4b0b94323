#include "platform/speechsdk/speech_protocol.h"
#include "platform/speechsdk/web_socket_frames.h"
#include "platform/speechsdk/web_socket_wire.h"
#include "support/test_tls.h"
#include "web_socket_probe.h"
#include "support/wait_until.h"

#include <QNetworkRequest>
#include <QSslServer>
#include <QSslSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace speech;
using namespace wire_test;

namespace {

// What the reader gave, with its bytes copied.
struct Seen {
    WebSocketFrameReader::Event::Kind kind;
    std::string data;
    int code = 0;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << int(seen.kind) << " code " << seen.code << " " << seen.data.size() << " bytes";
}

void drain(WebSocketFrameReader& reader, std::vector<Seen>& seen) {
    for (;;) {
        const auto event = reader.next();
        if (event.kind == WebSocketFrameReader::Event::Kind::NeedMore) return;
        seen.push_back({event.kind, std::string(event.data ? event.data : "", event.size), event.code});
        if (event.kind == WebSocketFrameReader::Event::Kind::Error) return;
    }
}

using Kind = WebSocketFrameReader::Event::Kind;

} // namespace

// Random messages (UTF-8 text and binary, empty to beyond 64 KiB, whole or
// in fragments cut anywhere, characters included, with pings and pongs
// between them) and a close, as one stream cut at random points and fed as
// the wire feeds it (into the room the reader gives): the reader gives back
// exactly the messages and control frames sent, in order, and holds no more
// than a block the size of the largest frame and one read.
TEST(WebSocketFrameReader, ReadsARandomStreamCutAnywhere) {
    const unsigned seed = std::random_device{}();
    std::cout << "seed " << seed << std::endl;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto below = [&](std::size_t n) { return std::size_t(random() % n); };
    auto bytes = [&](std::size_t n) {
        std::string s(n, '\0');
        for (char& c : s) c = char(random());
        return s;
    };
    // Text of `n` bytes or a few more: characters of every UTF-8 length.
    auto text = [&](std::size_t n) {
        std::string s;
        while (s.size() < n) {
            switch (below(4)) {
            case 0: s += char(0x20 + below(0x5f)); break;
            case 1: s += "\xc3\xa9"; break;         // é
            case 2: s += "\xe4\xbd\xa0"; break;     // 你
            default: s += "\xf0\x9f\x98\x80"; break; // 😀
            }
        }
        return s;
    };
    auto size = [&]() -> std::size_t {
        switch (below(6)) {
        case 0: return 0;
        case 1: return 125 + below(3); // around the first length boundary
        case 2: return 65535 + below(3); // around the second
        case 3: return 65536 + below(70000);
        default: return below(3000);
        }
    };

    for (int round = 0; round < 20; ++round) {
        std::string stream;
        std::vector<Seen> expected;
        std::size_t largestFrame = 0;
        auto frame = [&](unsigned first, const std::string& payload) {
            stream += referenceFrame(first, payload);
            largestFrame = std::max(largestFrame, payload.size() + 14);
        };
        const int messages = 1 + int(below(12));
        for (int m = 0; m < messages; ++m) {
            const bool isText = below(2) == 0;
            const std::string message = isText ? text(size()) : bytes(size());
            const std::size_t pieces = 1 + below(4);
            std::size_t at = 0;
            for (std::size_t p = 0; p < pieces; ++p) {
                const bool last = p + 1 == pieces;
                const std::size_t take = last ? message.size() - at : below(message.size() - at + 1);
                const unsigned opcode = p == 0 ? (isText ? 0x1 : 0x2) : 0x0;
                frame((last ? 0x80 : 0x00) | opcode, message.substr(at, take));
                at += take;
                if (!last && below(3) == 0) { // a control frame between two fragments
                    const bool ping = below(2) == 0;
                    const std::string payload = bytes(below(126));
                    frame(0x80 | (ping ? 0x9 : 0xA), payload);
                    expected.push_back({ping ? Kind::Ping : Kind::Pong, payload, 0});
                }
            }
            expected.push_back({isText ? Kind::Text : Kind::Binary, message, 0});
            largestFrame = std::max(largestFrame, message.size() + 14 * pieces);
        }
        const std::string reason = text(below(100)).substr(0, 123);
        frame(0x88, std::string{char(0x0f), char(0xa1)} + reason); // 4001
        expected.push_back({Kind::Close, reason, 4001});

        WebSocketFrameReader reader;
        std::vector<Seen> seen;
        std::size_t largestBlock = 0;
        for (std::size_t at = 0; at < stream.size();) {
            std::size_t piece = std::min(stream.size() - at, below(3) == 0 ? 1 + below(8) : 1 + below(40000));
            if (below(4) == 0) {
                reader.append(stream.data() + at, piece);
            } else {
                char* space = reader.space(piece);
                ASSERT_LE(reader.spaceSize(), piece);
                piece = reader.spaceSize(); // 0: a whole frame is to be read first
                std::copy_n(stream.data() + at, piece, space);
                reader.commit(piece);
            }
            at += piece;
            largestBlock = std::max(largestBlock, reader.capacity());
            drain(reader, seen);
        }
        ASSERT_EQ(seen.size(), expected.size()) << "round " << round;
        for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], expected[i]) << "round " << round << ", event " << i;
        EXPECT_EQ(reader.next().kind, Kind::NeedMore);
        // Whole messages are held where they came; a fragmented one grows
        // by half again at most, and append() takes whatever it is given.
        EXPECT_LE(largestBlock, (largestFrame + 80000) * 3 / 2) << "round " << round;
    }
}

TEST(WebSocketFrameReader, BrokenFramesEndTheStreamWithTheCodeToCloseWith) {
    const struct {
        const char* name;
        std::string bytes;
        int code;
    } cases[] = {
        {"reserved bits", std::string("\xC1\x00", 2), 1002},
        {"unknown opcode", std::string("\x83\x00", 2), 1002},
        {"fragmented ping", std::string("\x09\x00", 2), 1002},
        {"ping over 125 bytes", std::string("\x89\x7e\x00\x7e", 4), 1002},
        {"continuation outside a message", std::string("\x80\x00", 2), 1002},
        {"new message inside a fragmented one", std::string("\x01\x01" "a" "\x81\x00", 5), 1002},
        {"close with a one-byte payload", std::string("\x88\x01\x03", 3), 1002},
        {"message beyond what can be held", std::string("\x82\x7f\x00\x00\x00\x00\x80\x00\x00\x00", 10), 1009},
        {"fragments adding up beyond it",
         std::string("\x02\x01" "x" "\x00\x7f\x00\x00\x00\x00\x7f\xff\xff\xfe", 13), 1009},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebSocketFrameReader reader;
        reader.append(c.bytes.data(), c.bytes.size());
        std::vector<Seen> seen;
        drain(reader, seen);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].kind, Kind::Error);
        EXPECT_EQ(seen[0].code, c.code);
        EXPECT_EQ(reader.next().kind, Kind::Error) << "a broken stream stays broken";
    }
}

// Frames a turn of the wire's loop had no share left for stay in the
// reader: it gives no room for more until next() has taken every whole one,
// so that what it holds stays at a frame and a read, however many small
// frames came in one read.
TEST(WebSocketFrameReader, GivesNoRoomWhileAWholeFrameWaits) {
    std::string stream;
    for (int i = 0; i < 3; ++i) stream += referenceFrame(0x81, "frame " + std::to_string(i));
    stream += referenceFrame(0x82, std::string(100, 'x')).substr(0, 50); // and the start of a fourth
    WebSocketFrameReader reader;
    char* room = reader.space(16 * 1024);
    ASSERT_GE(reader.spaceSize(), stream.size());
    std::copy_n(stream.data(), stream.size(), room);
    reader.commit(stream.size());
    // Reads smaller than the room the block has left: nothing but the
    // frames held stands in their way.
    for (int i = 0; i < 3; ++i) {
        reader.space(1024);
        EXPECT_EQ(reader.spaceSize(), 0u) << "with " << 3 - i << " whole frames held";
        const auto event = reader.next();
        ASSERT_EQ(event.kind, Kind::Text);
        EXPECT_EQ(std::string(event.data, event.size), "frame " + std::to_string(i));
    }
    reader.space(1024);
    EXPECT_EQ(reader.spaceSize(), 1024u) << "the rest of the fourth is read";
}

TEST(WebSocketFrames, AClientFrameIsMaskedWithItsKeyInEveryLengthForm) {
    const unsigned char key[4] = {0x12, 0x34, 0x56, 0x78};
    for (const std::size_t size : {std::size_t(0), std::size_t(7), std::size_t(125), std::size_t(126),
                                   std::size_t(65535), std::size_t(65536), std::size_t(100003)}) {
        SCOPED_TRACE(size);
        std::string payload(size, '\0');
        for (std::size_t i = 0; i < size; ++i) payload[i] = char(i * 7 + 3);
        std::vector<char> out{'x'}; // what the buffer held before stays
        appendWebSocketFrame(out, WebSocketOpcode::Binary, payload.data(), size, 0x12345678);
        EXPECT_EQ(std::string(out.begin(), out.end()), "x" + referenceFrame(0x82, payload, key));
    }
}

namespace {

// A TLS server on 127.0.0.1 that reads an upgrade request and answers it as
// `answer` says (given the request's Sec-WebSocket-Key), then keeps the
// socket open.
class RawTlsServer {
public:
    RawTlsServer(const QSslConfiguration& tls, std::function<QByteArray(const QByteArray& key)> answer)
        : answer_(std::move(answer)) {
        server_.setSslConfiguration(tls);
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    request_ += socket->readAll();
                    if (!request_.contains("\r\n\r\n") || answered_) return;
                    answered_ = true;
                    QByteArray key;
                    for (const QByteArray& line : request_.split('\n'))
                        if (line.toLower().startsWith("sec-websocket-key:")) key = line.mid(18).trimmed();
                    socket->write(answer_(key));
                });
            }
        });
        server_.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return server_.serverPort(); }

private:
    QSslServer server_;
    std::function<QByteArray(const QByteArray&)> answer_;
    QByteArray request_;
    bool answered_ = false;
};

// A server in the clear made of plain socket calls, so that the test decides
// what its kernel does: it answers the upgrade, then sends what it is given,
// and closes with what it was sent unread, which the kernel answers with a
// reset.
class RawServer {
public:
    RawServer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&at), sizeof at);
        ::listen(listen_, 1);
        socklen_t size = sizeof at;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&at), &size);
        port_ = ntohs(at.sin_port);
    }
    ~RawServer() {
        if (peer_ >= 0) ::close(peer_);
        ::close(listen_);
    }
    quint16 port() const { return port_; }
    // Takes the connection and answers its upgrade, as far as the sockets
    // allow now: true once answered.
    bool serveUpgrade() {
        if (peer_ < 0) peer_ = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK);
        if (peer_ < 0) return false;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(peer_, buffer, sizeof buffer, 0)) > 0;) request_.append(buffer, n);
        if (answered_ || !request_.contains("\r\n\r\n")) return answered_;
        QByteArray key;
        for (const QByteArray& line : request_.split('\n'))
            if (line.toLower().startsWith("sec-websocket-key:")) key = line.mid(18).trimmed();
        send(upgradeAnswer(key).toStdString());
        answered_ = true;
        return true;
    }
    // What the client sent that the server has not read.
    int unread() const {
        int bytes = 0;
        ::ioctl(peer_, FIONREAD, &bytes);
        return bytes;
    }
    void send(const std::string& bytes) { ASSERT_EQ(::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size())); }
    void closeUnread() {
        ::close(peer_);
        peer_ = -1;
    }

private:
    int listen_ = -1;
    int peer_ = -1;
    quint16 port_ = 0;
    QByteArray request_;
    bool answered_ = false;
};

// Qt's WebSocket server (secure or not) on 127.0.0.1 that echoes every
// message and sends its own in frames of `frameSize` bytes.
struct EchoServer {
    QWebSocketServer server;
    QList<QWebSocket*> peers;
    QList<QByteArray> pongs;
    int peerCloseCode = 0;
    QString peerCloseReason;

    explicit EchoServer(bool secure, quint64 frameSize = 1000)
        : server(QStringLiteral("echo"), secure ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode) {
        if (secure) server.setSslConfiguration(TestTls::shared().serverConfiguration());
        QObject::connect(&server, &QWebSocketServer::newConnection, [this, frameSize] {
            while (QWebSocket* peer = server.nextPendingConnection()) {
                peers.append(peer);
                peer->setOutgoingFrameSize(frameSize);
                QObject::connect(peer, &QWebSocket::textMessageReceived, peer,
                                 [peer](const QString& m) { peer->sendTextMessage(m); });
                QObject::connect(peer, &QWebSocket::binaryMessageReceived, peer,
                                 [peer](const QByteArray& m) { peer->sendBinaryMessage(m); });
                QObject::connect(peer, &QWebSocket::pong, peer,
                                 [this](quint64, const QByteArray& payload) { pongs.append(payload); });
                QObject::connect(peer, &QWebSocket::disconnected, peer, [this, peer] {
                    peerCloseCode = int(peer->closeCode());
                    peerCloseReason = peer->closeReason();
                });
            }
        });
        server.listen(QHostAddress::LocalHost);
    }
    ~EchoServer() { qDeleteAll(peers); }
};

} // namespace

// Against Qt's own WebSocket server: the upgrade with our headers, messages
// of every length form both ways (the server's in fragments), its ping
// answered, and its close read with code and reason; over TLS to an
// address and to a name, and in the clear.
TEST(WebSocketWire, TalksToAWebSocketServerAndReadsItsClose) {
    const struct {
        const char* name;
        bool secure;
        QString host;
    } cases[] = {
        {"TLS to an address", true, QStringLiteral("127.0.0.1")},
        {"TLS to a name", true, QStringLiteral("localhost")},
        {"in the clear", false, QStringLiteral("127.0.0.1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EchoServer server(c.secure);
        ASSERT_TRUE(server.server.isListening());
        Probe probe(trustingTheTestAuthority());
        probe.open(QStringLiteral("%1://%2:%3/speech/v1?language=zh-CN")
                       .arg(c.secure ? "wss" : "ws", c.host)
                       .arg(server.server.serverPort()));
        ASSERT_TRUE(waitUntil([&] { return probe.opened || probe.closedCount; })) << "neither open nor closed";
        ASSERT_TRUE(probe.opened) << probe.wire->errorString().toStdString();
        ASSERT_EQ(server.peers.size(), 1);
        QWebSocket& peer = *server.peers.first();
        EXPECT_EQ(peer.request().rawHeader("X-ConnectionId"), "0123");
        EXPECT_EQ(peer.requestUrl().path(), "/speech/v1");
        EXPECT_EQ(peer.requestUrl().query(), "language=zh-CN");

        QList<QByteArray> sent;
        for (const int size : {0, 125, 126, 65536, 70001}) {
            QByteArray text(size, 'a');
            for (int i = 0; i < size; ++i) text[i] = char('a' + i % 26);
            sent.append(text);
            probe.wire->sendText(text);
            probe.wire->sendBinary(text + '\0');
        }
        ASSERT_TRUE(waitUntil([&] { return probe.texts.size() == sent.size() && probe.binaries.size() == sent.size(); }));
        for (int i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(probe.texts[i], sent[i]);
            EXPECT_EQ(probe.binaries[i], sent[i] + '\0');
        }

        peer.ping("are you there");
        ASSERT_TRUE(waitUntil([&] { return !server.pongs.isEmpty(); }));
        EXPECT_EQ(server.pongs.first(), "are you there");

        peer.close(QWebSocketProtocol::CloseCode(4403), QStringLiteral("key expired"));
        ASSERT_TRUE(waitUntil([&] { return probe.closedCount > 0; }));
        EXPECT_EQ(probe.wire->closeCode(), 4403);
        EXPECT_EQ(probe.wire->closeReason(), "key expired");
        runEventLoopFor(50);
        EXPECT_EQ(probe.closedCount, 1) << "closed is said once";
    }
}

// Our close reaches the server with its code and reason, and ends the wire
// once the server answers; a server that just goes is a close with 1006 and
// a reason to give.
TEST(WebSocketWire, EndsAsEitherSideEndsIt) {
    for (const bool ours : {true, false}) {
        SCOPED_TRACE(ours ? "our close" : "the server goes");
        EchoServer server(true);
        Probe probe(trustingTheTestAuthority());
        probe.open(QStringLiteral("wss://127.0.0.1:%1/").arg(server.server.serverPort()));
        ASSERT_TRUE(waitUntil([&] { return probe.opened || probe.closedCount; }));
        ASSERT_TRUE(probe.opened) << probe.wire->errorString().toStdString();
        if (ours) {
            probe.wire->close(1000, "done");
            EXPECT_EQ(probe.closedCount, 0) << "not from inside the call";
            ASSERT_TRUE(waitUntil([&] { return probe.closedCount > 0 && server.peerCloseCode != 0; }));
            EXPECT_EQ(server.peerCloseCode, 1000);
            EXPECT_EQ(server.peerCloseReason, "done");
            EXPECT_EQ(probe.wire->closeCode(), 1000);
        } else {
            server.peers.first()->abort();
            ASSERT_TRUE(waitUntil([&] { return probe.closedCount > 0; }));
            EXPECT_EQ(probe.wire->closeCode(), 1006);
            EXPECT_FALSE(probe.wire->errorString().isEmpty());
            probe.wire->sendText("after the end"); // ignored, not a crash
        }
        runEventLoopFor(50);
        EXPECT_EQ(probe.closedCount, 1);
    }
}

// The service sends its last result and its close, then closes its socket
// while our audio still comes: its kernel answers that audio with a reset,
// and our next write fails before we have read what it sent. What came
// before the reset still counts: the result is delivered and the close read
// with its code and reason, not taken for a lost connection.
TEST(WebSocketWire, WhatTheServerSentBeforeItsSocketWentIsReadWhenAWriteFails) {
    RawServer server;
    Probe probe(QSslConfiguration::defaultConfiguration());
    probe.open(QStringLiteral("ws://127.0.0.1:%1/").arg(server.port()));
    ASSERT_TRUE(waitUntil([&] { return server.serveUpgrade() && (probe.opened || probe.closedCount); }));
    ASSERT_TRUE(probe.opened) << probe.wire->errorString().toStdString();
    probe.wire->sendBinary(QByteArray(1000, 'a'));
    ASSERT_TRUE(waitUntil([&] { return server.unread() > 0; }));

    // From here the event loop does not run until a write has failed: our
    // side reads nothing before it.
    const std::string reason = "Exceeded maximum connection duration";
    ASSERT_NO_FATAL_FAILURE(server.send(referenceFrame(0x81, "last result") + referenceFrame(0x88, std::string("\x03\xe8") + reason)));
    server.closeUnread();
    for (int i = 0; i < 5000 && probe.wire->unsentBytes() == 0; ++i) {
        probe.wire->sendBinary(QByteArray(1000, 'b'));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(probe.wire->unsentBytes(), 0u) << "no write failed";

    ASSERT_TRUE(waitUntil([&] { return probe.closedCount > 0; }));
    EXPECT_EQ(probe.texts, QList<QByteArray>{"last result"});
    EXPECT_EQ(probe.wire->closeCode(), 1000) << probe.wire->errorString().toStdString();
    EXPECT_EQ(probe.wire->closeReason().toStdString(), reason);
    runEventLoopFor(50);
    EXPECT_EQ(probe.closedCount, 1);
}

// An upgrade that fails says why, never opens, and reads as the backend
// reads a failed handshake: a refusal by its HTTP status, the rest as a
// service out of reach.
TEST(WebSocketWire, AFailedUpgradeSaysWhy) {
    const QByteArray refusal = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const auto accepting = [](const QByteArray& acceptValue) {
        return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: " + acceptValue + "\r\n\r\n";
    };
    const struct {
        const char* name;
        QSslConfiguration serverTls;
        bool clientTrustsTheAuthority;
        std::function<QByteArray(const QByteArray&)> answer;
        QString says;
        protocol::Fault fault;
    } cases[] = {
        {"HTTP refusal", TestTls::shared().serverConfiguration(), true, [&](const QByteArray&) { return refusal; },
         "status code: 403", protocol::Fault::Refused},
        {"an Accept that does not answer our key", TestTls::shared().serverConfiguration(), true,
         [&](const QByteArray& key) { return accepting(QByteArray(key).replace(0, 1, "Z")); }, "Sec-WebSocket-Accept",
         protocol::Fault::Unreachable},
        {"no upgrade", TestTls::shared().serverConfiguration(), true,
         [&](const QByteArray&) { return QByteArray("HTTP/1.1 101 Switching Protocols\r\nConnection: close\r\n\r\n"); },
         "did not upgrade", protocol::Fault::Unreachable},
        {"a certificate for another host", TestTls::shared().elsewhereConfiguration(), true,
         [&](const QByteArray&) { return refusal; }, "certificate", protocol::Fault::Unreachable},
        {"an authority the client does not trust", TestTls::shared().serverConfiguration(), false,
         [&](const QByteArray&) { return refusal; }, "certificate", protocol::Fault::Unreachable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawTlsServer server(c.serverTls, c.answer);
        Probe probe(c.clientTrustsTheAuthority ? trustingTheTestAuthority() : QSslConfiguration::defaultConfiguration());
        probe.open(QStringLiteral("wss://127.0.0.1:%1/speech").arg(server.port()));
        ASSERT_TRUE(waitUntil([&] { return probe.closedCount > 0; }));
        EXPECT_FALSE(probe.opened);
        const QString error = probe.wire->errorString();
        EXPECT_TRUE(error.contains(c.says, Qt::CaseInsensitive)) << error.toStdString();
        EXPECT_EQ(protocol::classifyHandshakeError(error), c.fault) << error.toStdString();
    }
}

// The upgrade's answer may name only an extension or a subprotocol the
// request offered (one subprotocol at most); any other fails the connection
// before it opens, as the frames would not mean what the wire reads them as.
TEST(WebSocketWire, TheUpgradeTakesOnlyAnExtensionOrSubprotocolItOffered) {
    const struct {
        const char* name;
        QByteArray offered; // header lines of the request
        QByteArray answered; // header lines of the answer
        bool opens;
    } cases[] = {
        {"nothing offered, nothing named", "", "", true},
        {"an extension not offered", "", "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n",
         false},
        {"an extension among others offered", "Sec-WebSocket-Extensions: x-one, x-two; level=1\r\n",
         "Sec-WebSocket-Extensions: x-two; level=1\r\n", true},
        {"an offered extension and one not offered", "Sec-WebSocket-Extensions: x-one\r\n",
         "Sec-WebSocket-Extensions: x-one\r\nSec-WebSocket-Extensions: permessage-deflate\r\n", false},
        {"a subprotocol not offered", "", "Sec-WebSocket-Protocol: chat\r\n", false},
        {"a subprotocol offered", "Sec-WebSocket-Protocol: speech, chat\r\n", "sec-websocket-protocol: chat\r\n", true},
        {"two of the subprotocols offered", "Sec-WebSocket-Protocol: speech, chat\r\n",
         "Sec-WebSocket-Protocol: speech, chat\r\n", false},
        {"a subprotocol other than those offered", "Sec-WebSocket-Protocol: speech\r\n",
         "Sec-WebSocket-Protocol: speech2\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawTlsServer server(TestTls::shared().serverConfiguration(),
                            [&](const QByteArray& key) { return upgradeAnswer(key, c.answered); });
        Probe probe(trustingTheTestAuthority());
        QNetworkRequest request{QUrl(QStringLiteral("wss://127.0.0.1:%1/speech").arg(server.port()))};
        for (const QByteArray& line : c.offered.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0) request.setRawHeader(line.left(colon), line.mid(colon + 1).trimmed());
        }
        probe.wire->open(request);
        ASSERT_TRUE(waitUntil([&] { return probe.opened || probe.closedCount > 0; }));
        EXPECT_EQ(probe.opened, c.opens) << probe.wire->errorString().toStdString();
        if (!c.opens) {
            EXPECT_TRUE(probe.wire->errorString().contains("did not offer")) << probe.wire->errorString().toStdString();
            EXPECT_EQ(protocol::classifyHandshakeError(probe.wire->errorString()), protocol::Fault::Unreachable);
        }
    }
}
