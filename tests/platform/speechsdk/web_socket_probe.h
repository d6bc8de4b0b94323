#pragma once

// What the WebSocket wire's tests share: frames built byte by byte as the
// RFC lays them out, and a wire with what it reported.

#include "platform/speechsdk/web_socket_wire.h"
#include "support/test_tls.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace wire_test {

// A frame as RFC 6455 lays it out, byte by byte: the plain reference the
// reader and the writer are held against.
inline std::string referenceFrame(unsigned first, const std::string& payload, const unsigned char* mask = nullptr) {
    std::string out(1, char(first));
    const std::uint64_t n = payload.size();
    const unsigned maskBit = mask ? 0x80 : 0;
    if (n < 126) {
        out += char(maskBit | n);
    } else if (n < 65536) {
        out += char(maskBit | 126);
        out += char(n / 256);
        out += char(n % 256);
    } else {
        out += char(maskBit | 127);
        for (int byte = 7; byte >= 0; --byte) out += char((n >> (8 * byte)) & 0xff);
    }
    if (!mask) return out + payload;
    out.append(reinterpret_cast<const char*>(mask), 4);
    for (std::size_t i = 0; i < payload.size(); ++i) out += char(payload[i] ^ mask[i % 4]);
    return out;
}

// A wire and what it reported.
struct Probe {
    bool opened = false;
    int closedCount = 0;
    QList<QByteArray> texts, binaries;
    std::size_t largestReadBuffer = 0; // what the reader held at a message
    std::unique_ptr<speech::WebSocketWire> wire;

    explicit Probe(const QSslConfiguration& ssl) {
        speech::WebSocketWire::Handlers handlers;
        handlers.opened = [this] { opened = true; };
        handlers.text = [this](const QByteArray& m) { texts.append(QByteArray(m.constData(), m.size())); };
        handlers.binary = [this](const QByteArray& m) {
            binaries.append(QByteArray(m.constData(), m.size()));
            largestReadBuffer = std::max(largestReadBuffer, wire->readBufferBytes());
        };
        handlers.closed = [this] { ++closedCount; };
        wire = std::make_unique<speech::WebSocketWire>(ssl, std::move(handlers));
    }
    void open(const QString& url) {
        QNetworkRequest request{QUrl(url)};
        request.setRawHeader("X-ConnectionId", "0123");
        wire->open(request);
    }
};

// A server's answer upgrading the request that carried `key`
// (Sec-WebSocket-Key), with `fields` (header lines, each ending in CRLF)
// after the RFC's own.
inline QByteArray upgradeAnswer(const QByteArray& key, const QByteArray& fields = {}) {
    const QByteArray accept =
        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           accept + "\r\n" + fields + "\r\n";
}

inline QSslConfiguration trustingTheTestAuthority() {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificate(TestTls::shared().caCertificate());
    return ssl;
}

} // namespace wire_test
