#pragma once

#include "api/language_list_model.h"
#include "voice/az_token_manager.h"
#include "voice/meeting_side.h"
#include "voice/speech_failure.h"

#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace speech {
class SpeechTranslationConfig;
class AudioConfig;
class TranslationRecognizer;
class PushAudioInputStream;
} // namespace speech

// Interprets a two-party meeting: one translation recogniser per party, each
// with its own languages and push stream, sharing the session's token.
// Every callback runs on the main thread. Made per meeting through create();
// a stopped session is never restarted.
//
// A stop ends the audio, not the hearing: each party's recogniser still
// answers the end of its audio (the last sentence, what it sends again on a
// new connection) or fails it, and those results and errors reach the
// callbacks until close(); `onEnded` says when both are done.
class WRSDKMeetingSession : public AzTokenDelegate, public std::enable_shared_from_this<WRSDKMeetingSession> {
public:
    using ResultCallback = std::function<void(MeetingSide, const QString& source, const QString& translation)>;
    using FailureCallback = std::function<void(const SpeechFailure&)>;

    struct Channel {
        MeetingSide side = MeetingSide::mine;
        LanguageListModel fromLanguage;
        LanguageListModel toLanguage;
        std::shared_ptr<speech::SpeechTranslationConfig> translationConfig;
        std::shared_ptr<speech::AudioConfig> audioConfig;
        std::shared_ptr<speech::TranslationRecognizer> recognizer;
        std::shared_ptr<speech::PushAudioInputStream> inputStream;
    };

    static std::shared_ptr<WRSDKMeetingSession> create(const LanguageListModel& mineSource,
                                                       const LanguageListModel& mineTarget,
                                                       const LanguageListModel& otherSource,
                                                       const LanguageListModel& otherTarget,
                                                       std::function<void()> onReady, ResultCallback onPartial,
                                                       ResultCallback onFinal,
                                                       FailureCallback onError);
    ~WRSDKMeetingSession() override;

    // Ends, on the main thread, the sessions whose last reference a capture
    // thread dropped and that wait for the main thread's next turn. That turn
    // calls it; so does the application's end, which may come first.
    static void endLetGoSessions();

    const LanguageListModel mineSourceLanguage;
    const LanguageListModel mineTargetLanguage;
    const LanguageListModel otherSourceLanguage;
    const LanguageListModel otherTargetLanguage;
    AzTokenManager& tokenManager() { return *tokenManager_; }
    bool isStopped() const;
    bool hasChannel(MeetingSide side) const;

    // Start: asks the key manager for the first token.
    void start();
    // One PCM frame of one party (from its capture thread); dropped before
    // the first token and after stop.
    void writeAudio(MeetingSide side, const QByteArray& frame);
    // The same without a copy: the capture thread's frame is written straight
    // into the side's stream.
    void writeAudio(MeetingSide side, QByteArrayView frame);
    void stop();
    // Called on the main thread once a stopped session's recognisers have
    // delivered all they will (at once when none was still answering).
    void setOnEnded(std::function<void()> onEnded) { onEnded_ = std::move(onEnded); }
    // Called on the main thread when a party's backend let audio go that the
    // service never confirmed, while the session goes on; until close().
    void setOnAudioLost(FailureCallback onAudioLost) { onAudioLost_ = std::move(onAudioLost); }
    // Called on the main thread once the speech service has sent a first
    // message on both parties' connections: the meeting runs from here.
    void setOnConnected(std::function<void()> onConnected) { onConnected_ = std::move(onConnected); }
    // No callback is called any more; recognisers still answering go.
    void close();
    bool isClosed() const;

    void tokenReceived(const AzTokenModel& model) override;
    void tokenRefreshed(const AzTokenModel& model) override;
    void tokenFailed(const QString& detail) override;

private:
    WRSDKMeetingSession(LanguageListModel mineSource, LanguageListModel mineTarget, LanguageListModel otherSource,
                        LanguageListModel otherTarget);
    std::shared_ptr<Channel> makeChannel(MeetingSide side, const LanguageListModel& from,
                                         const LanguageListModel& to, const AzTokenModel& model, QString* error);
    void onMain(std::function<void(WRSDKMeetingSession&)> work);
    // A recogniser stopped or was cancelled (main thread).
    void recognizerDone(const speech::TranslationRecognizer* recognizer);
    void endIfDone();

    std::unique_ptr<AzTokenManager> tokenManager_;
    mutable std::mutex mutex_;
    std::map<MeetingSide, std::shared_ptr<Channel>> channels_;
    bool isStopped_ = false;
    bool isClosed_ = false;
    // Main thread: the stopped session's recognisers still answering, and
    // those that were done before the stop.
    std::vector<std::shared_ptr<speech::TranslationRecognizer>> ending_;
    std::vector<const speech::TranslationRecognizer*> done_;
    bool endedTold_ = false;
    std::function<void()> onEnded_;
    std::function<void()> onReady_;
    std::function<void()> onConnected_;
    int connectionsAnswered_ = 0; // main thread
    ResultCallback onPartial_;
    ResultCallback onFinal_;
    FailureCallback onError_;
    FailureCallback onAudioLost_;
};
