#pragma once

#include "platform/speechsdk/speech_backend.h"

#include <QSslConfiguration>
#include <QString>
#include <memory>

namespace audio {
class AudioInputQueueFactory;
class AudioPlayerFactory;
} // namespace audio

namespace speech {

// Where and how the network backend talks to the speech service.
struct NetworkSpeechOptions {
    // "host" or "host:port" in place of the regional hosts (a private
    // endpoint, or the local stand-in); empty: the service's own hosts.
    QString hostOverride;
    // Trust for the TLS connections: its authorities are trusted beside the
    // system's (the rest of the configuration is not read); verification,
    // with the host name, is always on.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // The microphone a default-microphone recogniser opens, and the playback
    // of synthesised speech (the app gives the machine's own, from the audio
    // layer). Null: none; a recogniser on the default microphone is cancelled
    // as one whose microphone cannot open, and synthesised speech is returned
    // without being played. The backend does not link the sound server
    // itself, so a program that only streams pushed audio never loads it.
    audio::AudioInputQueueFactory* microphone = nullptr;
    audio::AudioPlayerFactory* player = nullptr;
    // Pause before reconnecting after a dropped connection.
    int reconnectDelayMs = 200;
    // How long a stop waits for the service to answer the end of the audio
    // (a connection that has not by then is given up, as a dropped one).
    int stopTimeoutMs = 3000;
    // How long a synthesis waits for the service.
    int synthesisTimeoutMs = 30000;
    // How long a connection may take to open before the service counts as
    // not reachable (a host that drops packets would otherwise hang for minutes).
    int connectTimeoutMs = 4000;
    // How long after the held bound let audio go (30 s after it came) a
    // final may still cover it before it is told lost while the session runs:
    // a service that does not answer a minute of music between two
    // sentences covers it with the next sentence's final, and a service that
    // never answers is told within 75 s of the first sound.
    int lossAnswerWaitMs = 38000;
    // The most audio one synthesised sentence may bring (10 minutes of
    // 16 kHz PCM); a service that sends more is cut off.
    qint64 maxSynthesisAudioBytes = 600 * 32000;
};

// The speech service over its WebSocket protocol (recognition, translation
// and synthesis). All sockets live on one network thread of the backend;
// recogniser events are delivered there. Pushed audio goes through a
// lock-free ring to that thread, so the capture thread never waits on the
// network.
//
// A recogniser keeps an account of its session's audio (audio_account.h):
// only a final result's time confirms audio (never beyond what was sent);
// what no final covers is judged by what it holds (sound_map.h): a pause
// needs no answer, sound does. The last 30 s not confirmed are held for a
// resend. One connection serves a session across the turns the service
// ends, each new turn carrying again what the service did not confirm; a
// dropped connection, or the service closing at its own limits, is reopened
// (under the same connection id) after a pause that doubles with each end
// counted, and the fifth end within a minute cancels the session, whatever
// each connection confirmed. No byte goes more than twice: what cannot go
// again is let go. Sound let go that no turn can confirm any more is told to
// the owner as audio lost, with its amount, within a second (while a
// reconnect is still connecting too); sound let go in the open turn, once
// the service has let 3 s pass without a final for it. A result of a status
// the client does not know cancels the session as a protocol error. A
// session ends whole (stopped) only when no sound went unconfirmed; a turn's
// end is no answer by itself, so the sound no final covered at the end goes
// once more on a new connection, and what that does not confirm either
// cancels the session as a lost connection, saying how much sound was not
// confirmed. A service out of reach, a refused key, throttling or a service
// error end the session with a cancellation that says why. A session that
// ends is closed with 1000.
class NetworkSpeechBackend : public SpeechBackend {
public:
    explicit NetworkSpeechBackend(NetworkSpeechOptions options = {});
    ~NetworkSpeechBackend() override;

    bool acceptConfiguration(Component component, const QString& region, QString* error) override;
    std::unique_ptr<RecognizerEngine> createRecognizerEngine(Recognizer& owner, QString* error) override;
    std::unique_ptr<SynthesizerEngine> createSynthesizerEngine(const SpeechConfig& config, const AudioConfig& audio,
                                                               QString* error) override;

    const NetworkSpeechOptions& options() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace speech
