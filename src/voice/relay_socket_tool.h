#pragma once

#include "voice/web_socket_client.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

// The common half of the recognition socket, the live subtitle sharing socket
// and the speech result socket: one connection field that stays until its
// owner clears it, a connection-state relay, and the printed lines of each
// event; a text message goes to `receiveText`. Events and closures run on the main thread, where the
// connection lives; `socket()` may be read from any thread.
class RelaySocketTool {
public:
    virtual ~RelaySocketTool();

    std::shared_ptr<WebSocketClient> socket() const;
    // Replacing or clearing the connection (main thread) stops listening to
    // the old one; a connection let go of is dropped once no one holds it.
    void setSocket(std::shared_ptr<WebSocketClient> socket);

    // Told true when the connection is up, false when it is lost.
    std::function<void(bool)> socketisConnectedRelay;
protected:
    virtual void receiveText(const QString& text) = 0;
    // Stores a new connection for `url` (unless one is present) and opens it.
    // False when a connection was already present.
    bool openSocket(const QUrl& url, std::chrono::milliseconds timeout);
    void handle(const WebSocketEvent& event);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<WebSocketClient> m_socket;
};
