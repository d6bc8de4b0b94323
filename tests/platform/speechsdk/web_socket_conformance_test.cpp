// The wire against a hostile or broken service: a server on 127.0.0.1 that
// upgrades as a WebSocket server does and then plays one case of a table
// per connection, byte for byte (the families of the common conformance
// suite: framing, pings, reserved bits, opcodes, fragmentation, UTF-8,
// close, limits), and checks what the wire sends back and what it reports.

#include "platform/speechsdk/web_socket_frames.h"
#include "platform/speechsdk/web_socket_wire.h"
#include "support/test_tls.h"
#include "support/wait_until.h"
#include "web_socket_probe.h"

#include <QThread>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUtf8StringView>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <semaphore>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace speech;
using namespace wire_test;

namespace {

// One connection to the case server, and the client's frames as read by a
// plain parser of its own (the client masks every frame).
struct CasePeer {
    struct Frame {
        unsigned opcode = 0;
        QByteArray payload;
    };
    QTcpSocket* socket = nullptr;
    QByteArray in;
    bool upgraded = false;
    bool gone = false;
    QList<Frame> frames;
    QString violation; // what in the client's frames breaks the protocol

    void parse() {
        for (;;) {
            if (in.size() < 2) return;
            const auto* b = reinterpret_cast<const unsigned char*>(in.constData());
            std::uint64_t length = b[1] & 0x7f;
            qsizetype at = 2;
            if (length == 126) {
                if (in.size() < 4) return;
                length = (std::uint64_t(b[2]) << 8) | b[3];
                at = 4;
            } else if (length == 127) {
                if (in.size() < 10) return;
                length = 0;
                for (int i = 0; i < 8; ++i) length = (length << 8) | b[2 + i];
                at = 10;
            }
            const bool masked = (b[1] & 0x80) != 0;
            if (std::uint64_t(in.size()) < at + (masked ? 4 : 0) + length) return;
            if (!masked) violation = "an unmasked frame";
            if (b[0] & 0x70) violation = "reserved bits set";
            if (!(b[0] & 0x80)) violation = "a fragmented frame"; // the wire sends whole messages
            Frame frame;
            frame.opcode = b[0] & 0x0f;
            const unsigned char* key = b + at;
            if (masked) at += 4;
            frame.payload = in.mid(at, qsizetype(length));
            if (masked)
                for (qsizetype i = 0; i < frame.payload.size(); ++i) frame.payload[i] = char(frame.payload[i] ^ key[i % 4]);
            in.remove(0, at + qsizetype(length));
            frames.append(frame);
        }
    }
    QList<QByteArray> payloadsOf(unsigned opcode) const {
        QList<QByteArray> found;
        for (const Frame& f : frames)
            if (f.opcode == opcode) found.append(f.payload);
        return found;
    }
};

// A WebSocket server on 127.0.0.1, plain or over TLS, that upgrades each
// connection and then sends only what a test writes.
class CaseServer {
public:
    explicit CaseServer(bool tls) {
        if (tls) {
            auto* secure = new QSslServer;
            secure->setSslConfiguration(TestTls::shared().serverConfiguration());
            server_.reset(secure);
            QObject::connect(secure, &QSslServer::pendingConnectionAvailable, [this] { accept(); });
        } else {
            server_.reset(new QTcpServer);
            QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, [this] { accept(); });
        }
        server_->listen(QHostAddress::LocalHost);
    }
    ~CaseServer() {
        for (auto& p : peers_) delete p->socket;
    }
    quint16 port() const { return server_->serverPort(); }
    CasePeer* latest() { return peers_.empty() ? nullptr : peers_.back().get(); }

    // After the upgrade: reads nothing more (the kernel's buffers fill and
    // the client's writes stop), as a service that never reads.
    bool reads = true;
    // After the upgrade: what the client sends is read and dropped, not
    // parsed (a flood's answers).
    bool keepsFrames = true;
    // Called once a connection has upgraded.
    std::function<void(CasePeer&)> onUpgraded;

    // A service that did not read takes up reading.
    void startReading(CasePeer& peer) {
        reads = true;
        peer.socket->setReadBufferSize(0);
        onReadable(peer);
    }

    void write(CasePeer& peer, const std::string& bytes) { peer.socket->write(bytes.data(), qint64(bytes.size())); }
    static bool flushed(const CasePeer& peer) {
        if (peer.gone || !peer.socket) return true;
        if (peer.socket->bytesToWrite() > 0) return false;
        auto* secure = qobject_cast<QSslSocket*>(peer.socket);
        return !secure || secure->encryptedBytesToWrite() == 0;
    }

private:
    void accept() {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            peers_.push_back(std::make_unique<CasePeer>());
            CasePeer* peer = peers_.back().get();
            peer->socket = socket;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, peer] { onReadable(*peer); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [peer] { peer->gone = true; });
        }
    }
    void onReadable(CasePeer& peer) {
        if (peer.upgraded && !reads) return;
        if (peer.upgraded && !keepsFrames) {
            peer.socket->skip(peer.socket->bytesAvailable());
            return;
        }
        peer.in += peer.socket->readAll();
        if (peer.upgraded) {
            peer.parse();
            return;
        }
        const qsizetype end = peer.in.indexOf("\r\n\r\n");
        if (end < 0) return;
        QByteArray key;
        for (const QByteArray& line : peer.in.left(end).split('\n'))
            if (line.toLower().startsWith("sec-websocket-key:")) key = line.mid(18).trimmed();
        peer.in.remove(0, end + 4);
        peer.socket->write(upgradeAnswer(key));
        peer.upgraded = true;
        if (!reads) peer.socket->setReadBufferSize(1);
        peer.parse();
        if (onUpgraded) onUpgraded(peer);
    }

    std::unique_ptr<QTcpServer> server_;
    std::vector<std::unique_ptr<CasePeer>> peers_;
};

std::string frame(unsigned first, const std::string& payload) { return referenceFrame(first, payload); }
std::string text(const std::string& payload) { return frame(0x81, payload); }
std::string closeFrame(int code, const std::string& reason = {}) {
    return frame(0x88, std::string{char(code >> 8), char(code & 0xff)} + reason);
}
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (const int v : values) s += char(v);
    return s;
}
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = char('a' + i % 26);
    return s;
}
// `s` cut into pieces of `n` bytes, each written on its own.
std::vector<std::string> chopped(const std::string& s, std::size_t n) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < s.size(); at += n) pieces.push_back(s.substr(at, n));
    return pieces;
}

struct Message {
    bool text;
    std::string data;
};

struct ConformanceCase {
    const char* family;
    std::string name;
    std::vector<std::string> writes; // written in turn, each flushed before the next
    // Messages: the wire delivers `messages` and answers `pongs`, and closes
    // cleanly when the server then closes. Fails: it fails the connection
    // with `code` (its close frame carries it) after delivering `messages`.
    // Closes: the server's close (in `writes`) is answered and reported as
    // `code`.
    enum class Outcome { Messages, Fails, Closes } outcome;
    int code = 0;
    std::vector<Message> messages = {};
    std::vector<std::string> pongs = {};
    std::string reason = {}; // Closes: the reason reported
};

using Outcome = ConformanceCase::Outcome;

std::vector<ConformanceCase> conformanceCases() {
    std::vector<ConformanceCase> cases;
    const auto add = [&](ConformanceCase c) { cases.push_back(std::move(c)); };

    // Framing: every length form, whole and cut in pieces; and frames a
    // server may not send.
    for (const std::size_t n : {0, 125, 126, 127, 128, 65535, 65536}) {
        add({"framing", "text of " + std::to_string(n), {text(pattern(n))}, Outcome::Messages, 0, {{true, pattern(n)}}});
        add({"framing", "binary of " + std::to_string(n), {frame(0x82, pattern(n))}, Outcome::Messages, 0,
             {{false, pattern(n)}}});
    }
    add({"framing", "text of 65536 in 997-byte writes", chopped(text(pattern(65536)), 997), Outcome::Messages, 0,
         {{true, pattern(65536)}}});
    add({"framing", "binary cut inside its header", chopped(frame(0x82, pattern(300)), 1), Outcome::Messages, 0,
         {{false, pattern(300)}}});
    {
        std::string masked = referenceFrame(0x81, "hello", reinterpret_cast<const unsigned char*>("\x01\x02\x03\x04"));
        add({"framing", "a masked frame", {text("before"), masked}, Outcome::Fails, 1002, {{true, "before"}}});
    }
    add({"framing", "a 64-bit length with its top bit set", {bytes({0x82, 0x7f, 0x80, 0, 0, 0, 0, 0, 0, 1})},
         Outcome::Fails, 1002});
    add({"framing", "125 bytes in the 16-bit form", {bytes({0x82, 0x7e, 0x00, 0x7d}) + pattern(125)}, Outcome::Fails,
         1002});
    add({"framing", "65535 bytes in the 64-bit form",
         {bytes({0x82, 0x7f, 0, 0, 0, 0, 0, 0, 0xff, 0xff}) + pattern(65535)}, Outcome::Fails, 1002});

    // Pings: answered with their payload, as they come or cut in pieces;
    // pongs nobody asked for are let be.
    add({"ping", "an empty ping", {frame(0x89, "")}, Outcome::Messages, 0, {}, {""}});
    add({"ping", "a ping of 125 binary bytes", {frame(0x89, bytes({0, 0xff, 0xfe}) + std::string(122, '\xfe'))},
         Outcome::Messages, 0, {}, {bytes({0, 0xff, 0xfe}) + std::string(122, '\xfe')}});
    add({"ping", "a ping of 126 bytes", {frame(0x89, pattern(126))}, Outcome::Fails, 1002});
    add({"ping", "a ping written a byte at a time", chopped(frame(0x89, pattern(125)), 1), Outcome::Messages, 0, {},
         {pattern(125)}});
    add({"ping", "a pong nobody asked for", {frame(0x8a, "unasked"), text("after")}, Outcome::Messages, 0,
         {{true, "after"}}});
    add({"ping", "a pong nobody asked for, then a ping", {frame(0x8a, "unasked"), frame(0x89, "asked")},
         Outcome::Messages, 0, {}, {"asked"}});
    {
        std::string pings;
        std::vector<std::string> payloads;
        for (int i = 0; i < 10; ++i) {
            payloads.push_back("ping " + std::to_string(i));
            pings += frame(0x89, payloads.back());
        }
        add({"ping", "ten pings at once", {pings}, Outcome::Messages, 0, {}, payloads});
        add({"ping", "ten pings a byte at a time", chopped(pings, 1), Outcome::Messages, 0, {}, payloads});
    }

    // Reserved bits: no extension is agreed on, so any of them fails.
    const struct {
        int first;
        const char* what;
    } reserved[] = {{0x81 | 0x40, "RSV1 on text"}, {0x81 | 0x20, "RSV2 on text after a message"},
                    {0x81 | 0x30, "RSV2+3 on text"}, {0x82 | 0x10, "RSV3 on binary"},
                    {0x89 | 0x60, "RSV1+2 on a ping"}, {0x88 | 0x70, "every RSV on a close"}};
    for (const auto& r : reserved) {
        const bool after = std::string(r.what).find("after") != std::string::npos;
        std::vector<std::string> writes;
        if (after) writes.push_back(text("first"));
        writes.push_back(frame(unsigned(r.first), "x") + text("never"));
        add({"reserved bits", r.what, writes, Outcome::Fails, 1002, after ? std::vector<Message>{{true, "first"}}
                                                                           : std::vector<Message>{}});
    }

    // Opcodes nobody defined, data and control, bare or with a payload.
    for (const int opcode : {3, 4, 5, 6, 7, 11, 12, 13, 14, 15}) {
        add({"opcodes", "opcode " + std::to_string(opcode), {text("first"), frame(0x80 | unsigned(opcode), "")},
             Outcome::Fails, 1002, {{true, "first"}}});
        add({"opcodes", "opcode " + std::to_string(opcode) + " with a payload",
             {frame(0x80 | unsigned(opcode), "payload")}, Outcome::Fails, 1002});
    }

    // Fragmentation.
    add({"fragmentation", "text in two fragments", {frame(0x01, "frag") + frame(0x80, "ment")}, Outcome::Messages, 0,
         {{true, "fragment"}}});
    add({"fragmentation", "a fragmented ping", {frame(0x09, "a") + frame(0x80, "b")}, Outcome::Fails, 1002});
    add({"fragmentation", "a fragmented pong", {frame(0x0a, "a") + frame(0x80, "b")}, Outcome::Fails, 1002});
    add({"fragmentation", "pings between the fragments",
         {frame(0x01, "one ") + frame(0x89, "p1") + frame(0x00, "two ") + frame(0x89, "p2") + frame(0x80, "three")},
         Outcome::Messages, 0, {{true, "one two three"}}, {"p1", "p2"}});
    add({"fragmentation", "pings between the fragments, a byte at a time",
         chopped(frame(0x02, "one ") + frame(0x89, "p1") + frame(0x00, "two ") + frame(0x8a, "unasked") +
                     frame(0x80, "three"),
                 1),
         Outcome::Messages, 0, {{false, "one two three"}}, {"p1"}});
    {
        std::string pieces = frame(0x01, "");
        std::string whole;
        for (int i = 0; i < 40; ++i) {
            pieces += frame(0x00, std::string(1, char('a' + i % 26)));
            whole += char('a' + i % 26);
        }
        pieces += frame(0x80, "");
        add({"fragmentation", "text in one-byte and empty fragments", {pieces}, Outcome::Messages, 0, {{true, whole}}});
    }
    add({"fragmentation", "a big binary in fragments between pings",
         {frame(0x02, pattern(70000)) + frame(0x89, "mid") + frame(0x00, pattern(65536)) + frame(0x80, pattern(3))},
         Outcome::Messages, 0, {{false, pattern(70000) + pattern(65536) + pattern(3)}}, {"mid"}});
    add({"fragmentation", "a final continuation without a start", {frame(0x80, "lost")}, Outcome::Fails, 1002});
    add({"fragmentation", "a continuation without a start", {frame(0x00, "lost") + frame(0x80, "end")},
         Outcome::Fails, 1002});
    add({"fragmentation", "a text inside a fragmented text", {frame(0x01, "start") + text("again")}, Outcome::Fails,
         1002});
    add({"fragmentation", "a binary start inside a fragmented text", {frame(0x01, "start") + frame(0x02, "again")},
         Outcome::Fails, 1002});
    add({"fragmentation", "a fragmented text, a ping, a new text",
         {frame(0x01, "start") + frame(0x89, "p") + text("again")}, Outcome::Fails, 1002, {}, {"p"}});

    // UTF-8: text is checked whole and across fragments, and fails as soon
    // as its bytes cannot be UTF-8 (before the rest of the message comes).
    const struct {
        const char* what;
        std::string bytes;
        bool valid;
    } utf8[] = {
        {"Greek", "\xce\xba\xe1\xbd\xb9\xcf\x83\xce\xbc\xce\xb5", true},
        {"the first of each length", bytes({0x00, 0xc2, 0x80, 0xe0, 0xa0, 0x80, 0xf0, 0x90, 0x80, 0x80}), true},
        {"the last of each length", bytes({0x7f, 0xdf, 0xbf, 0xef, 0xbf, 0xbf, 0xf4, 0x8f, 0xbf, 0xbf}), true},
        {"around the surrogates", bytes({0xed, 0x9f, 0xbf, 0xee, 0x80, 0x80, 0xef, 0xbf, 0xbd}), true},
        {"a continuation byte alone", bytes({0x61, 0x80, 0x61}), false},
        {"an overlong NUL", bytes({0xc0, 0x80}), false},
        {"an overlong slash in three bytes", bytes({0xe0, 0x80, 0xaf}), false},
        {"an overlong in four bytes", bytes({0xf0, 0x8f, 0xbf, 0xbf}), false},
        {"a high surrogate", bytes({0xed, 0xa0, 0x80}), false},
        {"a low surrogate", bytes({0xed, 0xbf, 0xbf}), false},
        {"past U+10FFFF", bytes({0xf4, 0x90, 0x80, 0x80}), false},
        {"F5", bytes({0xf5, 0x80, 0x80, 0x80}), false},
        {"FE", bytes({0xfe}), false},
        {"FF", bytes({0xff}), false},
        {"a character cut at the end", bytes({0x61, 0xe4, 0xbd}), false},
        {"a lead byte before ASCII", bytes({0xe4, 0x61, 0x62}), false},
    };
    for (const auto& u : utf8) {
        add({"utf-8", std::string(u.what) + " in one frame", {text(u.bytes)},
             u.valid ? Outcome::Messages : Outcome::Fails, u.valid ? 0 : 1007,
             u.valid ? std::vector<Message>{{true, u.bytes}} : std::vector<Message>{}});
        // A fragment a byte, characters cut everywhere.
        std::string pieces = frame(0x01, u.bytes.substr(0, 1));
        for (std::size_t i = 1; i < u.bytes.size(); ++i) pieces += frame(0x00, u.bytes.substr(i, 1));
        pieces += frame(0x80, "");
        add({"utf-8", std::string(u.what) + " a byte a fragment", {pieces},
             u.valid ? Outcome::Messages : Outcome::Fails, u.valid ? 0 : 1007,
             u.valid ? std::vector<Message>{{true, u.bytes}} : std::vector<Message>{}});
    }
    // Failing fast: the rest of these messages never comes.
    add({"utf-8", "a fragment that cannot go on",
         {frame(0x01, "\xce\xba\xe1\xbd\xb9\xcf\x83\xce\xbc\xce\xb5"), frame(0x00, "\xf4\x90\x80\x80")}, Outcome::Fails,
         1007});
    add({"utf-8", "a frame whose first bytes cannot go on",
         {bytes({0x81, 0x7e, 0x10, 0x00}) + "\xce\xba" + bytes({0xed, 0xa0, 0x80})}, Outcome::Fails, 1007});
    add({"utf-8", "a surrogate cut between fragments", {frame(0x01, "a\xed"), frame(0x00, "\xa0\x80")}, Outcome::Fails,
         1007});

    // Close: a valid code is echoed and reported with its reason; a close
    // without a code is answered without one and reported as 1005; any
    // other close fails the connection.
    add({"close", "1000 without a reason", {closeFrame(1000)}, Outcome::Closes, 1000});
    add({"close", "1000 with a reason", {closeFrame(1000, "Hello World!")}, Outcome::Closes, 1000, {}, {}, "Hello World!"});
    add({"close", "1000 with a reason of 123 bytes", {closeFrame(1000, std::string(123, '*'))}, Outcome::Closes, 1000,
         {}, {}, std::string(123, '*')});
    add({"close", "a UTF-8 reason", {closeFrame(1001, "\xe5\x86\x8d\xe8\xa7\x81")}, Outcome::Closes, 1001, {}, {},
         "\xe5\x86\x8d\xe8\xa7\x81"});
    add({"close", "no code", {frame(0x88, "")}, Outcome::Closes, 1005});
    add({"close", "a one-byte payload", {frame(0x88, "\x03")}, Outcome::Fails, 1002});
    add({"close", "a reason of 124 bytes", {closeFrame(1000, std::string(124, '*'))}, Outcome::Fails, 1002});
    add({"close", "a reason that is not UTF-8", {closeFrame(1000, bytes({0xce, 0xba, 0xed, 0xa0, 0x80}))},
         Outcome::Fails, 1007});
    for (const int code : {1000, 1001, 1002, 1003, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 3000, 3999, 4000,
                           4999})
        add({"close", "code " + std::to_string(code), {closeFrame(code)}, Outcome::Closes, code});
    for (const int code : {0, 999, 1004, 1005, 1006, 1015, 1016, 1100, 2000, 2999, 5000, 65535})
        add({"close", "invalid code " + std::to_string(code), {closeFrame(code)}, Outcome::Fails, 1002});
    add({"close", "a message, then the close", {text("last words") + closeFrame(1000)}, Outcome::Closes, 1000,
         {{true, "last words"}}});
    add({"close", "a ping after the close", {closeFrame(1000) + frame(0x89, "late")}, Outcome::Closes, 1000});
    add({"close", "a text after the close", {closeFrame(1000) + text("late")}, Outcome::Closes, 1000});
    add({"close", "two closes", {closeFrame(1000) + closeFrame(1001)}, Outcome::Closes, 1000});
    add({"close", "inside a fragmented message", {frame(0x01, "never ") + closeFrame(1000) + frame(0x80, "whole")},
         Outcome::Closes, 1000});
    add({"close", "after a big message", {frame(0x82, pattern(262144)) + closeFrame(1000)}, Outcome::Closes, 1000,
         {{false, pattern(262144)}}});

    // Limits: a message at the cap is taken; one past it fails with 1009
    // as soon as a header says so.
    // (A cap far past the largest message is a fault the reader's own test
    // names; the table keeps to what a test machine holds.)
    const std::size_t cap = std::min(std::size_t(WebSocketFrameReader::kMaxMessageBytes), std::size_t(32) << 20);
    add({"limits", "a message at the cap", {frame(0x82, pattern(cap))}, Outcome::Messages, 0, {{false, pattern(cap)}}});
    {
        std::string header = bytes({0x82, 0x7f, 0, 0, 0, 0});
        for (const int shift : {24, 16, 8, 0}) header += char(((cap + 1) >> shift) & 0xff);
        add({"limits", "a frame past the cap", {header}, Outcome::Fails, 1009});
        std::string pieces = frame(0x02, pattern(cap / 2)) + frame(0x00, pattern(cap / 2));
        add({"limits", "fragments past the cap", {pieces + frame(0x80, "x")}, Outcome::Fails, 1009});
    }
    return cases;
}

// A close code as a close frame carries it.
QByteArray codeBytes(int code) {
    QByteArray out;
    out.append(char(code >> 8)).append(char(code & 0xff));
    return out;
}

bool sameMessages(const Probe& probe, const std::vector<Message>& expected) {
    if (std::size_t(probe.texts.size() + probe.binaries.size()) != expected.size()) return false;
    QList<QByteArray> texts, binaries;
    for (const Message& m : expected) (m.text ? texts : binaries).append(QByteArray::fromStdString(m.data));
    return probe.texts == texts && probe.binaries == binaries;
}

// Tens of megabytes take a while on a loaded machine, and several times as
// long through TLS under ThreadSanitizer (over 20 s at load 35).
#if defined(__SANITIZE_THREAD__)
constexpr int kBulkPatienceMs = 90000;
#else
constexpr int kBulkPatienceMs = 20000;
#endif

void play(CaseServer& server, bool tls, const ConformanceCase& c) {
    Probe probe(trustingTheTestAuthority());
    probe.open(QStringLiteral("%1://127.0.0.1:%2/").arg(tls ? "wss" : "ws").arg(server.port()));
    ASSERT_TRUE(waitUntil([&] { return probe.opened || probe.closedCount; }));
    ASSERT_TRUE(probe.opened) << probe.wire->errorString().toStdString();
    ASSERT_TRUE(waitUntil([&] { return server.latest() && server.latest()->upgraded; }));
    CasePeer& peer = *server.latest();

    for (const std::string& bytes : c.writes) {
        if (probe.closedCount) break; // failed before the rest of the case
        server.write(peer, bytes);
        // Each write reaches the client on its own.
        ASSERT_TRUE(waitUntil([&] { return CaseServer::flushed(peer) || probe.closedCount; }, kBulkPatienceMs));
    }

    const int patience = std::string(c.family) == "limits" ? kBulkPatienceMs : 5000;
    QList<QByteArray> pongs;
    for (const std::string& p : c.pongs) pongs.append(QByteArray::fromStdString(p));
    switch (c.outcome) {
    case Outcome::Messages: {
        const bool whole = waitUntil([&] {
            return (sameMessages(probe, c.messages) && peer.payloadsOf(0xA) == pongs) || probe.closedCount;
        }, patience);
        ASSERT_TRUE(whole);
        ASSERT_EQ(probe.closedCount, 0) << probe.wire->errorString().toStdString();
        server.write(peer, closeFrame(1000, "bye"));
        ASSERT_TRUE(waitUntil([&] { return probe.closedCount > 0 && peer.gone; }));
        EXPECT_EQ(probe.wire->closeCode(), 1000);
        EXPECT_EQ(probe.wire->closeReason(), "bye");
        EXPECT_EQ(peer.payloadsOf(0x8), QList<QByteArray>{codeBytes(1000)}) << "the close echoed";
        break;
    }
    case Outcome::Fails:
        ASSERT_TRUE(waitUntil([&] { return probe.closedCount > 0 && peer.gone; }, patience));
        EXPECT_EQ(probe.wire->closeCode(), c.code) << probe.wire->errorString().toStdString();
        EXPECT_FALSE(probe.wire->errorString().isEmpty());
        ASSERT_EQ(peer.payloadsOf(0x8).size(), 1) << "one close frame, with the code";
        EXPECT_EQ(peer.payloadsOf(0x8).first().left(2), codeBytes(c.code));
        break;
    case Outcome::Closes: {
        ASSERT_TRUE(waitUntil([&] { return probe.closedCount > 0 && peer.gone; }));
        EXPECT_EQ(probe.wire->closeCode(), c.code);
        EXPECT_EQ(probe.wire->closeReason().toStdString(), c.reason);
        const QByteArray echo = c.code == 1005 ? QByteArray() : codeBytes(c.code);
        EXPECT_EQ(peer.payloadsOf(0x8), QList<QByteArray>{echo});
        EXPECT_TRUE(peer.payloadsOf(0xA).isEmpty()) << "nothing answered after the close";
        break;
    }
    }
    EXPECT_TRUE(sameMessages(probe, c.messages)) << probe.texts.size() << " texts, " << probe.binaries.size()
                                                 << " binaries";
    EXPECT_EQ(peer.payloadsOf(0xA), pongs);
    EXPECT_TRUE(peer.violation.isEmpty()) << peer.violation.toStdString();
    for (const QByteArray& close : peer.payloadsOf(0x8)) {
        if (close.size() < 2) continue;
        const int sent = (static_cast<unsigned char>(close[0]) << 8) | static_cast<unsigned char>(close[1]);
        EXPECT_TRUE(sent != 1005 && sent != 1006 && sent != 1015) << "a close may not carry " << sent;
    }
    EXPECT_EQ(probe.closedCount, 1);
}

class Conformance : public ::testing::TestWithParam<bool> {};

} // namespace

// Every case of the table, on a connection of its own, in the clear and
// over TLS.
TEST_P(Conformance, TheWireAnswersEveryCaseAsTheRfcSays) {
    const bool tls = GetParam();
    CaseServer server(tls);
    ASSERT_NE(server.port(), 0);
    std::map<std::string, std::pair<int, int>> families; // cases and those failed, by family
    for (const ConformanceCase& c : conformanceCases()) {
        SCOPED_TRACE(std::string(c.family) + ": " + c.name);
        const int before = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        play(server, tls, c);
        auto& [cases, failed] = families[c.family];
        ++cases;
        if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != before) ++failed;
    }
    for (const auto& [family, counts] : families)
        std::cout << family << ": " << counts.first - counts.second << " of " << counts.first << " cases pass\n";
}

INSTANTIATE_TEST_SUITE_P(Wire, Conformance, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "tls" : "plain"; });

namespace {

// A wire open to a server that reads nothing after the upgrade.
class NeverReading : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        server = std::make_unique<CaseServer>(GetParam());
        server->reads = false;
        probe = std::make_unique<Probe>(trustingTheTestAuthority());
        probe->open(QStringLiteral("%1://127.0.0.1:%2/").arg(GetParam() ? "wss" : "ws").arg(server->port()));
        ASSERT_TRUE(waitUntil([&] { return probe->opened && server->latest() && server->latest()->upgraded; }));
    }
    std::unique_ptr<CaseServer> server;
    std::unique_ptr<Probe> probe;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Wire, NeverReading, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "tls" : "plain"; });

// A service that pings without end and never reads what is sent: the
// client's answers cannot all go out, and only the latest ping's waits, so
// what waits to be sent stays at a pong or two however long it goes on.
TEST_P(NeverReading, APingFloodFromAServiceThatNeverReadsHoldsNoQueue) {
    CasePeer& peer = *server->latest();

    std::string batch;
    for (int i = 0; i < 2048; ++i) batch += frame(0x89, pattern(125)); // 254 KiB of pings
    const qint64 total = 48ll << 20; // far past what the kernel's buffers on both sides take
    qint64 written = 0;
    std::size_t mostQueued = 0;
    const bool done = waitUntil([&] {
        mostQueued = std::max(mostQueued, probe->wire->queuedBytes());
        if (probe->closedCount) return true;
        while (written < total && peer.socket->bytesToWrite() < qint64(batch.size())) {
            server->write(peer, batch);
            written += qint64(batch.size());
        }
        return written >= total && CaseServer::flushed(peer);
    }, 60000);
    ASSERT_TRUE(done);
    EXPECT_EQ(probe->closedCount, 0) << probe->wire->errorString().toStdString();
    EXPECT_LE(mostQueued, 2u * (125 + 6)) << "pending answers bounded";
}

// A service that reads nothing at all while the owner goes on sending: the
// wire fails once what waits passes its bound, rather than grow.
TEST_P(NeverReading, AServiceThatNeverReadsFailsTheConnectionRatherThanGrowIt) {

    const QByteArray message(64 * 1024, 'a');
    std::size_t mostQueued = 0;
    qint64 sent = 0;
    const bool closed = waitUntil([&] {
        for (int i = 0; i < 16 && !probe->closedCount && sent < (256ll << 20); ++i) {
            probe->wire->sendBinary(message);
            sent += message.size();
            mostQueued = std::max(mostQueued, probe->wire->queuedBytes());
        }
        return probe->closedCount > 0 || sent >= (256ll << 20);
    }, 60000);
    ASSERT_TRUE(closed);
    ASSERT_EQ(probe->closedCount, 1) << "not failed after " << sent << " bytes";
    EXPECT_EQ(probe->wire->closeCode(), 1006);
    EXPECT_TRUE(probe->wire->errorString().contains("does not take")) << probe->wire->errorString().toStdString();
    EXPECT_LE(mostQueued, (16u << 20) + 2 * std::size_t(message.size()));
}

namespace {

class Burst : public ::testing::TestWithParam<bool> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Wire, Burst, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "tls" : "plain"; });

// More small messages than a turn of the thread's loop handles, and the
// server's close, in one write (behind the upgrade's answer, or on their
// own), then nothing more from the server: the socket has nothing more to
// say, yet every message is handed on in the turns that follow and the close
// is answered.
TEST_P(Burst, SmallMessagesPastATurnsShareInOneWriteAreAllHandedOnAndTheCloseAnswered) {
    const bool tls = GetParam();
    std::string burst;
    QList<QByteArray> expected;
    for (int i = 0; i < 600; ++i) {
        const std::string message = "message " + std::to_string(i);
        burst += text(message);
        expected.append(QByteArray::fromStdString(message));
    }
    burst += closeFrame(1000, "bye");
    for (const bool withTheAnswer : {true, false}) {
        SCOPED_TRACE(withTheAnswer ? "behind the upgrade's answer" : "after the upgrade");
        CaseServer server(tls);
        if (withTheAnswer) server.onUpgraded = [&](CasePeer& peer) { server.write(peer, burst); };
        Probe probe(trustingTheTestAuthority());
        probe.open(QStringLiteral("%1://127.0.0.1:%2/").arg(tls ? "wss" : "ws").arg(server.port()));
        ASSERT_TRUE(waitUntil([&] { return server.latest() && server.latest()->upgraded; }));
        CasePeer& peer = *server.latest();
        if (!withTheAnswer) {
            ASSERT_TRUE(waitUntil([&] { return probe.opened || probe.closedCount; }));
            server.write(peer, burst);
        }
        const bool ended = waitUntil([&] { return probe.closedCount > 0 && peer.gone; });
        EXPECT_TRUE(probe.opened);
        EXPECT_TRUE(probe.texts == expected) << probe.texts.size() << " of " << expected.size() << " handed on";
        EXPECT_TRUE(ended) << "the close not answered";
        if (!ended) continue;
        EXPECT_EQ(probe.wire->closeCode(), 1000) << probe.wire->errorString().toStdString();
        EXPECT_EQ(probe.wire->closeReason(), "bye");
        EXPECT_EQ(peer.payloadsOf(0x8), QList<QByteArray>{codeBytes(1000)}) << "the close echoed";
        EXPECT_EQ(probe.closedCount, 1);
    }
}

// The server's close, or a frame of its that breaks the protocol, while the
// server has not read what the client sent for a while (the socket is
// behind): the close that answers it goes out behind everything queued
// before it once the server reads again, and the connection ends then, as
// clean as it was; a server that never reads again has the connection ended
// after a bounded wait, and the owner hears how much was not sent.
TEST(WebSocketWire, TheAnsweringCloseGoesBehindWhatWasQueuedOrTheOwnerHearsWhatWasNot) {
    const struct {
        const char* name;
        std::string trigger;
        int code;
        std::string reason;
        bool readsAgain;
    } cases[] = {
        {"the server's close, then it reads", closeFrame(1000, "bye"), 1000, "bye", true},
        {"the server's close, never read", closeFrame(1000, "bye"), 1000, "bye", false},
        {"a broken frame, then it reads", referenceFrame(0x81, "masked", reinterpret_cast<const unsigned char*>("abcd")),
         1002, "", true},
        {"a broken frame, never read", referenceFrame(0x81, "masked", reinterpret_cast<const unsigned char*>("abcd")),
         1002, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaseServer server(true);
        server.reads = false;
        Probe probe(trustingTheTestAuthority());
        probe.open(QStringLiteral("wss://127.0.0.1:%1/").arg(server.port()));
        ASSERT_TRUE(waitUntil([&] { return probe.opened && server.latest() && server.latest()->upgraded; }));
        CasePeer& peer = *server.latest();

        // Numbered messages of 100 ms of audio, until well past what the
        // kernel's buffers take.
        QByteArray message(3200, 'a');
        int sent = 0;
        ASSERT_TRUE(waitUntil([&] {
            for (int i = 0; i < 16 && !probe.closedCount; ++i, ++sent) {
                std::snprintf(message.data(), 12, "%011d", sent);
                probe.wire->sendBinary(message);
            }
            return probe.wire->queuedBytes() > (512u << 10) || probe.closedCount;
        }, 20000));
        ASSERT_EQ(probe.closedCount, 0) << probe.wire->errorString().toStdString();

        server.write(peer, c.trigger);
        ASSERT_TRUE(waitUntil([&] { return !probe.wire->isOpen() || probe.closedCount; }));
        if (c.readsAgain) {
            server.startReading(peer);
            ASSERT_TRUE(waitUntil([&] { return probe.closedCount > 0 && peer.gone; }, 20000));
            const QList<QByteArray> messages = peer.payloadsOf(0x2);
            EXPECT_EQ(messages.size(), sent) << "every message queued before the close went out";
            if (!messages.isEmpty()) {
                EXPECT_EQ(messages.last().left(11).toInt(), sent - 1);
            }
            ASSERT_FALSE(peer.frames.isEmpty());
            EXPECT_EQ(peer.frames.last().opcode, 0x8u) << "the close, last";
            EXPECT_EQ(peer.frames.last().payload.left(2), codeBytes(c.code));
            EXPECT_EQ(probe.wire->unsentBytes(), 0u);
            if (c.code == 1000) {
                EXPECT_EQ(probe.wire->errorString(), QString());
            }
        } else {
            ASSERT_TRUE(waitUntil([&] { return probe.closedCount > 0; }, 20000));
            EXPECT_GT(probe.wire->unsentBytes(), 0u);
            // After the server's close, what did not go is what went wrong.
            if (c.code == 1000) {
                EXPECT_TRUE(probe.wire->errorString().contains("not sent")) << probe.wire->errorString().toStdString();
            }
        }
        EXPECT_EQ(probe.wire->closeCode(), c.code);
        EXPECT_EQ(probe.wire->closeReason().toStdString(), c.reason);
        EXPECT_EQ(probe.closedCount, 1);
    }
}

namespace {

// A service on a thread of its own that, once a client has upgraded, sends
// `unit` over and over as fast as its socket takes it, until stopped, and
// reads (and drops) what the client sends.
class Flood : public QThread {
public:
    Flood(bool tls, std::string unit) : tls_(tls), unit_(std::move(unit)) {
        start();
        listening_.acquire();
    }
    ~Flood() override {
        quit();
        wait();
    }
    quint16 port() const { return port_; }
    bool flooding() const { return written_.load() > 0 && !stopped_; }
    void stop() { stopped_ = true; }

protected:
    void run() override {
        CaseServer server(tls_);
        server.keepsFrames = false;
        QByteArray batch;
        while (batch.size() < (64 << 10)) batch.append(unit_.data(), qsizetype(unit_.size()));
        server.onUpgraded = [this, batch](CasePeer& peer) {
            QTcpSocket* socket = peer.socket;
            auto* secure = qobject_cast<QSslSocket*>(socket);
            const auto topUp = [this, socket, secure, batch] {
                while (!stopped_ &&
                       socket->bytesToWrite() + (secure ? secure->encryptedBytesToWrite() : 0) < (1 << 20)) {
                    socket->write(batch);
                    written_ += batch.size();
                }
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
            if (secure) QObject::connect(secure, &QSslSocket::encryptedBytesWritten, socket, topUp);
            topUp();
        };
        port_ = server.port();
        listening_.release();
        exec();
    }

private:
    const bool tls_;
    const std::string unit_;
    std::atomic<bool> stopped_{false};
    std::atomic<quint16> port_{0};
    std::atomic<qint64> written_{0};
    std::binary_semaphore listening_{0};
};

} // namespace

// A service that floods (pings, or text messages) as fast as it can and
// reads what it is sent, the wire on a thread of its own as the speech
// backend runs it: the wire takes a bounded share of each turn of the
// thread's loop, so the work queued on the thread (a send of audio, a
// timeout, a call from another thread that waits) runs between its reads
// while the flood goes on, and the teardown (which the backend's owner
// waits for) runs while the flood goes on.
TEST(WebSocketWire, AFloodLeavesTheThreadItsTurns) {
    const std::string ping = frame(0x89, pattern(125));
    std::string pings;
    for (int i = 0; i < 100; ++i) pings += ping;
    const struct {
        const char* name;
        std::string unit; // flooded over and over
        int textsPerUnit;
    } cases[] = {
        {"text messages", text(pattern(100)), 1},
        {"pings, a text after every hundred", pings + text("t"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Flood flood(true, c.unit);
        QThread thread;
        thread.start();
        QObject context;
        context.moveToThread(&thread);

        // On the wire's thread: the wire, a count of the texts it delivered,
        // and work queued anew at every turn of the loop, which notes how
        // many texts came since its last turn.
        std::unique_ptr<WebSocketWire> wire;
        std::atomic<int> texts{0}, turnsInFlood{0};
        std::atomic<bool> opened{false}, closed{false}, watching{true}, tornDown{false};
        int textsAtLastTurn = 0;
        std::atomic<int> mostInATurn{0};
        std::function<void()> turn = [&] {
            const int now = texts.load();
            if (now > 0) {
                mostInATurn = std::max(mostInATurn.load(), now - textsAtLastTurn);
                if (flood.flooding()) ++turnsInFlood;
            }
            textsAtLastTurn = now;
            if (watching) QMetaObject::invokeMethod(&context, turn, Qt::QueuedConnection);
        };
        QMetaObject::invokeMethod(&context, [&] {
            WebSocketWire::Handlers handlers;
            handlers.opened = [&] { opened = true; };
            handlers.text = [&](const QByteArray&) { ++texts; };
            handlers.closed = [&] { closed = true; };
            wire = std::make_unique<WebSocketWire>(trustingTheTestAuthority(), std::move(handlers));
            wire->open(QNetworkRequest(QUrl(QStringLiteral("wss://127.0.0.1:%1/").arg(flood.port()))));
            turn();
        }, Qt::BlockingQueuedConnection);

        // A few thousand turns of the thread while the flood goes on.
        const bool turned = waitUntil([&] { return turnsInFlood.load() >= 2000 || closed; }, 20000);
        // The teardown, queued to the thread as the backend's is.
        QMetaObject::invokeMethod(&context, [&] {
            watching = false;
            wire.reset();
            tornDown = true;
        }, Qt::QueuedConnection);
        const bool tornDownInFlood = waitUntil([&] { return tornDown.load(); }, 20000);
        flood.stop();
        ASSERT_TRUE(waitUntil([&] { return tornDown.load(); }, 60000));
        thread.quit();
        thread.wait();

        EXPECT_TRUE(opened);
        EXPECT_FALSE(closed);
        EXPECT_TRUE(turned) << turnsInFlood.load() << " turns of the thread while " << texts.load() << " texts came";
        EXPECT_TRUE(tornDownInFlood) << "the teardown waited for the flood to end";
        // A turn reads 64 KiB at most, and handles 256 frames: well under
        // a quarter of a MiB.
        EXPECT_LE(std::size_t(mostInATurn.load()) * c.unit.size() / std::size_t(c.textsPerUnit), std::size_t(256) << 10)
            << mostInATurn.load() << " texts in one turn";
        std::cout << c.name << ": " << texts.load() << " texts, " << turnsInFlood.load() << " turns in the flood, at most "
                  << mostInATurn.load() << " texts in a turn\n";
    }
}

// The owner's close goes out as a close may carry it: a code reserved for
// describing a close (1005, 1006, 1015) or out of range goes as a close
// without a code, and a reason past what a control frame holds is cut at a
// character's start, so the server never reads a broken close from us.
TEST(WebSocketWire, OurCloseCarriesOnlyWhatACloseMay) {
    const QByteArray chinese = "a" + QByteArray("\xe4\xbd\xa0").repeated(70); // 211 bytes, characters of 3
    const struct {
        int code;
        QByteArray reason;
        QByteArray payload;
    } cases[] = {
        {1000, "done", codeBytes(1000) + "done"},
        {4001, chinese, codeBytes(4001) + chinese.left(121)},
        {1005, "", QByteArray()},
        {1006, "lost", QByteArray()},
        {1015, "", QByteArray()},
        {70000, "", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        CaseServer server(false);
        Probe probe(trustingTheTestAuthority());
        probe.open(QStringLiteral("ws://127.0.0.1:%1/").arg(server.port()));
        ASSERT_TRUE(waitUntil([&] { return probe.opened && server.latest() && server.latest()->upgraded; }));
        CasePeer& peer = *server.latest();
        probe.wire->close(c.code, c.reason);
        ASSERT_TRUE(waitUntil([&] { return !peer.payloadsOf(0x8).isEmpty(); }));
        EXPECT_EQ(peer.payloadsOf(0x8).first().toHex().toStdString(), c.payload.toHex().toStdString());
        EXPECT_TRUE(QUtf8StringView(peer.payloadsOf(0x8).first().mid(2)).isValidUtf8());
        server.write(peer, frame(0x88, peer.payloadsOf(0x8).first().left(2).toStdString()));
        ASSERT_TRUE(waitUntil([&] { return probe.closedCount > 0; }));
    }
}

// A message at the cap is held once, in a block of about its size; one
// past the cap in pieces fails before the block passes it.
TEST(WebSocketFrameReader, ABigMessageIsHeldOnceAndOnePastTheCapFails) {
    const std::size_t cap = std::size_t(WebSocketFrameReader::kMaxMessageBytes);
    ASSERT_GE(cap, std::size_t(600 * 32000)) << "a whole synthesised sentence fits";
    ASSERT_LE(cap, std::size_t(32) << 20) << "near the largest message the speech road has";
    const struct {
        const char* name;
        std::string stream;
        bool taken;
    } cases[] = {
        {"one frame at the cap", frame(0x82, pattern(cap)), true},
        {"pieces up to the cap", frame(0x02, pattern(cap / 3)) + frame(0x89, "p") + frame(0x00, pattern(cap / 3)) +
                                     frame(0x80, pattern(cap - 2 * (cap / 3))),
         true},
        {"pieces past the cap", frame(0x02, pattern(cap / 2)) + frame(0x00, pattern(cap / 2)) + frame(0x80, "x"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebSocketFrameReader reader;
        std::size_t largest = 0, at = 0;
        std::size_t delivered = 0;
        int code = 0;
        while (at < c.stream.size() && !code && !delivered) {
            char* room = reader.space(16 * 1024);
            const std::size_t n = std::min(reader.spaceSize(), c.stream.size() - at);
            std::copy_n(c.stream.data() + at, n, room);
            reader.commit(n);
            at += n;
            largest = std::max(largest, reader.capacity());
            for (auto event = reader.next(); event.kind != WebSocketFrameReader::Event::Kind::NeedMore;
                 event = reader.next()) {
                if (event.kind == WebSocketFrameReader::Event::Kind::Error) {
                    code = event.code;
                    break;
                }
                if (event.kind == WebSocketFrameReader::Event::Kind::Binary) {
                    delivered = event.size;
                    EXPECT_EQ(std::string(event.data, 100), pattern(100));
                    break;
                }
            }
        }
        if (c.taken) {
            EXPECT_EQ(delivered, cap);
            EXPECT_EQ(code, 0);
        } else {
            EXPECT_EQ(code, 1009);
        }
        EXPECT_LE(largest, cap + 64 * 1024) << "the message held once";
    }
}

// Utf8Check against Qt's own check of UTF-8, on random bytes biased to the
// edges of the encoding, fed in random pieces.
TEST(Utf8Check, AgreesWithQtOnRandomBytesFedInPieces) {
    const unsigned seed = std::random_device{}();
    std::cout << "seed " << seed << std::endl;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const unsigned char edges[] = {0x00, 0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf,
                                   0xe0, 0xe1, 0xec, 0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf3, 0xf4, 0xf5, 0xfe, 0xff};
    for (int round = 0; round < 20000; ++round) {
        std::string s;
        const std::size_t n = random() % 24;
        for (std::size_t i = 0; i < n; ++i)
            s += random() % 3 ? char(edges[random() % sizeof edges]) : random() % 2 ? 'a' : char(0x80 + random() % 64);
        if (round % 4 == 0) s = "\xe4\xbd\xa0\xe5\xa5\xbd, " + s; // after whole characters and ASCII runs
        const bool expected = QUtf8StringView(s.data(), qsizetype(s.size())).isValidUtf8();
        Utf8Check check;
        bool ok = true;
        for (std::size_t at = 0; at < s.size() && ok;) {
            const std::size_t piece = std::min(s.size() - at, std::size_t(1 + random() % 9));
            ok = check.feed(s.data() + at, piece);
            at += piece;
        }
        ASSERT_EQ(ok && check.whole(), expected) << "round " << round << ": " << QByteArray::fromStdString(s).toHex().toStdString();
    }
}
