/*
 * Accepts WebSocket clients and keeps a record for each, filled by socket signals and read by the
 * test. Pending sockets pass through accept, which wires the handlers before it calls
 * onConnection. The send, close and abort methods act on a record's socket and do nothing when
 * that pointer is null.
 */
#include "fake_websocket_server.h"

#include "test_tls.h"

#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>

FakeWebSocketServer::FakeWebSocketServer(bool tls, QObject* parent)
    : QObject(parent),
      m_server(new QWebSocketServer(QStringLiteral("fake"),
                                    tls ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode, this)) {
    if (tls) m_server->setSslConfiguration(TestTls::shared().serverConfiguration());
    connect(m_server, &QWebSocketServer::newConnection, this, &FakeWebSocketServer::accept);
}

FakeWebSocketServer::~FakeWebSocketServer() {
    // The handlers write into the records, which are destroyed before the base class deletes the
    // child sockets. Detaching first keeps the disconnected signal that abort can raise away from
    // them.
    for (auto& connection : m_connections) {
        if (connection->socket) {
            connection->socket->disconnect(this);
            connection->socket->abort();
        }
    }
}

bool FakeWebSocketServer::listen() { return m_server->listen(QHostAddress::LocalHost, 0); }

void FakeWebSocketServer::stopListening() { m_server->close(); }

quint16 FakeWebSocketServer::port() const { return m_server->serverPort(); }

QString FakeWebSocketServer::host() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

void FakeWebSocketServer::accept() {
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        // Held by pointer so that the record keeps its address while the vector grows; the
        // handlers below capture that address.
        m_connections.push_back(std::make_unique<Connection>());
        Connection* record = m_connections.back().get();
        record->requestUrl = socket->requestUrl();
        record->socket = socket;
        connect(socket, &QWebSocket::textMessageReceived, this, [this, record](const QString& text) {
            // Recorded before the hook runs, so onText finds this text last in the list.
            record->texts << text;
            if (onText) onText(*record, text);
        });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [record](const QByteArray& data) { record->binaries << data; });
        connect(socket, &QWebSocket::disconnected, this, [record, socket] {
            record->closed = true;
            record->closeCode = socket->closeCode();
            record->closeReason = socket->closeReason();
        });
        // Last, so that a hook that sends or closes at once has its handlers in place.
        if (onConnection) onConnection(*record);
    }
}

void FakeWebSocketServer::sendText(Connection& connection, const QString& text) {
    if (connection.socket) connection.socket->sendTextMessage(text);
}

void FakeWebSocketServer::sendBinary(Connection& connection, const QByteArray& data) {
    if (connection.socket) connection.socket->sendBinaryMessage(data);
}

void FakeWebSocketServer::closeConnection(Connection& connection, int code, const QString& reason) {
    if (connection.socket) connection.socket->close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
}

void FakeWebSocketServer::abortConnection(Connection& connection) {
    if (connection.socket) connection.socket->abort();
}
