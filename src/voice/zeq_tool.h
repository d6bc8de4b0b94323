#pragma once

#include "voice/relay_socket_tool.h"

// Client of the service's own speech-recognition socket. The session opens it
// with a key and two language codes, writes 640-byte audio frames into
// `socket()` as binary messages, and gets every recognised text, a JSON object
// {"text", "type"}, through `translateSubject`. To stop, the session closes the
// socket with code 1000 and clears it; until then `connect` does nothing.
class ZeqTool : public RelaySocketTool {
public:
    static ZeqTool& shared();

    // Handed every text message exactly as received.
    std::function<void(const QString&)> translateSubject;

    // Opens the socket unless one is present. The key and the codes go into
    // the query percent-encoded; an address that cannot be formed opens nothing.
    void connect(const QString& key, const QString& type, const QString& totype);

    // The address `connect` uses (no value when the host is not usable).
    static std::optional<QUrl> recognitionUrl(const QString& key, const QString& type, const QString& totype);

protected:
    void receiveText(const QString& text) override;
};
