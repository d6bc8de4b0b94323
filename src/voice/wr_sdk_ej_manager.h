#pragma once

#include "api/language_list_model.h"
#include "voice/locked_closure.h"
#include "voice/session_closures.h"
#include "voice/speech_failure.h"

#include <QString>
#include <QtGlobal>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace speech {
class SpeechConfig;
class SpeechTranslationConfig;
class AudioConfig;
class TranslationRecognizer;
class SpeechSynthesizer;
class PushAudioInputStream;
} // namespace speech

// The engine of headphones translation: one translation recogniser that
// listens to the default audio input device, and one synthesiser that speaks
// translations in the target language. The owner copies a fetched token and
// region into `token` and `region` before each start.
//
// A stop ends the listening, not the hearing: the service still answers the
// end of the audio (the last sentence, a resend on a new connection) or
// fails it. Those results and that failure go to the closures that were set
// for the stopped session, never to those of a session started after it,
// until its recogniser is done (however many sessions start meanwhile);
// `didEndSession` then says that nothing more of it comes.
class WRSDKEJManager {
public:
    using PairClosure = std::function<void(const QString& source, const QString& translation)>;
    using TextClosure = std::function<void(const QString&)>;
    using FailureClosure = std::function<void(const SpeechFailure&)>;
    using EndClosure = std::function<void()>;

    static WRSDKEJManager& shared();
    WRSDKEJManager();
    ~WRSDKEJManager();

    QString token;  // a configured token until the owner writes a fetched one
    QString region; // "southeastasia"

    // Closures of the next session (and of the running one), called on the
    // speech layer's event threads; a stop keeps them for the stopped session.
    void setDidSelectItemTran(PairClosure closure) { closures_.set(&Closures::didSelectItemTran, std::move(closure)); }
    void setDidSelectItemTranReslut(PairClosure closure) {
        closures_.set(&Closures::didSelectItemTranReslut, std::move(closure));
    }
    void setDidSelectError(FailureClosure closure) { closures_.set(&Closures::didSelectError, std::move(closure)); }
    // Audio the backend let go unconfirmed while the session goes on.
    void setDidLoseAudio(FailureClosure closure) { closures_.set(&Closures::didLoseAudio, std::move(closure)); }
    // Once a stopped session has delivered everything it will: its
    // recogniser is done (its last results, or its cancellation), or it had
    // none. Nothing of it comes after this call. On the engine's worker thread, or in the stop.
    void setDidEndSession(EndClosure closure) { closures_.set(&Closures::didEndSession, std::move(closure)); }
    // The speech service sent its first message of the session (an upgraded
    // connection alone is no answer). On an event thread.
    void setDidConnect(EndClosure closure) { closures_.set(&Closures::didConnect, std::move(closure)); }
    // Told when a start has run and its recogniser is listening (not after a
    // start that failed: didSelectError tells that).
    void setDidStartTranslation(std::function<void()> closure) { didStartTranslation_.set(std::move(closure)); }

    // Starts and stops run in the order they were asked for, one at a time,
    // on the engine's own worker thread: a start returns at once (it may wait
    // there behind a slow stop), and an older stop never undoes a newer start.
    // `token` and `region` are read when the start is asked for.
    void startTranslation(const LanguageListModel& source, const LanguageListModel& target, const QString& voiceName);
    // Speaks the text and returns when the synthesis has finished: call it off
    // the main thread. Does nothing for an empty text or without a synthesiser.
    void speak(const QString& text);
    // Queues the text to be spoken on the engine's own speaking thread, after
    // the texts queued before it, and returns at once: a page hands over its
    // translations and never waits for them. A stop drops what still waits.
    void speakInTurn(const QString& text);
    // Waits until every queued text has been spoken (tests, shutting down).
    void waitUntilSpoken();
    // Where synthesised speech plays: a device identifier, or nothing for the
    // default output. On the system-audio route the default output feeds the
    // loopback capture, so the shared engine asks the device router for the
    // real output instead of playing into what it listens to.
    void setSynthesisOutputProvider(std::function<std::optional<QString>()> provider);

    // Queues the stop steps behind any start or stop asked for before, and
    // drops the texts still waiting to be spoken (the one being spoken stops
    // with the synthesiser).
    void stopTranslation();
    // Waits until every start and stop asked for so far has run. Blocks: for
    // tests and for shutting down, not for the main thread of a live page.
    void waitUntilIdle();
    void waitForStop() { waitUntilIdle(); }

    // The current objects (for the owner's token refresh and for tests).
    std::shared_ptr<speech::TranslationRecognizer> translation() const;
    std::shared_ptr<speech::SpeechSynthesizer> synthesizer() const;
    std::shared_ptr<speech::PushAudioInputStream> inputStream() const;

private:
    struct Closures {
        PairClosure didSelectItemTran;
        PairClosure didSelectItemTranReslut;
        FailureClosure didSelectError;
        FailureClosure didLoseAudio;
        EndClosure didEndSession;
        EndClosure didConnect;
    };

    void enqueue(std::function<void()> work);
    void runStart(const LanguageListModel& source, const LanguageListModel& target, const QString& voiceName,
                  const QString& token, const QString& region, quint64 generation);
    // `stopped`: the generation of the session the stop ended (0: none ran).
    void runStop(quint64 stopped);
    void stopRecognizer(quint64 stopped);
    void stopSynthesizer();
    void callError(const SpeechFailure& failure, quint64 generation);
    // A recogniser stopped or was cancelled: a stopped session's is let go.
    void recognizerDone(const speech::TranslationRecognizer* recognizer);
    // The stopped session `generation` has nothing more to say: its owner is told.
    void sessionEnded(quint64 generation);

    mutable std::mutex mutex_; // guards the objects below against speak/stop racing
    std::shared_ptr<speech::SpeechConfig> speechConfig_;
    std::shared_ptr<speech::SpeechSynthesizer> synthesizer_;
    std::shared_ptr<speech::TranslationRecognizer> translation_;
    std::shared_ptr<speech::SpeechTranslationConfig> translationConfig_;
    std::shared_ptr<speech::AudioConfig> audioConfig_;
    std::shared_ptr<speech::PushAudioInputStream> inputStream_;

    // The stopped sessions' recognisers, kept (under mutex_) by generation
    // while they answer the end of their audio.
    std::map<quint64, std::shared_ptr<speech::TranslationRecognizer>> ending_;
    // The running recogniser, once it stopped on its own (a cancellation):
    // its stop has nothing to wait for.
    const speech::TranslationRecognizer* doneBeforeStop_ = nullptr;

    // Each start takes a generation (main thread); the running and the
    // stopped session's closures go by it.
    quint64 generation_ = 0;
    SessionClosures<Closures> closures_;
    LockedClosure<std::function<void()>> didStartTranslation_;

    std::function<std::optional<QString>()> synthesisOutput_;

    // The serial queue of starts and stops.
    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<std::function<void()>> queue_;
    bool working_ = false;
    bool quitting_ = false;
    std::thread worker_;

    // The speaking queue: texts spoken one after another on their own thread,
    // so that a slow synthesis never holds up a start, a stop or the page.
    std::mutex speechMutex_;
    std::condition_variable speechChanged_;
    std::deque<QString> speech_;
    bool speaking_ = false;
    bool speakerQuitting_ = false;
    std::thread speaker_;
};
