#pragma once

#include "voice/relay_socket_tool.h"
#include "voice/vt_translate_result_item.h"

// WebSocket client of a speech service that answers with result envelopes.
// Nothing in the application opens one; a recognition envelope ("action"
// exactly "recognition") reaches `translateSubject`, anything else is dropped.
class VtYDSocket : public RelaySocketTool {
public:
    std::function<void(const VtYDTranslateSuperSocketItem&)> translateSubject;

    // Opens a connection to `url` unless one is present.
    void connect(const QUrl& url);
    // Sends one audio frame when connected.
    void send(const QByteArray& frame);
    // Closes with code 1000 and lets go of the connection.
    void disconnect();

protected:
    void receiveText(const QString& text) override;
};
