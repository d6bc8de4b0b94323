#pragma once

#include "platform/speechsdk/recognition_result.h"
#include "platform/speechsdk/speech_backend.h"

#include <QList>
#include <QStringList>
#include <memory>

namespace speech {

// A speech backend that plays a script instead of talking to a service: used
// by tests and when no speech service is configured. Every call it sees is
// logged; any constructor can be made to fail; events are delivered on a
// worker thread of each recogniser, in order, as the real service does.
class ScriptedSpeechBackend : public SpeechBackend {
public:
    struct Step {
        enum class Kind { SessionStarted, Recognizing, Recognized, Canceled, SessionStopped, AudioLost };
        Kind kind = Kind::Recognized;
        qint64 afterBytes = 0; // fire once this many bytes were pushed (0: at start)
        RecognitionEventArgs args;
    };

    ScriptedSpeechBackend();
    ~ScriptedSpeechBackend() override;

    // Makes every later construction of the component fail with the message.
    void setFailing(Component component, bool failing, const QString& message = QStringLiteral("refused"));
    // Lets `successes` more constructions of the component succeed, then
    // makes every later one fail.
    void failAfter(Component component, int successes, const QString& message = QStringLiteral("refused"));
    // The next recogniser created plays these steps.
    void scriptNextRecognizer(const QList<Step>& steps);
    // While held, a recogniser's stop waits inside the call (a service stop
    // over a bad network) until released.
    void holdStops(bool hold);
    // Stops waiting there now.
    int heldStops() const;
    // While held, a recogniser's start waits inside the call (a slow
    // connection or device) until released.
    void holdStarts(bool hold);
    // Starts waiting there now.
    int heldStarts() const;
    // While held, a synthesis stays inside its speak call (a long sentence
    // playing, which a stop does not cut short) until released.
    void holdSynthesis(bool hold);
    // Syntheses waiting there now.
    int heldSyntheses() const;
    // What every later synthesis returns (audio, duration, reason).
    void setSynthesisResult(const SynthesisResult& result);

    // Delivers an event now (on the recogniser's worker thread) to the
    // index-th recogniser created; false when it is gone.
    bool emitEvent(int recognizerIndex, const Step& step);
    // Waits until every queued event has been delivered.
    void waitUntilIdle();

    QStringList log() const;
    void clearLog();
    int recognizersCreated() const;
    bool isRunning(int recognizerIndex) const;
    // The index-th recogniser created, while it is alive; holding it keeps it
    // alive as a consumer's reference would (a recogniser let go stops itself).
    std::shared_ptr<Recognizer> recognizer(int recognizerIndex) const;
    // Recognisers that were still running when their last reference went:
    // their owner never stopped them, they stopped only as they went.
    int letGoWhileRunning() const;

    // Convenience builders for steps.
    static Step recognizing(const QString& text, const QList<QPair<QString, QVariant>>& translations = {},
                            qint64 afterBytes = 0);
    static Step recognized(const QString& text, const QList<QPair<QString, QVariant>>& translations = {},
                           qint64 afterBytes = 0);
    static Step canceled(const std::optional<QString>& errorDetails, qint64 afterBytes = 0);
    // Audio let go unconfirmed while the session goes on (below 0: audio
    // told lost that a final covered after all); the amounts as a backend
    // gives them.
    static Step audioLost(double unheardSeconds, double audioSeconds, qint64 afterBytes = 0);
    // A step with the amounts of unconfirmed audio a cancellation carries.
    static Step withUnheard(Step step, double unheardSeconds, double audioSeconds);

    bool acceptConfiguration(Component component, const QString& region, QString* error) override;
    std::unique_ptr<RecognizerEngine> createRecognizerEngine(Recognizer& owner, QString* error) override;
    std::unique_ptr<SynthesizerEngine> createSynthesizerEngine(const SpeechConfig& config, const AudioConfig& audio,
                                                               QString* error) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace speech
