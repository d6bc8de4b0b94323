/*
 * Wraps a QWebSocket and turns its signals into WebSocketEvents for one receiver. Ordinary events
 * pass through report(), while every ending passes through finish(), which latches m_finished so
 * that later signals are dropped. Writes and closes asked for on another thread are queued to the
 * client's own thread, where the state flags are read and changed.
 */
#include "voice/web_socket_client.h"

#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

WebSocketClient::WebSocketClient(QUrl url, std::chrono::milliseconds timeout, const QSslConfiguration& ssl,
                                 QObject* parent)
    : QObject(parent),
      m_url(std::move(url)),
      m_timeout(timeout),
      m_socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this)) {
    if (m_url.scheme() == QLatin1String("wss")) m_socket->setSslConfiguration(ssl);
    QObject::connect(m_socket, &QWebSocket::connected, this, [this] {
        m_open = true;
        // Stays true after m_open falls, which lets the disconnected handler tell a lost
        // connection from an attempt that never opened.
        m_everOpened = true;
        report({WebSocketEvent::Kind::connected, {}, {}, 0});
    });
    QObject::connect(m_socket, &QWebSocket::disconnected, this, [this] {
        m_open = false;
        if (!m_everOpened) {
            // Never opened: the socket's error (reported right after) says why.
            QTimer::singleShot(0, this, [this] {
                // Runs one event loop turn later, so an error signal has ended the connection
                // first and this report is then dropped. UnknownSocketError names no cause, hence
                // the fixed sentence.
                const QString why = m_socket->error() == QAbstractSocket::UnknownSocketError
                                        ? QStringLiteral("The connection closed before it was open.")
                                        : m_socket->errorString();
                finish({WebSocketEvent::Kind::error, why, {}, 0});
            });
            return;
        }
        finish({WebSocketEvent::Kind::disconnected, m_socket->closeReason(), {},
                static_cast<quint16>(m_socket->closeCode())});
    });
    QObject::connect(m_socket, &QWebSocket::textMessageReceived, this,
                     [this](const QString& text) { report({WebSocketEvent::Kind::text, text, {}, 0}); });
    QObject::connect(m_socket, &QWebSocket::binaryMessageReceived, this,
                     [this](const QByteArray& data) { report({WebSocketEvent::Kind::binary, {}, data, 0}); });
    QObject::connect(m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [this](QAbstractSocket::SocketError) {
        m_open = false;
        finish({WebSocketEvent::Kind::error, m_socket->errorString(), {}, 0});
    });
}

WebSocketClient::~WebSocketClient() {
    // Dropping the connection ends it without telling anyone.
    m_onEvent = nullptr;
    // Cut the signals first: abort() below emits some, and their handlers would run on a
    // half-destroyed client.
    QObject::disconnect(m_socket, nullptr, this, nullptr);
    if (m_closing && m_socket->state() != QAbstractSocket::UnconnectedState) {
        // Let the close frame go out and the peer answer; give up after a while.
        QWebSocket* socket = m_socket;
        // Without a parent the socket outlives this object. It deletes itself on disconnected or
        // after 5 seconds, whichever comes first.
        socket->setParent(nullptr);
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(std::chrono::seconds(5), socket, &QObject::deleteLater);
        return;
    }
    m_socket->abort();
}

std::shared_ptr<WebSocketClient> makeWebSocketClient(QUrl url, std::chrono::milliseconds timeout,
                                                     const QSslConfiguration& ssl) {
    // The last holder may be on any thread or inside an event callback; deleteLater moves the
    // destruction to the client's thread and its event loop.
    return std::shared_ptr<WebSocketClient>(new WebSocketClient(std::move(url), timeout, ssl),
                                            [](WebSocketClient* client) { client->deleteLater(); });
}

void WebSocketClient::setOnEvent(std::function<void(const WebSocketEvent&)> onEvent) {
    m_onEvent = std::move(onEvent);
}

void WebSocketClient::connect() {
    QNetworkRequest request(m_url);
    request.setTransferTimeout(static_cast<int>(m_timeout.count()));
    m_socket->open(request);
    QTimer::singleShot(m_timeout, this, [this] {
        // With a timeout of 5 s, a connection that opened after 1 s finds m_open set here and is
        // left alone.
        if (m_open || m_finished) return;
        // Report first: abort() emits its own signals, which finish() then drops.
        finish({WebSocketEvent::Kind::error, QStringLiteral("The request timed out."), {}, 0});
        m_socket->abort();
    });
}

void WebSocketClient::write(const QString& text) {
    if (QThread::currentThread() != thread()) {
        // The text is copied into the queued call, and m_open is tested only when that call runs
        // on the client's thread.
        QMetaObject::invokeMethod(this, [this, text] { write(text); }, Qt::QueuedConnection);
        return;
    }
    if (m_open) m_socket->sendTextMessage(text);
}

void WebSocketClient::write(const QByteArray& data) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, data] { write(data); }, Qt::QueuedConnection);
        return;
    }
    if (m_open) m_socket->sendBinaryMessage(data);
}

void WebSocketClient::disconnect(quint16 closeCode) {
    if (QThread::currentThread() != thread()) {
        // Queued like the writes, so frames written earlier from the same thread go out before the
        // close.
        QMetaObject::invokeMethod(this, [this, closeCode] { disconnect(closeCode); }, Qt::QueuedConnection);
        return;
    }
    if (m_finished) return;
    if (m_open) {
        m_closing = true;
        // Nothing is finished yet: messages can still arrive, and the disconnected signal later
        // reports the close code and reason.
        m_socket->close(static_cast<QWebSocketProtocol::CloseCode>(closeCode));
    } else {
        // Still opening: there is no handshake to close, so the attempt is cancelled.
        finish({WebSocketEvent::Kind::cancelled, {}, {}, 0});
        m_socket->abort();
    }
}

bool WebSocketClient::isOpen() const { return m_open; }

void WebSocketClient::report(const WebSocketEvent& event) {
    if (m_finished) return;
    if (auto onEvent = m_onEvent) onEvent(event);
}

void WebSocketClient::finish(const WebSocketEvent& event) {
    if (m_finished) return;
    // Set before the callback, so a disconnect() or socket signal from inside it cannot report a
    // second ending.
    m_finished = true;
    // Calls a copy, because the receiver may replace m_onEvent while it runs.
    if (auto onEvent = m_onEvent) onEvent(event);
}
