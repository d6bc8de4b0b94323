#pragma once

#include "voice/main_queue_context.h"
#include "voice/web_socket_client.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

struct LanguageListModel;

// Connects a meeting to a sharing room: picks one synthesis voice for each
// party's translation language from "Voice.json", opens the room socket with
// both voices, and keeps the room's channel number and web link once the
// service has created it. Every call of the owner's closures happens on the
// main queue; the tool itself is used from the main thread.
class DanmakuShareTool {
public:
    // Language key -> its voice names, in file order.
    using VoiceMap = QMap<QString, QStringList>;

    DanmakuShareTool();
    ~DanmakuShareTool();
    DanmakuShareTool(const DanmakuShareTool&) = delete;
    DanmakuShareTool& operator=(const DanmakuShareTool&) = delete;

    static DanmakuShareTool& shared();

    std::shared_ptr<WebSocketClient> socket;
    std::optional<QString> channelNo;
    std::optional<QString> shareURL;
    bool isConnecting = false;
    bool isConnected = false;
    std::function<void(const QString& channelNo, const QString& shareURL)> onChannelCreated;
    std::function<void(bool)> onConnectionChanged;
    std::function<void(const QString&)> onError;

    // The voice file; the application's resource unless a test points elsewhere.
    QString voiceFilePath = QStringLiteral(":/Voice.json");

    // Opens the room for the user's and the other party's languages, or
    // announces the room again when it exists.
    void connect(const LanguageListModel& first, const LanguageListModel& second);
    // Writes one finished sentence into the room (message type 1: the user's
    // side, 2: the other party).
    void send(const QString& text, const QString& translateText, int messageType,
              const std::optional<QString>& name = std::nullopt);
    // Forgets the room at once and lets go of the socket 2 s later. Does not
    // close the connection: the owner closes it first.
    void disconnect();

    // The voice file read as a map; no value when it is missing, unreadable,
    // not JSON or not an array of objects.
    static std::optional<VoiceMap> readVoiceMap(const QString& path);
    // The voice for a language (its translation key, then its locale, then
    // "zh-Hans" for Chinese); no value when the file has none.
    static std::optional<QString> voiceFor(const QString& translationKey, const QString& originalKey,
                                           const QString& path);

    static constexpr std::chrono::milliseconds socketDropDelay{2000};

private:
    void handle(const WebSocketClient* source, const WebSocketEvent& event);
    void handleText(const QString& text);
    void reset();
    void announceRoom();
    void report(const QString& message);
    void tellConnection(bool connected);
    MainQueueContext m_main;  // main-queue work of this tool dies with it
};
