#include "platform/speechsdk/web_socket_wire.h"

#include <QCryptographicHash>
#include <QHostInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QTimer>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <limits>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace speech {

namespace {

constexpr std::size_t kReadChunk = 16 * 1024;
constexpr std::size_t kMaxUpgradeAnswer = 16 * 1024;
// The most that may wait to be sent: minutes of the speech road's audio, and
// far past its largest burst (a reconnect's resend of 30 s). A server that
// reads nothing for that long is not answering; the connection fails rather
// than grow.
constexpr std::size_t kMaxQueuedBytes = 16u << 20;
// What one turn of the thread's event loop reads and handles at most. A
// service that sends without a pause (pings, results) gets this much, then
// the thread's other work runs (the audio's sends every 100 ms, timeouts,
// calls from other threads that wait for the thread) before the rest is
// read: a few milliseconds of the thread at most, on a slow machine.
constexpr std::size_t kTurnBytes = 64 * 1024;
constexpr int kTurnFrames = 256;
// How long the close answering the server's (or a broken frame) may wait
// behind what was queued before it, while the server does not read.
constexpr int kCloseFlushMs = 2000;
constexpr char kAcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// OpenSSL's own socket BIO writes with write(), which raises SIGPIPE when
// the server has gone; this one sends with MSG_NOSIGNAL, so a dropped
// connection is an error to report and not the end of the process. It reads
// through the wire's `SocketIo`, which skips the read that would only say
// the socket is empty.
int bioWrite(BIO* bio, const char* data, int size) {
    BIO_clear_retry_flags(bio);
    const auto* io = static_cast<const WebSocketWire::SocketIo*>(BIO_get_data(bio));
    const ssize_t n = ::send(io->fd, data, std::size_t(size), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(bio);
    return int(n);
}
int bioRead(BIO* bio, char* data, int size) {
    BIO_clear_retry_flags(bio);
    bool wouldBlock = false;
    const std::ptrdiff_t n = static_cast<WebSocketWire::SocketIo*>(BIO_get_data(bio))->read(data, std::size_t(size), &wouldBlock);
    if (wouldBlock)
        BIO_set_retry_read(bio);
    return int(n);
}
long bioControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}
BIO_METHOD* socketMethod() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                     "tolkaro socket");
        BIO_meth_set_write(m, bioWrite);
        BIO_meth_set_read(m, bioRead);
        BIO_meth_set_ctrl(m, bioControl);
        return m;
    }();
    return method;
}

bool headerHasToken(const QByteArray& value, const char* token) {
    for (const QByteArray& part : value.split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

WebSocketWire::WebSocketWire(const QSslConfiguration& ssl, Handlers handlers, QObject* parent)
    : QObject(parent), ssl_(ssl), handlers_(std::move(handlers)) {
    unsigned char seed[8];
    if (RAND_bytes(seed, sizeof seed) == 1)
        std::memcpy(&maskState_, seed, sizeof seed);
    maskState_ |= 1;
}

WebSocketWire::~WebSocketWire() { teardown(); }

void WebSocketWire::open(const QNetworkRequest& request) {
    if (state_ != State::Idle)
        return;
    url_ = request.url();
    for (const QByteArray& name : request.rawHeaderList())
        headers_.append({name, request.rawHeader(name)});
    const QString scheme = url_.scheme().toLower();
    if (scheme != QLatin1String("wss") && scheme != QLatin1String("ws")) {
        failLater(QStringLiteral("Unsupported WebSocket scheme: %1").arg(url_.scheme()));
        return;
    }
    tls_ = scheme == QLatin1String("wss");
    port_ = quint16(url_.port(tls_ ? 443 : 80));
    const QString host = url_.host();
    QHostAddress literal;
    if (literal.setAddress(host)) {
        addresses_ = {literal};
        state_ = State::Connecting;
        connectTo(0);
        return;
    }
    state_ = State::Resolving;
    lookupId_ = QHostInfo::lookupHost(host, this, [this](const QHostInfo& info) {
        lookupId_ = -1;
        if (state_ != State::Resolving)
            return;
        addresses_ = info.addresses();
        if (info.error() != QHostInfo::NoError || addresses_.isEmpty()) {
            fail(QStringLiteral("Host not found"));
            return;
        }
        state_ = State::Connecting;
        connectTo(0);
    });
}

// Tries the addresses in turn; a refusal moves on to the next.
void WebSocketWire::connectTo(qsizetype index) {
    for (; index < addresses_.size(); ++index) {
        const QHostAddress& address = addresses_.at(index);
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            auto* in = reinterpret_cast<sockaddr_in*>(&storage);
            in->sin_family = AF_INET;
            in->sin_port = htons(port_);
            in->sin_addr.s_addr = htonl(address.toIPv4Address());
            length = sizeof(sockaddr_in);
        } else {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(port_);
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&in6->sin6_addr, &bytes, 16);
            length = sizeof(sockaddr_in6);
        }
        fd_ = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            continue;
        io_ = SocketIo{fd_, false};
        // Every message is one whole frame, written when it is ready.
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&storage), length) == 0 || errno == EINPROGRESS) {
            readNotifier_ = new QSocketNotifier(qintptr(fd_), QSocketNotifier::Read, this);
            readNotifier_->setEnabled(false);
            connect(readNotifier_, &QSocketNotifier::activated, this, [this] { onReadable(); });
            writeNotifier_ = new QSocketNotifier(qintptr(fd_), QSocketNotifier::Write, this);
            connect(writeNotifier_, &QSocketNotifier::activated, this, [this] { onWritable(); });
            addresses_ = addresses_.mid(index); // what is left to try
            return;
        }
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        if (index + 1 == addresses_.size()) {
            failLater(QString::fromLocal8Bit(std::strerror(error)));
            return;
        }
    }
    failLater(QStringLiteral("Connection refused"));
}

void WebSocketWire::onConnectable() {
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    if (error == 0) {
        startSession();
        return;
    }
    if (addresses_.size() > 1) {
        teardown();
        addresses_.removeFirst();
        state_ = State::Connecting;
        connectTo(0);
        return;
    }
    fail(QString::fromLocal8Bit(std::strerror(error)));
}

void WebSocketWire::startSession() {
    readNotifier_->setEnabled(true);
    if (!tls_) {
        sendUpgrade();
        return;
    }
    context_ = SSL_CTX_new(TLS_client_method());
    if (!context_) {
        fail(QStringLiteral("TLS is not available"));
        return;
    }
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_mode(context_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Records are read from the socket as many as it holds at a time, not
    // header and body apart: one read where a result took two or more.
    SSL_CTX_set_read_ahead(context_, 1);
    X509_STORE* store = SSL_CTX_get_cert_store(context_);
    // The system's authorities are looked up in the hashed folder as a chain
    // needs them. A bundle file (SSL_CERT_FILE) is not read: it is parsed
    // whole, a few hundred certificates at every connection, which on a busy
    // machine kept a connection from opening for most of a second.
    const char* folder = std::getenv(X509_get_default_cert_dir_env());
    X509_STORE_load_path(store, folder && *folder ? folder : X509_get_default_cert_dir());
    for (const QSslCertificate& certificate : ssl_.caCertificates()) {
        const QByteArray der = certificate.toDer();
        const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
        if (X509* x509 = d2i_X509(nullptr, &bytes, long(der.size()))) {
            X509_STORE_add_cert(store, x509);
            X509_free(x509);
        }
    }
    ERR_clear_error();

    session_ = SSL_new(context_);
    BIO* bio = BIO_new(socketMethod());
    if (!session_ || !bio) {
        BIO_free(bio);
        fail(QStringLiteral("TLS is not available"));
        return;
    }
    BIO_set_data(bio, &io_);
    BIO_set_init(bio, 1);
    SSL_set_bio(session_, bio, bio);
    const QByteArray host = url_.host().toUtf8();
    if (QHostAddress().setAddress(url_.host())) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session_), host.constData());
    } else {
        SSL_set_tlsext_host_name(session_, host.constData());
        SSL_set_hostflags(session_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        SSL_set1_host(session_, host.constData());
    }
    SSL_set_connect_state(session_);
    state_ = State::TlsHandshake;
    handshakeTls();
}

std::ptrdiff_t WebSocketWire::SocketIo::read(char* data, std::size_t size, bool* wouldBlock) {
    if (drained) {
        *wouldBlock = true;
        return -1;
    }
    const ssize_t n = ::recv(fd, data, size, 0);
    *wouldBlock = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    // A read that got less than it asked for took all there was: the socket
    // notifier is level-triggered and says when more has come.
    if (*wouldBlock || (n > 0 && std::size_t(n) < size))
        drained = true;
    return n;
}

void WebSocketWire::handshakeTls() {
    io_.drained = false;
    ERR_clear_error();
    const int result = SSL_do_handshake(session_);
    if (result == 1) {
        sendUpgrade();
        return;
    }
    switch (SSL_get_error(session_, result)) {
    case SSL_ERROR_WANT_READ: setWriteWatch(false); return;
    case SSL_ERROR_WANT_WRITE: setWriteWatch(true); return;
    default: fail(tlsError());
    }
}

QString WebSocketWire::tlsError() const {
    const long verify = session_ ? SSL_get_verify_result(session_) : X509_V_OK;
    if (verify != X509_V_OK)
        return QStringLiteral("The TLS certificate could not be verified: %1")
            .arg(QString::fromUtf8(X509_verify_cert_error_string(verify)));
    if (const unsigned long code = ERR_peek_last_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        return QStringLiteral("TLS handshake failed: %1").arg(QString::fromUtf8(text));
    }
    return QStringLiteral("The remote host closed the connection");
}

void WebSocketWire::sendUpgrade() {
    unsigned char nonce[16];
    RAND_bytes(nonce, sizeof nonce);
    const QByteArray key = QByteArray(reinterpret_cast<const char*>(nonce), sizeof nonce).toBase64();
    expectedAccept_ = QCryptographicHash::hash(key + kAcceptGuid, QCryptographicHash::Sha1).toBase64();
    QByteArray target = url_.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty())
        target = "/";
    if (url_.hasQuery())
        target += '?' + url_.query(QUrl::FullyEncoded).toUtf8();
    QByteArray host = url_.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url_.port() != -1)
        host += ':' + QByteArray::number(url_.port());
    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                         "\r\nSec-WebSocket-Version: 13\r\n";
    for (const auto& [name, value] : headers_)
        request += name + ": " + value + "\r\n";
    request += "\r\n";
    out_.insert(out_.end(), request.constBegin(), request.constEnd());
    state_ = State::Upgrading;
    if (!flushOut()) {
        endBroken();
        return;
    }
    onReadable(); // the answer may be in already
}

// Reads the server's answer to the upgrade: false while it is not whole, or
// when it refused (then reported).
bool WebSocketWire::readUpgrade() {
    const QByteArray held = QByteArray::fromRawData(reader_.held(), qsizetype(reader_.heldSize()));
    const qsizetype end = held.indexOf("\r\n\r\n");
    if (end < 0) {
        if (reader_.heldSize() > kMaxUpgradeAnswer)
            fail(QStringLiteral("The answer to the WebSocket upgrade is too long"));
        return false;
    }
    const QList<QByteArray> lines = QByteArray(held.constData(), end).split('\n');
    reader_.consume(std::size_t(end + 4));
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    const int code = status.value(1).toInt();
    if (!status.value(0).startsWith("HTTP/") || code != 101) {
        const QByteArray phrase = lines.value(0).trimmed().split(' ').mid(2).join(' ');
        // The status is named as the service's refusals are read: "status
        // code: 401".
        fail(QStringLiteral("Unhandled HTTP status code: %1 (%2)").arg(code).arg(QString::fromLatin1(phrase)));
        return false;
    }
    QByteArray upgrade, connection, accept;
    QList<QByteArray> extensions, protocols; // every field of the name, as they may repeat
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "upgrade")
            upgrade = value;
        else if (name == "connection")
            connection = value;
        else if (name == "sec-websocket-accept")
            accept = value;
        else if (name == "sec-websocket-extensions")
            extensions.append(value);
        else if (name == "sec-websocket-protocol")
            protocols.append(value);
    }
    if (upgrade.compare("websocket", Qt::CaseInsensitive) != 0 || !headerHasToken(connection, "upgrade")) {
        fail(QStringLiteral("The server did not upgrade the connection to a WebSocket"));
        return false;
    }
    if (accept != expectedAccept_) {
        fail(QStringLiteral("The server's Sec-WebSocket-Accept does not answer our key"));
        return false;
    }
    // An extension or a subprotocol the request did not offer would change
    // what the frames mean; RFC 6455 has the client fail the connection.
    // Extensions by name, their parameters aside.
    const auto extensionNames = [](const QByteArray& field) {
        QByteArray names;
        for (const QByteArray& extension : field.split(','))
            names += extension.split(';').first().trimmed() + ',';
        return names;
    };
    QByteArray offeredExtensions, offeredProtocols;
    for (const auto& [name, value] : headers_) {
        if (name.compare("Sec-WebSocket-Extensions", Qt::CaseInsensitive) == 0)
            offeredExtensions += extensionNames(value);
        else if (name.compare("Sec-WebSocket-Protocol", Qt::CaseInsensitive) == 0)
            offeredProtocols += value + ',';
    }
    for (const QByteArray& field : extensions) {
        for (const QByteArray& token : extensionNames(field).split(',')) {
            if (!token.isEmpty() && !headerHasToken(offeredExtensions, token.constData())) {
                fail(QStringLiteral("The server named a WebSocket extension the client did not offer: %1")
                         .arg(QString::fromLatin1(token)));
                return false;
            }
        }
    }
    protocols.removeAll(QByteArray()); // a field that names none
    // One of those offered, alone.
    if (protocols.size() > 1 ||
        (protocols.size() == 1 && !headerHasToken(offeredProtocols, protocols.first().constData()))) {
        fail(QStringLiteral("The server named a WebSocket subprotocol the client did not offer: %1")
                 .arg(QString::fromLatin1(protocols.join(", "))));
        return false;
    }
    state_ = State::Open;
    return true;
}

void WebSocketWire::onReadable() {
    io_.drained = false;
    switch (state_) {
    case State::TlsHandshake: handshakeTls(); return;
    case State::Upgrading: {
        // A refusal comes with the server's close: its answer is read first.
        bool more = false;
        const bool ended = !readIn(&more);
        if (!readUpgrade()) {
            if (ended && state_ == State::Upgrading)
                fail(QStringLiteral("The remote host closed the connection"));
            return;
        }
        QPointer<WebSocketWire> self(this);
        if (const auto opened = handlers_.opened) // a copy: the handler may replace the handlers
            opened();
        if (!self || state_ != State::Open)
            return;
        if (ended) {
            turnFrames_ = std::numeric_limits<int>::max(); // the frames that came before the end still count
            processFrames();
            if (state_ == State::Open || state_ == State::Closing)
                fail(QStringLiteral("The remote host closed the connection"));
            return;
        }
        readFrames(); // the frames that came behind the answer, in this turn's share
        return;
    }
    case State::Open:
    case State::Closing:
        if (draining_)
            return; // the close is out or waits to go: nothing more is read
        readFrames();
        return;
    default: return;
    }
}

// One turn's share of the server's frames: what the reader holds, then what
// the socket has, up to the turn's budget.
void WebSocketWire::readFrames() {
    turnBytes_ = kTurnBytes;
    turnFrames_ = kTurnFrames;
    for (;;) {
        // The reader takes a whole frame before more is read in: the
        // socket (or the TLS layer) keeps the rest until then.
        bool more = false;
        const bool ended = !readIn(&more);
        if (ended)
            turnFrames_ = std::numeric_limits<int>::max(); // the frames that came before an end still count
        processFrames();
        if (state_ != State::Open && state_ != State::Closing)
            return;
        if (ended) {
            fail(QStringLiteral("The remote host closed the connection"));
            return;
        }
        if (draining_)
            break; // our close waits to go: nothing more is read
        // A spent budget leaves the rest for the next turn whatever the
        // socket says: the reader may hold whole frames the socket will not
        // call for again.
        if (turnBytes_ == 0 || turnFrames_ == 0) {
            readLater();
            break;
        }
        if (!more)
            break;
    }
    if (!flushOut()) // a write that waited for the TLS layer to read
        endBroken();
}

void WebSocketWire::onWritable() {
    switch (state_) {
    case State::Connecting: onConnectable(); return;
    case State::TlsHandshake: handshakeTls(); return;
    case State::Upgrading:
    case State::Open:
    case State::Closing:
        if (draining_) {
            // What the close waits behind: the wire ends once it is out, or
            // the write failed.
            if (!flushOut() || outStart_ == out_.size())
                finish();
            return;
        }
        if (!flushOut()) {
            endBroken();
            return;
        }
        if (tlsWantsWrite_) {
            tlsWantsWrite_ = false;
            onReadable(); // a read that waited for the TLS layer to write
        }
        return;
    default: return;
    }
}

// Reads what the socket has into the reader, until the reader wants its
// frames taken first (then `more`); false when the connection ended or
// failed. Before the upgrade is done the bytes are the HTTP answer.
bool WebSocketWire::readIn(bool* more) {
    const bool upgrading = state_ == State::Upgrading; // the answer has a bound of its own
    for (;;) {
        char* into = upgrading ? reader_.rawSpace(kReadChunk) : reader_.space(kReadChunk);
        const std::size_t room = upgrading ? reader_.spaceSize() : std::min(reader_.spaceSize(), turnBytes_);
        if (room == 0) {
            *more = true;
            return true;
        }
        bool wouldBlock = false;
        const std::ptrdiff_t n = ioRead(into, room, &wouldBlock);
        if (n > 0) {
            reader_.commit(std::size_t(n));
            if (!upgrading)
                turnBytes_ -= std::size_t(n);
            if (state_ == State::Upgrading && reader_.heldSize() > kMaxUpgradeAnswer + kReadChunk)
                return true; // readUpgrade() says it is too long
            continue;
        }
        return wouldBlock;
    }
}

void WebSocketWire::processFrames() {
    QPointer<WebSocketWire> self(this);
    while ((state_ == State::Open || state_ == State::Closing) && !draining_ && turnFrames_ > 0) {
        const WebSocketFrameReader::Event event = reader_.next();
        using Kind = WebSocketFrameReader::Event::Kind;
        if (event.kind != Kind::NeedMore)
            --turnFrames_;
        switch (event.kind) {
        case Kind::NeedMore: return;
        case Kind::Text:
        case Kind::Binary: {
            if (state_ != State::Open)
                break;
            const QByteArray message = QByteArray::fromRawData(event.data, qsizetype(event.size));
            // A copy (of a lambda small enough to need no allocation): the
            // handler may replace the handlers.
            const auto handler = event.kind == Kind::Text ? handlers_.text : handlers_.binary;
            if (handler)
                handler(message);
            if (!self)
                return;
            break;
        }
        case Kind::Ping:
            if (state_ != State::Open)
                break; // our close went out: nothing follows it
            if (outStart_ < out_.size()) {
                // The server has not taken what went before: only the latest
                // ping is answered, once that is out, so that a server that
                // pings and never reads cannot make the answers pile up.
                pong_.assign(event.data, event.data + event.size);
                pongWaiting_ = true;
                break;
            }
            control_.assign(event.data, event.data + event.size);
            sendFrame(WebSocketOpcode::Pong, control_.data(), control_.size());
            break;
        case Kind::Pong: break;
        case Kind::Close:
            closeReceived_ = true;
            closeCode_ = event.code; // 1005 when the server gave none
            closeReason_ = QString::fromUtf8(event.data, qsizetype(event.size));
            if (!closeSent_) {
                // Its code echoed; a close without one answered alike.
                control_.clear();
                if (event.code != 1005)
                    appendClosePayload(control_, event.code, nullptr, 0);
                sendFrame(WebSocketOpcode::Close, control_.data(), control_.size());
                closeSent_ = true;
            }
            endAfterClose();
            return;
        case Kind::Error:
            error_ = QString::fromLatin1(event.error);
            closeCode_ = event.code;
            if (!closeSent_) {
                control_.clear();
                appendClosePayload(control_, event.code, event.error, std::strlen(event.error));
                sendFrame(WebSocketOpcode::Close, control_.data(), control_.size());
                closeSent_ = true;
            }
            endAfterClose();
            return;
        }
    }
}

// Takes the reading up again in the next turn of the thread's loop: what the
// socket, the TLS layer or the reader still hold is read then, after the
// thread's other work. The socket's watch rests meanwhile, or it would call
// for the same bytes in that turn.
void WebSocketWire::readLater() {
    if (readPosted_)
        return;
    readPosted_ = true;
    if (readNotifier_)
        readNotifier_->setEnabled(false);
    QMetaObject::invokeMethod(
        this,
        [this] {
            readPosted_ = false;
            if (!readNotifier_ || draining_ || (state_ != State::Open && state_ != State::Closing))
                return;
            readNotifier_->setEnabled(true);
            onReadable();
        },
        Qt::QueuedConnection);
}

// After the close that answers the server's, or a broken frame: RFC 6455
// has the close reach the server, and it goes behind what was queued before
// it. The socket stays until all of it is out, nothing more being read, or
// until the server has not taken it for kCloseFlushMs; then the wire ends,
// and says what did not go (unsentBytes(), errorString()).
void WebSocketWire::endAfterClose() {
    if (broken_ || outStart_ == out_.size()) {
        finish();
        return;
    }
    draining_ = true;
    state_ = State::Closing;
    if (readNotifier_)
        readNotifier_->setEnabled(false);
    QTimer::singleShot(kCloseFlushMs, this, [this] {
        if (state_ != State::Closed)
            finish();
    });
}

void WebSocketWire::sendText(const QByteArray& utf8) {
    if (state_ == State::Open)
        sendFrame(WebSocketOpcode::Text, utf8.constData(), std::size_t(utf8.size()));
}

void WebSocketWire::sendBinary(const char* data, std::size_t size) {
    if (state_ == State::Open)
        sendFrame(WebSocketOpcode::Binary, data, size);
}

void WebSocketWire::sendFrame(WebSocketOpcode opcode, const char* data, std::size_t size) {
    if (broken_)
        return;
    if (outStart_ > 0 && outStart_ >= out_.size() / 2) { // what went out leaves the buffer
        out_.erase(out_.begin(), out_.begin() + std::ptrdiff_t(outStart_));
        outStart_ = 0;
    }
    appendWaitingPong();
    appendWebSocketFrame(out_, opcode, data, size, nextMask());
    bool sent = flushOut();
    if (sent && out_.size() - outStart_ > kMaxQueuedBytes) {
        error_ = QStringLiteral("The server does not take what is sent to it");
        broken_ = true;
        dropQueue();
        closeSocket();
        sent = false;
    }
    if (!sent) {
        // Maybe inside the owner's call: it hears of it from the loop.
        QTimer::singleShot(0, this, [this] {
            if (state_ != State::Closed)
                endBroken();
        });
    }
}

// The answer to the latest ping that came while the socket was behind.
void WebSocketWire::appendWaitingPong() {
    if (!pongWaiting_)
        return;
    pongWaiting_ = false;
    appendWebSocketFrame(out_, WebSocketOpcode::Pong, pong_.data(), pong_.size(), nextMask());
}

// The connection goes with this still to send: counted, for the owner to
// hear (what an upgrade that failed did not send is not a message).
void WebSocketWire::dropQueue() {
    if (state_ == State::Open || state_ == State::Closing)
        unsentBytes_ += out_.size() - outStart_;
    out_.clear();
    outStart_ = 0;
}

std::size_t WebSocketWire::queuedBytes() const {
    return out_.size() - outStart_ + (pongWaiting_ ? pong_.size() + 6 : 0);
}

// Writes what is waiting; false when the connection failed (then torn
// down; the caller reports it).
bool WebSocketWire::flushOut() {
    if (outStart_ == out_.size() && !closeSent_)
        appendWaitingPong();
    while (outStart_ < out_.size()) {
        bool wouldBlock = false;
        const std::ptrdiff_t n = ioWrite(out_.data() + outStart_, out_.size() - outStart_, &wouldBlock);
        if (n > 0) {
            outStart_ += std::size_t(n);
            continue;
        }
        if (wouldBlock) {
            setWriteWatch(true);
            return true;
        }
        if (error_.isEmpty())
            error_ = QStringLiteral("The remote host closed the connection");
        broken_ = true;
        dropQueue();
        // The socket stays open for reading: what the server sent before the
        // break (its close above all, which is often why the write failed)
        // may still be in it, and endBroken reads it before the wire ends.
        setWriteWatch(false);
        return false;
    }
    out_.clear();
    outStart_ = 0;
    if (pongWaiting_ && !closeSent_) // the socket took everything: the ping's answer follows
        return flushOut();
    setWriteWatch(tlsWantsWrite_);
    return true;
}

std::ptrdiff_t WebSocketWire::ioRead(char* data, std::size_t size, bool* wouldBlock) {
    if (!session_)
        return io_.read(data, size, wouldBlock);
    ERR_clear_error();
    const int n = SSL_read(session_, data, int(size));
    if (n > 0)
        return n;
    switch (SSL_get_error(session_, n)) {
    case SSL_ERROR_WANT_READ: *wouldBlock = true; return -1;
    case SSL_ERROR_WANT_WRITE:
        *wouldBlock = true;
        tlsWantsWrite_ = true;
        setWriteWatch(true);
        return -1;
    case SSL_ERROR_ZERO_RETURN: return 0;
    default: return -1;
    }
}

std::ptrdiff_t WebSocketWire::ioWrite(const char* data, std::size_t size, bool* wouldBlock) {
    if (!session_) {
        const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
        *wouldBlock = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
        return n;
    }
    ERR_clear_error();
    const int n = SSL_write(session_, data, int(std::min<std::size_t>(size, 1 << 30)));
    if (n > 0)
        return n;
    switch (SSL_get_error(session_, n)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: *wouldBlock = true; return -1;
    default: return -1;
    }
}

void WebSocketWire::setWriteWatch(bool on) {
    if (writeNotifier_ && writeNotifier_->isEnabled() != on)
        writeNotifier_->setEnabled(on);
}

void WebSocketWire::close(int code, const QByteArray& reason) {
    if (state_ != State::Open) {
        abort();
        return;
    }
    control_.clear();
    // A code no close may carry goes as a close without one. The reason is
    // cut to what a control frame holds, at a character's start.
    if (isSendableCloseCode(code)) {
        qsizetype length = qMin<qsizetype>(reason.size(), 123);
        while (length > 0 && length < reason.size() && (static_cast<unsigned char>(reason[length]) & 0xc0) == 0x80)
            --length;
        appendClosePayload(control_, code, reason.constData(), std::size_t(length));
    }
    closeSent_ = true;
    state_ = State::Closing;
    sendFrame(WebSocketOpcode::Close, control_.data(), control_.size());
}

void WebSocketWire::abort() {
    teardown();
    state_ = State::Closed;
    reported_ = true;
}

void WebSocketWire::fail(const QString& error, int closeCode) {
    if (error_.isEmpty())
        error_ = error;
    if (!closeReceived_)
        closeCode_ = closeCode;
    finish();
}

void WebSocketWire::failLater(const QString& error) {
    error_ = error;
    teardown();
    state_ = State::Closed;
    reportClosedLater();
}

void WebSocketWire::finish() {
    teardown();
    state_ = State::Closed;
    reportClosed();
}

// After a write failed: what the server sent before the break still
// counts (its close above all, which often is why the write failed). A
// server that closes its socket while our audio still comes has its kernel
// answer that audio with a reset, and the write fails before the last
// results and the close in front of it were read: all the socket still has
// is read now, before the wire ends, in the turns' shares as every read is.
void WebSocketWire::endBroken() {
    QPointer<WebSocketWire> self(this);
    turnBytes_ = kTurnBytes;
    turnFrames_ = kTurnFrames;
    for (;;) {
        bool more = false;
        bool ended = true;
        if (fd_ >= 0 && !draining_ && (state_ == State::Open || state_ == State::Closing)) {
            io_.drained = false; // the socket is asked, whatever the last read found
            ended = !readIn(&more);
        }
        if (ended)
            turnFrames_ = std::numeric_limits<int>::max(); // no more than the reader holds
        processFrames();
        if (!self || state_ == State::Closed)
            return;
        if (ended || !more)
            break;
        if (turnBytes_ == 0 || turnFrames_ == 0) {
            // The rest in the next turn: the thread's other work runs first.
            QTimer::singleShot(0, this, [this] {
                if (state_ != State::Closed)
                    endBroken();
            });
            return;
        }
    }
    fail(error_);
}

void WebSocketWire::reportClosed() {
    if (reported_)
        return;
    reported_ = true;
    // A close that would read as clean is not, when what came before it
    // did not go; a failure already says what went wrong.
    if (unsentBytes_ > 0 && error_.isEmpty())
        error_ = QStringLiteral("%1 bytes waiting to be sent were not sent").arg(unsentBytes_);
    if (const auto closed = handlers_.closed)
        closed();
}

void WebSocketWire::reportClosedLater() {
    QTimer::singleShot(0, this, [this] { reportClosed(); });
}

void WebSocketWire::teardown() {
    closeSocket();
    if (state_ != State::Idle)
        state_ = State::Closed;
}

void WebSocketWire::closeSocket() {
    if (lookupId_ != -1) {
        QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
    }
    // The watches end before the descriptor does, so that a number the
    // kernel hands out again is never watched for us.
    for (QSocketNotifier** notifier : {&readNotifier_, &writeNotifier_}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->disconnect(this);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
    if (session_) {
        if (!broken_ && (state_ == State::Open || state_ == State::Closing))
            SSL_shutdown(session_); // close_notify, best effort
        SSL_free(session_);
        session_ = nullptr;
    }
    if (context_) {
        SSL_CTX_free(context_);
        context_ = nullptr;
    }
    if (fd_ >= 0) {
        dropQueue();
        ::close(fd_);
        fd_ = -1;
        io_ = SocketIo{};
    }
    tlsWantsWrite_ = false;
}

// A client's masks must not be foreseeable from the ones sent before (on a
// ws:// road an intermediary sees them): each is drawn from OpenSSL's
// generator, a block of them at a time (the generator's call costs more than
// the bytes); only where that fails, xorshift from the random seed.
std::uint32_t WebSocketWire::nextMask() {
    if (maskAt_ == masks_.size()) {
        if (RAND_bytes(reinterpret_cast<unsigned char*>(masks_.data()), int(sizeof masks_)) != 1) {
            maskState_ ^= maskState_ << 13;
            maskState_ ^= maskState_ >> 7;
            maskState_ ^= maskState_ << 17;
            return std::uint32_t(maskState_ >> 16);
        }
        maskAt_ = 0;
    }
    return masks_[maskAt_++];
}

} // namespace speech
