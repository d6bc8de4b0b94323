#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <optional>

namespace speech {

enum class ResultReason {
    NoMatch = 0,
    Canceled = 1,
    RecognizingSpeech = 2,
    RecognizedSpeech = 3,
    TranslatingSpeech = 6,
    TranslatedSpeech = 7,
    SynthesizingAudioCompleted = 10,
};

// One recognition result: the recognised text (absent when the service gave
// none) and, for translation, the translations in the order the service listed
// them, keyed by target language. A value is normally text but is kept as the
// service sent it, so consumers decide what a non-text value means.
struct RecognitionResult {
    std::optional<QString> text;
    QList<QPair<QString, QVariant>> translations;
    ResultReason reason = ResultReason::NoMatch;
};

// What ended a cancelled session, where its owner tells the ends apart.
enum class CancellationCause {
    Error,         // the service refused, failed or broke the protocol (errorDetails says which)
    ConnectionCut, // the connection went and the reconnects did not take
    NotAnswering,  // the service stayed connected and did not answer the end of the audio
    NotRecognised, // it answered the end and left speech that no final covers
};

// What a recogniser's event handlers receive.
struct RecognitionEventArgs {
    std::optional<RecognitionResult> result;
    std::optional<QString> errorDetails; // cancellation only
    QString description;                 // a one-line account of the event
    // How much of the session's audio the service never confirmed hearing,
    // and how much audio the session carried, in seconds. Set on a
    // cancellation and on an audio-lost event (there the change: below 0
    // when audio told lost was confirmed after all); zero elsewhere.
    double unheardSeconds = 0;
    double audioSeconds = 0;
    // On a cancellation: what ended the session; where the first of the
    // audio the service never confirmed lies, in seconds from the session's
    // start (below 0: none, or not known), and whether all of it lies past
    // the last final's end.
    CancellationCause cause = CancellationCause::Error;
    double unheardFromSeconds = -1;
    bool unheardAtEnd = false;
};

struct SynthesisResult {
    QByteArray audioData;
    double audioDuration = 0; // seconds
    ResultReason reason = ResultReason::SynthesizingAudioCompleted;
    QString errorDetails; // when reason is Canceled
};

} // namespace speech
