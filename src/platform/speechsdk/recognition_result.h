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
};

struct SynthesisResult {
    QByteArray audioData;
    double audioDuration = 0; // seconds
    ResultReason reason = ResultReason::SynthesizingAudioCompleted;
    QString errorDetails; // when reason is Canceled
};

} // namespace speech
