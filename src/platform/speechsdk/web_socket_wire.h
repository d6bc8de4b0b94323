#pragma once

#include "platform/speechsdk/web_socket_frames.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class QSocketNotifier;
typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace speech {

// One client WebSocket connection (ws:// or wss://) on the thread's event
// loop: a non-blocking TCP socket, TLS through OpenSSL, the HTTP upgrade, and
// the framing. The speech road sends a message every 100 ms for as long as a
// session lasts; this writes each frame (header and masked payload) into a
// buffer kept from frame to frame and reads into another, so that a message
// costs no allocation and as few system calls as the kernel needs.
//
// TLS verifies the peer always: against the system's certificate
// authorities (the OpenSSL certificate folder, or SSL_CERT_DIR, searched as a
// chain needs them) and the authorities the configuration adds, with the
// host name (or IP address) of the URL checked and sent as SNI when it is a
// name. No proxy is
// used.
//
// Handlers run on the wire's thread, never from inside a call the owner
// makes (open, send, close), and may abort or close the wire; `closed` comes
// once, after the server's close, a drop, a failed open or a broken frame
// (not after abort()). However fast the server sends, the wire takes a
// bounded share of each turn of the thread's loop (64 KiB read, 256 frames
// handled) and takes the rest up in the next, after the thread's other work.
class WebSocketWire : public QObject {
public:
    struct Handlers {
        std::function<void()> opened;
        // The message's bytes (text as UTF-8), valid during the call only.
        std::function<void(const QByteArray&)> text;
        std::function<void(const QByteArray&)> binary;
        std::function<void()> closed;
    };

    WebSocketWire(const QSslConfiguration& ssl, Handlers handlers, QObject* parent = nullptr);
    ~WebSocketWire() override;

    void setHandlers(Handlers handlers) { handlers_ = std::move(handlers); }

    // Connects to the request's URL and upgrades, sending its raw headers.
    void open(const QNetworkRequest& request);
    bool isOpen() const { return state_ == State::Open; }

    // Sends one message; ignored unless the wire is open.
    void sendText(const QByteArray& utf8);
    void sendBinary(const char* data, std::size_t size);
    void sendBinary(const QByteArray& data) { sendBinary(data.constData(), std::size_t(data.size())); }

    // Starts the closing handshake: `closed` follows the server's answer
    // (or its drop). Before the upgrade is done it is an abort.
    void close(int code = 1000, const QByteArray& reason = {});
    // Ends the connection at once; no handler runs after it.
    void abort();

    // After `closed`: the server's close code and reason (1005 for a close
    // without a code; 1006 when the connection went without one; the code
    // the wire closed with when the server broke the protocol: 1002, 1007
    // for text that is not UTF-8, 1009 for a message past the reader's
    // cap), and what went wrong, if anything did.
    int closeCode() const { return closeCode_; }
    QString closeReason() const { return closeReason_; }
    QString errorString() const { return error_; }
    // After `closed`: how much of what was queued to send never went out (a
    // message, our close, a ping's answer), when the connection ended before
    // the server took it; errorString() says so when nothing else went
    // wrong. 0 when the close went out behind everything sent before it.
    std::size_t unsentBytes() const { return unsentBytes_; }

    // What waits to be sent (bytes), and what the reader holds for the
    // server's frames: for tests and benchmarks.
    std::size_t queuedBytes() const;
    std::size_t readBufferBytes() const { return reader_.capacity(); }

    // The socket as the TLS layer and the plain road read it.
    struct SocketIo {
        int fd = -1;
        // The last read took all the kernel had: another one before the
        // socket shows readable again would only find it empty.
        bool drained = false;
        std::ptrdiff_t read(char* data, std::size_t size, bool* wouldBlock);
    };

private:
    enum class State { Idle, Resolving, Connecting, TlsHandshake, Upgrading, Open, Closing, Closed };

    void connectTo(qsizetype index);
    void onConnectable();
    void startSession();
    void handshakeTls();
    void sendUpgrade();
    bool readUpgrade();
    void onReadable();
    void onWritable();
    void readFrames();
    void processFrames();
    void readLater();
    void endAfterClose();
    void dropQueue();
    void sendFrame(WebSocketOpcode opcode, const char* data, std::size_t size);
    bool flushOut();
    // Reads what the socket has into the reader: false when the connection
    // ended or failed (then torn down and reported).
    bool readIn(bool* more);
    void appendWaitingPong();
    std::ptrdiff_t ioRead(char* data, std::size_t size, bool* wouldBlock);
    std::ptrdiff_t ioWrite(const char* data, std::size_t size, bool* wouldBlock);
    void setWriteWatch(bool on);
    void fail(const QString& error, int closeCode = 1006);
    void failLater(const QString& error);
    void finish();
    void endBroken();
    void closeSocket();
    void reportClosed();
    void reportClosedLater();
    void teardown();
    QString tlsError() const;
    std::uint32_t nextMask();

    QSslConfiguration ssl_;
    Handlers handlers_;
    State state_ = State::Idle;
    QUrl url_;
    QList<QPair<QByteArray, QByteArray>> headers_;
    QList<QHostAddress> addresses_;
    quint16 port_ = 0;
    bool tls_ = false;
    int fd_ = -1;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    SSL_CTX* context_ = nullptr;
    SSL* session_ = nullptr;
    bool tlsWantsWrite_ = false;
    QByteArray expectedAccept_;
    std::vector<char> out_;
    std::size_t outStart_ = 0;
    WebSocketFrameReader reader_;
    std::vector<char> control_; // a control frame's payload being built
    std::vector<char> pong_;    // the latest ping's payload, while its answer waits
    bool pongWaiting_ = false;
    std::uint64_t maskState_ = 0;
    std::array<std::uint32_t, 64> masks_{};
    std::size_t maskAt_ = masks_.size();
    SocketIo io_;
    bool closeSent_ = false;
    bool closeReceived_ = false;
    bool reported_ = false;
    bool broken_ = false; // a write failed: nothing more goes out
    bool draining_ = false; // our close is queued behind what came before it: only writes go on
    bool readPosted_ = false; // the rest waits for the next turn of the loop
    // What this turn of the loop may still read and handle.
    std::size_t turnBytes_ = 0;
    int turnFrames_ = 0;
    std::size_t unsentBytes_ = 0;
    int closeCode_ = 1006;
    QString closeReason_;
    QString error_;
    int lookupId_ = -1;
};

} // namespace speech
