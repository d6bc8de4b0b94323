/*
 * Holds one shared connection and turns its events into log lines, a connected-or-not signal and
 * calls for received text. The mutex guards only the pointer to the connection; handlers are
 * attached and removed outside it. Losing the connection doesn't clear the pointer, so a new one
 * can be opened only after the owner has cleared it.
 */
#include "voice/relay_socket_tool.h"

#include "api/service_endpoints.h"
#include "common/print_log.h"

RelaySocketTool::~RelaySocketTool() {
    // The handler captures this object, and others may still hold the connection, so it must be
    // detached here.
    if (m_socket) m_socket->setOnEvent(nullptr);
}

std::shared_ptr<WebSocketClient> RelaySocketTool::socket() const {
    std::lock_guard lock(m_mutex);
    return m_socket;
}

void RelaySocketTool::setSocket(std::shared_ptr<WebSocketClient> socket) {
    std::shared_ptr<WebSocketClient> previous;
    {
        std::lock_guard lock(m_mutex);
        previous = std::exchange(m_socket, std::move(socket));
    }
    // Setting the same connection again must not silence it. socket() takes the mutex itself, so
    // this has to come after the block above.
    if (previous && previous != this->socket()) previous->setOnEvent(nullptr);
}

bool RelaySocketTool::openSocket(const QUrl& url, std::chrono::milliseconds timeout) {
    auto client = makeWebSocketClient(url, timeout, ServiceEndpoints::shared().sslConfiguration());
    {
        std::lock_guard lock(m_mutex);
        // Checked and stored under one lock, so two callers can't both store a connection; the
        // unused client is dropped unconnected.
        if (m_socket) return false;
        m_socket = client;
    }
    // Attached before connecting, so that no early event is missed.
    client->setOnEvent([this](const WebSocketEvent& event) { handle(event); });
    client->connect();
    return true;
}

void RelaySocketTool::handle(const WebSocketEvent& event) {
    auto relay = [this](bool connected) {
        // Calls a copy, so the closure may replace or clear the field while it runs.
        if (auto closure = socketisConnectedRelay) closure(connected);
    };
    switch (event.kind) {
    case WebSocketEvent::Kind::connected:
        printLog({QStringLiteral("长连接已经建立")});
        relay(true);
        break;
    case WebSocketEvent::Kind::disconnected:
        printLog({QStringLiteral("长连接断开")});
        relay(false);
        printLog({QStringLiteral("websocket is disconnected: %1 with code: %2").arg(event.text).arg(event.code)});
        break;
    case WebSocketEvent::Kind::text:
        printLog({QStringLiteral("长连接返回信息-") + event.text});
        receiveText(event.text);
        break;
    case WebSocketEvent::Kind::binary:
        printLog({QStringLiteral("长连接返回数据%1").arg(event.data.size())});
        break;
    case WebSocketEvent::Kind::error:
        printLog({QStringLiteral("长连接返回错误-") + event.text});
        relay(false);
        break;
    case WebSocketEvent::Kind::cancelled:
        relay(false);
        break;
    }
}
