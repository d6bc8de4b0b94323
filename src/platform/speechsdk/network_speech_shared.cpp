/*
 * Takes over a WebSocket whose owner is finished with it: an open one gets up to a second to
 * complete its close, any other is aborted at once.
 */
#include "platform/speechsdk/network_speech_shared.h"

#include "platform/speechsdk/web_socket_wire.h"

#include <QTimer>

namespace speech {

void closeGracefully(WebSocketWire* socket, QObject* keeper) {
    if (!socket->isOpen()) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setParent(keeper);
    WebSocketWire::Handlers handlers;
    handlers.closed = [socket] { socket->deleteLater(); };
    // Replaces the handlers that may refer to the departing owner.
    socket->setHandlers(std::move(handlers));
    QTimer::singleShot(1000, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->close(1000);
}

} // namespace speech
