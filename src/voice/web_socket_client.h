#pragma once

#include <QByteArray>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QWebSocket;

// One event of a WebSocket connection, in the shape the socket tools react
// to. A connection ends with exactly one of disconnected, error or cancelled;
// nothing is reported after that.
struct WebSocketEvent {
    enum class Kind { connected, disconnected, text, binary, error, cancelled };
    Kind kind = Kind::connected;
    QString text;     // the message (text), the close reason (disconnected), the description (error)
    QByteArray data;  // the message (binary)
    quint16 code = 0; // the close code (disconnected)
};

// A client WebSocket connection for the socket tools. It lives on the thread
// that made it (the main thread) and delivers its events there; `write` may be
// called from any thread (the audio thread sends frames) and hops over.
// A message written while the connection is not open is dropped, as a write
// into a closed connection would be. Certificates are checked by the system's
// trust evaluation (plus any CA the application configured): nothing is pinned
// and nothing is ignored.
class WebSocketClient : public QObject {
    Q_OBJECT
public:
    // `timeout` is how long the opening handshake may take before the
    // connection fails with an error event; `ssl` is the TLS configuration of
    // a "wss" address (the application's trusted authorities).
    WebSocketClient(QUrl url, std::chrono::milliseconds timeout, const QSslConfiguration& ssl,
                    QObject* parent = nullptr);
    ~WebSocketClient() override;

    const QUrl& url() const { return m_url; }

    // The receiver of events; an empty function drops them (the owner
    // "stopped being the delegate").
    void setOnEvent(std::function<void(const WebSocketEvent&)> onEvent);

    void connect();
    void write(const QString& text);
    void write(const QByteArray& data);
    // Closes with the given close code; the close is reported as a
    // disconnected event while the owner still listens. A client dropped
    // while its close is under way lets the closing handshake finish.
    void disconnect(quint16 closeCode = 1000);

    bool isOpen() const;

private:
    void report(const WebSocketEvent& event);
    void finish(const WebSocketEvent& event);

    QUrl m_url;
    std::chrono::milliseconds m_timeout;
    QWebSocket* m_socket = nullptr;
    std::function<void(const WebSocketEvent&)> m_onEvent;
    bool m_finished = false;
    bool m_open = false;
    bool m_everOpened = false;
    bool m_closing = false;
};

// Socket fields hold their connection through this: the last holder lets go
// on any thread and the client is deleted on its own.
std::shared_ptr<WebSocketClient> makeWebSocketClient(QUrl url, std::chrono::milliseconds timeout,
                                                     const QSslConfiguration& ssl);
