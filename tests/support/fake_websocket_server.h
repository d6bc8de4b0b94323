#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class QWebSocket;
class QWebSocketServer;

// A WebSocket server on 127.0.0.1 for tests, over TLS with the test
// authority's certificate (or plain, for tests that say so). It records every
// connection: the address asked for, each text and binary message, and how
// the client closed; tests script replies through the hooks or send and close
// by hand.
class FakeWebSocketServer : public QObject {
    Q_OBJECT
public:
    struct Connection {
        QUrl requestUrl;  // path and query as the client asked
        QStringList texts;
        QList<QByteArray> binaries;
        bool closed = false;
        int closeCode = -1;  // the code the client closed with
        QString closeReason;
        QPointer<QWebSocket> socket;
    };

    explicit FakeWebSocketServer(bool tls = true, QObject* parent = nullptr);
    ~FakeWebSocketServer() override;

    // Listens on 127.0.0.1 on a free port; false when that fails.
    bool listen();
    // Stops accepting; open connections stay.
    void stopListening();
    quint16 port() const;
    // "127.0.0.1:<port>", the form of a host setting.
    QString host() const;

    std::size_t connectionCount() const { return m_connections.size(); }
    Connection& connection(std::size_t index) { return *m_connections.at(index); }
    Connection& lastConnection() { return *m_connections.back(); }

    void sendText(Connection& connection, const QString& text);
    void sendBinary(Connection& connection, const QByteArray& data);
    // Closes from the server's side with a close code and reason.
    void closeConnection(Connection& connection, int code = 1000, const QString& reason = {});
    // Drops the TCP connection without a closing handshake.
    void abortConnection(Connection& connection);

    // Called when a client has connected, and for each text it sends.
    std::function<void(Connection&)> onConnection;
    std::function<void(Connection&, const QString&)> onText;

private:
    void accept();

    QWebSocketServer* m_server;
    std::vector<std::unique_ptr<Connection>> m_connections;
};
