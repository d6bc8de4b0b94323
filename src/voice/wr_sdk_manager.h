#pragma once

#include "api/language_list_model.h"
#include "voice/az_token_manager.h"
#include "voice/session_closures.h"
#include "voice/speech_failure.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace speech {
struct RecognitionEventArgs;
class SpeechConfig;
class SpeechTranslationConfig;
class AudioConfig;
class Recognizer;
class SpeechRecognizer;
class TranslationRecognizer;
class PushAudioInputStream;
} // namespace speech

class WRSDKMeetingSession;

// Told when the recogniser of a session is ready for audio.
class WRSDKDelegate {
public:
    virtual ~WRSDKDelegate() = default;
    virtual void engineReady() = 0;
};

// Runs one live speech session at a time on audio its owner pushes into
// `inputStream`: recognition alone (method 0) or recognition with
// translation (method 1). Credentials come from its own speech-key manager;
// the recogniser is built when the first token arrives. Results are reported
// through the closures on the speech layer's event threads: owners move to
// the main thread before touching views.
//
// A stop ends the audio, not the hearing: the service still answers what it
// heard last (and what the backend sends it once more on a new connection),
// or cancels the session when it never confirmed it. Those results, and that
// cancellation, go to the closures that were set for the stopped session,
// never to those of a session started after it, until the stopped session's
// recogniser has delivered all it will (`didEndSession`). The manager keeps
// every stopped session's recogniser and closures until then, so sessions
// started and stopped meanwhile, which take the recogniser fields, end no
// stopped one's hearing.
class WRSDKManager : public QObject, public AzTokenDelegate {
    Q_OBJECT
public:
    using TextClosure = std::function<void(const QString&)>;
    using PairClosure = std::function<void(const QString& source, const QString& translation)>;
    using EndClosure = std::function<void()>;
    using FailureClosure = std::function<void(const SpeechFailure&)>;

    static WRSDKManager& shared();
    explicit WRSDKManager(QObject* parent = nullptr);
    ~WRSDKManager() override;

    // The owner of the next session; cleared when the owner (a QObject) is destroyed.
    void setDelegate(WRSDKDelegate* delegate);
    WRSDKDelegate* delegate() const;

    QString sub;    // subscription key setting (not used by the sessions)
    QString region; // "southeastasia"
    std::optional<LanguageListModel> style;
    std::optional<LanguageListModel> targetLanguage;
    std::shared_ptr<speech::SpeechConfig> speechConfig;
    std::shared_ptr<speech::AudioConfig> audioConfig;
    std::shared_ptr<speech::SpeechRecognizer> reco;
    std::shared_ptr<speech::TranslationRecognizer> translation;
    std::shared_ptr<speech::SpeechTranslationConfig> translationConfig;
    std::shared_ptr<speech::PushAudioInputStream> inputStream;
    int type = 0;
    int method = 0;
    QStringList possibleSourceLanguages;
    AzTokenManager azTokenManager;
    // The running meeting's session. Capture threads read it for every frame
    // while the main thread replaces it: both go through the lock.
    std::shared_ptr<WRSDKMeetingSession> meetingSession() const;
    void setMeetingSession(std::shared_ptr<WRSDKMeetingSession> session);

    // The closures of the session being started; safe to set from the main
    // thread while events arrive. A stop keeps them for the stopped session.
    void setDidSelectItem(TextClosure closure) { closures_.set(&Closures::didSelectItem, std::move(closure)); }
    void setDidSelectItemReslut(TextClosure closure) { closures_.set(&Closures::didSelectItemReslut, std::move(closure)); }
    // The service ended the session (its cause, and how much audio it never
    // confirmed).
    void setDidSelectError(FailureClosure closure) { closures_.set(&Closures::didSelectError, std::move(closure)); }
    // Audio the backend let go unconfirmed while the session goes on.
    void setDidLoseAudio(FailureClosure closure) { closures_.set(&Closures::didLoseAudio, std::move(closure)); }
    void setDidSelectItemTran(PairClosure closure) { closures_.set(&Closures::didSelectItemTran, std::move(closure)); }
    void setDidSelectItemTranReslut(PairClosure closure) {
        closures_.set(&Closures::didSelectItemTranReslut, std::move(closure));
    }
    // Once a stopped session has delivered everything it will (its last
    // results, or its cancellation): nothing of it comes after this call. Also
    // called, at once, for a stopped session that never had a recogniser. On
    // an event thread, or in the stop.
    void setDidEndSession(EndClosure closure) { closures_.set(&Closures::didEndSession, std::move(closure)); }
    // The speech service sent its first message of the session (an upgraded
    // connection alone is no answer): the session runs from here. On an
    // event thread.
    void setDidConnect(EndClosure closure) { closures_.set(&Closures::didConnect, std::move(closure)); }

    void startRecognition(const std::optional<LanguageListModel>& source);
    void startTranslation(const std::optional<LanguageListModel>& source,
                          const std::optional<LanguageListModel>& target);
    void stopTranslation();
    void stopRecognition();

    // Writes one PCM frame into the current push stream (from the capture
    // thread, without a copy of the frame); dropped when there is no stream
    // or it is closed.
    void writeAudio(QByteArrayView frame);

    void tokenReceived(const AzTokenModel& model) override;
    void tokenRefreshed(const AzTokenModel& model) override;
    void tokenFailed(const QString& detail) override;

private:
    // What one session's owner set.
    struct Closures {
        TextClosure didSelectItem;
        TextClosure didSelectItemReslut;
        FailureClosure didSelectError;
        FailureClosure didLoseAudio;
        PairClosure didSelectItemTran;
        PairClosure didSelectItemTranReslut;
        EndClosure didEndSession;
        EndClosure didConnect;
    };
    // The recogniser of `generation` could not be made: its owner is told.
    void buildFailed(const QString& error, quint64 generation);
    void buildSpeechRecognizer(const AzTokenModel& model);
    void buildTranslationRecognizer(const AzTokenModel& model);
    void callText(TextClosure Closures::*which, const QString& text, quint64 generation) const;
    void callFailure(FailureClosure Closures::*which, const speech::RecognitionEventArgs& e, quint64 generation) const;
    void callPair(PairClosure Closures::*which, const QString& source, const QString& translation,
                  quint64 generation) const;
    // The recogniser of `generation` has delivered all it will (it stopped,
    // or was cancelled).
    void sessionStopped(quint64 generation);

    void setInputStream(std::shared_ptr<speech::PushAudioInputStream> stream);
    // Ends the live session: no late token builds it, and what its recogniser
    // (`recognizer`, kept until its end) still reports goes to the closures
    // it was started with; closes the stream. False when there was no stream
    // to close, or no recogniser of the live session to stop.
    bool endSession(std::shared_ptr<speech::Recognizer> recognizer);

    std::mutex streamMutex_;
    mutable std::mutex meetingMutex_;
    std::shared_ptr<WRSDKMeetingSession> meetingSession_;
    WRSDKDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    bool delegateIsObject_ = false;

    // A session is live from a start to its stop. Each start takes a new
    // generation; a token that arrives after the stop is ignored, so that a
    // stopped session never starts capture, and events of a recogniser reach
    // only the closures of its own session, never the next session's.
    bool sessionLive_ = false;
    quint64 generation_ = 0;
    quint64 builtGeneration_ = 0; // the generation of the last recogniser built and started

    // The running and the stopped sessions' closures; under their lock too,
    // a running session whose recogniser stopped on its own.
    SessionClosures<Closures> closures_;
    quint64 stoppedGeneration_ = 0;
    // The stopped sessions' recognisers, still answering, by generation
    // (main thread only).
    std::map<quint64, std::shared_ptr<speech::Recognizer>> endedRecognizers_;
};
