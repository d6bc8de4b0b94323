#pragma once

// A session's audio as a user's machine gives it (16 kHz, 16-bit mono, as
// the app pushes it to the speech service), with its truth: where each
// sentence's words are. Sentences are spoken by espeak-ng; the room, a fan,
// music, clicks, breath and capture dropouts are generated here. A test
// builds the audio along a time line and reads both the bytes and the truth,
// so that a fake service can answer from the truth and a judge can count
// what no final covered, neither of them from the backend's own rule.
//
// The words of a sentence run from the first to the last 10 ms of its clean
// speech within 35 dB of its loudest 10 ms, as a recogniser hears words:
// the fading tail of the last sound and espeak's own lead-in are no words.

#include <QByteArray>
#include <QString>

#include <random>
#include <vector>

class SessionAudio {
public:
    static constexpr int kRate = 16000;
    static constexpr qint64 kBytesPerSecond = 2 * kRate;

    struct Sentence {
        qint64 wordsStart = 0; // bytes of the session's audio
        qint64 wordsEnd = 0;
        QString text;
    };

    explicit SessionAudio(unsigned seed = 1) : random_(seed), seed_(seed) {}

    // Whether espeak-ng and sox are there to speak (a test skips without).
    static bool canSpeak();

    // A sentence at the current place, its loudest 20 ms at `levelDbfs`
    // RMS; the place moves past its words' end (the fading tail after them
    // goes on under what follows).
    SessionAudio& say(const QString& text, double levelDbfs = -20.0);
    // Moves the place on; what is laid there (a bed) fills it.
    SessionAudio& pause(double seconds);
    // Moves the place by whole samples: lead-ins shifted by a few ms.
    SessionAudio& shift(qint64 samples);

    // Sounds at the current place that no service answers with words; the
    // place moves past them (a click does not move it).
    SessionAudio& click(double peakDbfs = -12.0);
    SessionAudio& breath(double seconds = 0.45, double levelDbfs = -42.0);
    SessionAudio& music(double seconds, double levelDbfs = -24.0);
    // 20 ms of digital silence from the current place, over everything
    // (a capture's dropout); the place does not move.
    SessionAudio& dropout();

    // Beds under the whole session, laid over what is there when the audio
    // is read: a room's tone with the flutter of a real room, a steady fan,
    // a music bed.
    SessionAudio& roomTone(double levelDbfs = -65.0);
    SessionAudio& fan(double levelDbfs = -45.0);
    SessionAudio& musicBed(double levelDbfs = -25.0);

    double seconds() const { return double(place_) / kRate; }
    // The audio: the session's length is the current place.
    QByteArray bytes() const;
    const std::vector<Sentence>& sentences() const { return sentences_; }
    // Where what followed the last sentence's words begins (0 before any).
    qint64 afterLastWords() const { return sentences_.empty() ? 0 : sentences_.back().wordsEnd; }

private:
    void ensure(qint64 samples);
    static void addMusic(std::vector<float>& into, qint64 from, qint64 samples, double levelDbfs, std::mt19937& random);

    std::mt19937 random_;
    unsigned seed_;
    std::vector<float> mix_;     // full scale is 1
    std::vector<std::pair<qint64, qint64>> dropouts_;
    std::vector<Sentence> sentences_;
    qint64 place_ = 0;           // in samples
    double roomDbfs_ = 0, fanDbfs_ = 0, bedDbfs_ = 0;
    bool room_ = false, fan_ = false, bed_ = false;
};
