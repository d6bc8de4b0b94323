#pragma once

#include "api/language_list_model.h"
#include "voice/vt_transcription_messages.h"
#include "voice/web_socket_client.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Client of the real-time transcription protocol ("SpeechTranscriber"):
// sends the start and stop instructions, and turns changing and finished
// sentences into `translateResultSubject` calls (0 changing, 1 end of
// sentence). Nothing in the application opens one.
class VtAliSocket {
public:
    VtAliSocket();
    ~VtAliSocket();
    VtAliSocket(const VtAliSocket&) = delete;
    VtAliSocket& operator=(const VtAliSocket&) = delete;

    std::shared_ptr<WebSocketClient> socket;
    std::optional<QString> token;
    std::optional<LanguageListModel> from;
    std::function<void(bool)> socketisConnectedRelay;
    std::function<void(const QString&, int)> translateResultSubject;
    // What "TranscriptionStarted" sets going: the shared microphone recorder
    // unless replaced.
    std::function<void()> startRecorder;

    // Opens the transcription gateway ("wss://<gateway>/ws/v1", the token as
    // the query item "token") unless a connection is present.
    void connect();
    // Sends one audio frame when connected.
    void sendAudio(const QByteArray& frame);
    // Sends "StopTranscription", then closes with code 1000 and lets go.
    void disconnect();

    // Builds, and for "StartTranscription" and "StopTranscription" sends, an
    // instruction; the model built is returned (nothing without `from`).
    std::optional<VtInstructionRequestModel> sendInstruction(VtInstructionName name);

    void handle(const WebSocketEvent& event);
    void handleText(const QString& text);
};
