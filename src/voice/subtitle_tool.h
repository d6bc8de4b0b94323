#pragma once

#include "voice/relay_socket_tool.h"

// The one connection over which live subtitles are shared. Opened by the
// floating subtitle page's share action and never closed; the live pages write
// share messages into it while it exists, open or not.
class SubtitleTool : public RelaySocketTool {
public:
    static SubtitleTool& shared();

    // Handed every text message exactly as received.
    std::function<void(const QString&)> translateSubject;

    // Opens the connection unless one is present (it is never reopened).
    void connect();

    // The share message: {"shareId", "isSentence", "originalText",
    // "translatedText", "sendTo"} as compact JSON, "sendTo" equal to "shareId".
    static QString shareMessage(const QString& userId, bool isSentence, const QString& originalText,
                                const QString& translatedText);
    // Writes a share message when there is a connection (and prints it);
    // without one nothing is sent and nothing is printed.
    void sendShareMessage(const QString& message);
    // Shares one result of a live page as the share message of the user
    // signed in now; nothing without a connection or a signed-in user.
    void shareResult(const QString& originalText, const QString& translatedText, bool isSentence);

protected:
    void receiveText(const QString& text) override;
};
