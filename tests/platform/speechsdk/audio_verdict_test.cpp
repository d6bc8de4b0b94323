// The verdict on audio as a user's machine gives it (espeak-ng speech in a
// room, a fan, music, clicks, breath, a capture's dropout), answered as the
// speech service answers: each sentence's final covers its words only, in
// whole 10 ms from the turn's start, once half a second of audio has
// followed them and 0.3 s late; what no sentence holds gets no answer. The
// judge knows where its words are (the audio's own truth) and counts what no
// final covered, never by the account's rule.
//
// The clock of these sessions is the audio itself: audio comes as it plays,
// 20 ms at a time, and the account is asked what it tells as it goes.

#include "platform/speechsdk/audio_account.h"
#include "platform/speechsdk/network_speech_backend.h"
#include "support/session_audio.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

using speech::AudioAccount;

namespace {

constexpr qint64 kBytesPerSecond = AudioAccount::kBytesPerSecond;
constexpr qint64 kTicksPer10Ms = 100'000;
constexpr qint64 kBytesPer10Ms = kBytesPerSecond / 100;
// How long after audio was let go a final may still come before it is told,
// in the audio's own time: the backend's default wait.
const qint64 kAnswerWaitBytes = speech::NetworkSpeechOptions{}.lossAnswerWaitMs * kBytesPerSecond / 1000;

// How the stand-in service behaves.
struct Service {
    // Finals stop after this many (-1: never): a recogniser that stalled.
    int finalsBeforeStall = -1;
};

struct Outcome {
    bool whole = false;
    double unconfirmed = 0;    // what the verdict says went unheard, s
    double toldWhileRunning = 0; // the largest loss the owner saw while the session ran, s
    double wordsUncovered = 0; // the truth: words no final covered, s
    double firstToldAt = -1;   // when the owner was first told a loss, in the audio's time, s
};

// Runs one session through an account: the audio in 20 ms blocks, a turn
// open from the start, finals as the service sends them.
Outcome run(const SessionAudio& session, const Service& service = {}) {
    const QByteArray audio = session.bytes();
    const std::vector<SessionAudio::Sentence>& sentences = session.sentences();
    AudioAccount account;
    account.beginTurn();
    std::size_t next = 0; // the next sentence to be answered
    int finals = 0;
    qint64 told = 0, mostTold = 0;
    double firstToldAt = -1;
    std::vector<std::pair<qint64, qint64>> letGo; // (how far the turn's audio was let go, when)
    const auto answer = [&](const SessionAudio::Sentence& s) {
        if (service.finalsBeforeStall >= 0 && finals >= service.finalsBeforeStall)
            return;
        ++finals;
        // Whole 10 ms from the turn's start: the first 10 ms that holds the
        // words, to the end of the last.
        const qint64 from = (s.wordsStart - account.turnBase()) / kBytesPer10Ms;
        const qint64 to = (s.wordsEnd - account.turnBase() + kBytesPer10Ms - 1) / kBytesPer10Ms;
        account.finalResult(from * kTicksPer10Ms, (to - from) * kTicksPer10Ms);
    };
    const auto tell = [&](qint64 now) {
        qint64 overdue = 0;
        for (const auto& [upTo, when] : letGo)
            if (when <= now - kAnswerWaitBytes)
                overdue = upTo;
        told += account.takeUntold(overdue);
        if (told > 0 && firstToldAt < 0)
            firstToldAt = AudioAccount::seconds(now);
        mostTold = std::max(mostTold, told);
    };
    for (qint64 at = 0; at < audio.size(); at += 640) {
        const qint64 size = std::min<qint64>(640, audio.size() - at);
        account.take(audio.constData() + at, size);
        account.sent(account.taken());
        if (account.heldStart() > (letGo.empty() ? 0 : letGo.back().first))
            letGo.emplace_back(account.heldStart(), account.taken());
        // A sentence is answered once 0.5 s of audio followed its words, and
        // 0.3 s later.
        while (next < sentences.size() && sentences[next].wordsEnd + 8 * kBytesPerSecond / 10 <= account.taken())
            answer(sentences[next++]);
        tell(account.taken());
    }
    // The end of the audio: the last finals, then the turn's end.
    while (next < sentences.size())
        answer(sentences[next++]);
    account.endTurn();
    Outcome o;
    o.whole = account.whole();
    o.unconfirmed = AudioAccount::seconds(account.unconfirmed());
    o.toldWhileRunning = AudioAccount::seconds(mostTold);
    o.firstToldAt = firstToldAt;
    const int answered = service.finalsBeforeStall < 0 ? int(sentences.size())
                                                       : std::min<int>(service.finalsBeforeStall, int(sentences.size()));
    for (std::size_t i = std::size_t(answered); i < sentences.size(); ++i)
        o.wordsUncovered += AudioAccount::seconds(sentences[i].wordsEnd - sentences[i].wordsStart);
    return o;
}

const QString kFirst = QStringLiteral("The weather is getting better this afternoon.");
const QString kSecond = QStringLiteral("We should leave for the station before six.");

struct Case {
    const char* name;
    std::function<void(SessionAudio&)> make;
    // Music after the last sentence that the service never answers: it may
    // be told at the end, for no more than what followed the last words.
    bool musicAtTheEnd = false;
};

} // namespace

// Every sentence got its final: the session is whole and nothing was told
// while it ran, whatever the room did around the words.
TEST(AudioVerdict, ASessionWhoseEverySentenceGotItsFinalEndsWholeWithNothingTold) {
    if (!SessionAudio::canSpeak())
        GTEST_SKIP() << "espeak-ng and sox are needed";
    const Case cases[] = {
        {"two sentences in a quiet room, the end 0.8 s after the last word",
         [](SessionAudio& s) { s.roomTone(-65).pause(0.6).say(kFirst).pause(0.7).say(kSecond).pause(0.8); }},
        {"the second sentence first",
         [](SessionAudio& s) { s.roomTone(-65).pause(0.6).say(kSecond).pause(0.7).say(kFirst).pause(0.8); }},
        {"lead-in shifted by 5 ms",
         [](SessionAudio& s) { s.roomTone(-65).pause(0.6).shift(80).say(kFirst).pause(0.7).say(kSecond).pause(0.8); }},
        {"lead-in shifted by 15 ms",
         [](SessionAudio& s) { s.roomTone(-65).pause(0.6).shift(240).say(kSecond).pause(0.7).say(kFirst).pause(0.8); }},
        {"the end 0.3 s after the last word",
         [](SessionAudio& s) { s.roomTone(-65).pause(0.6).say(kFirst).pause(0.7).say(kSecond).pause(0.3); }},
        {"a laptop fan at -45 dBFS throughout",
         [](SessionAudio& s) { s.fan(-45).pause(0.6).say(kFirst).pause(0.7).say(kSecond).pause(0.8); }},
        {"a mouse click 0.2 s before the end",
         [](SessionAudio& s) { s.roomTone(-65).pause(0.6).say(kFirst).pause(0.7).say(kSecond).pause(0.6).click().pause(0.2); }},
        {"a breath after the last word",
         [](SessionAudio& s) { s.roomTone(-65).pause(0.6).say(kFirst).pause(0.7).say(kSecond).pause(0.2).breath().pause(0.4); }},
        {"2 s of room tone at -56 dBFS after the last word",
         [](SessionAudio& s) { s.roomTone(-56).pause(0.6).say(kFirst).pause(0.7).say(kSecond).pause(2.0); }},
        {"a music bed at -25 dBFS under the speech, a video's sound",
         [](SessionAudio& s) { s.musicBed(-25).pause(0.6).say(kFirst).pause(0.7).say(kSecond).pause(0.8); }, true},
        {"a video ending in 10 s of music",
         [](SessionAudio& s) { s.roomTone(-60).pause(0.6).say(kFirst).pause(0.7).say(kSecond).pause(0.3).music(10); },
         true},
        {"40 s of music between two sentences",
         [](SessionAudio& s) { s.roomTone(-65).pause(0.6).say(kFirst).pause(0.5).music(40).pause(0.5).say(kSecond).pause(0.8); }},
        {"60 s of music between two sentences",
         [](SessionAudio& s) { s.roomTone(-65).pause(0.6).say(kFirst).pause(0.5).music(60).pause(0.3).say(kSecond).pause(0.8); }},
        {"a dropout, then room tone at RMS 20 through 25 sentences",
         [](SessionAudio& s) {
             s.roomTone(20 * std::log10(20.0 / 32768.0)).pause(0.5).dropout().pause(0.5);
             for (int i = 0; i < 25; ++i)
                 s.say(i % 2 ? kFirst : kSecond).pause(0.6 + 0.1 * (i % 4));
         }},
        {"a talker 18 dB quieter than the first",
         [](SessionAudio& s) { s.roomTone(-65).pause(0.6).say(kFirst).pause(0.7).say(kSecond, -38).pause(0.8); }},
        {"a quiet talker (-50 dBFS) in a room at -65 dBFS, 2 s of the room after",
         [](SessionAudio& s) { s.roomTone(-65).pause(0.6).say(kFirst, -50).pause(0.7).say(kSecond, -50).pause(2.0); }},
        {"a far talker (-55 dBFS) in a room at -68 dBFS, a breath and a click after",
         [](SessionAudio& s) {
             s.roomTone(-68).pause(0.6).say(kFirst, -55).pause(0.7).say(kSecond, -55).pause(0.3).breath(0.45, -62);
             s.pause(0.4).click(-30).pause(0.3);
         }},
    };
    // The room, the clicks and the music differ with the seed.
    const unsigned first = unsigned(qEnvironmentVariableIntValue("TOLKARO_VERDICT_SEED")) + 7;
    const int seeds = std::max(3, qEnvironmentVariableIntValue("TOLKARO_VERDICT_SEEDS"));
    for (unsigned seed = first; seed < first + unsigned(seeds); ++seed)
    for (const Case& c : cases) {
        SessionAudio session(seed);
        c.make(session);
        const Outcome o = run(session);
        std::printf("[ whole? ] seed %u %-60s whole=%d unconfirmed=%.3f told=%.3f\n", seed, c.name, o.whole,
                    o.unconfirmed, o.toldWhileRunning);
        if (c.musicAtTheEnd)
            EXPECT_LE(o.unconfirmed, AudioAccount::seconds(session.bytes().size() - session.afterLastWords()))
                << c.name;
        else
            EXPECT_TRUE(o.whole) << c.name << ": " << o.unconfirmed << " s said unheard";
        EXPECT_EQ(o.toldWhileRunning, 0.0) << c.name;
    }
}

// The faults the verdict is for, on the same audio: each is told, with about
// the words no final covered.
TEST(AudioVerdict, SpeechNoFinalCoveredIsToldWithItsAmount) {
    if (!SessionAudio::canSpeak())
        GTEST_SKIP() << "espeak-ng and sox are needed";
    const struct {
        const char* name;
        std::function<void(SessionAudio&)> make;
        Service service;
    } cases[] = {
        {"a recogniser that finalised the first sentence and then nothing",
         [](SessionAudio& s) { s.roomTone(-65).pause(0.6).say(kFirst).pause(0.7).say(kSecond).pause(0.8); }, {1}},
        {"a lost last word (\"Yes.\")",
         [](SessionAudio& s) {
             s.roomTone(-65).pause(0.6).say(kFirst).pause(0.7).say(kSecond).pause(0.7).say("Yes.").pause(0.8);
         },
         {2}},
        {"a lost sentence of a talker 18 dB quieter than the first",
         [](SessionAudio& s) { s.roomTone(-65).pause(0.6).say(kFirst).pause(0.7).say(kSecond, -38).pause(0.8); }, {1}},
        {"30 s of speech below -51 dBFS never answered",
         [](SessionAudio& s) {
             s.roomTone(-70).pause(0.5);
             while (s.seconds() < 30)
                 s.say(kFirst, -55).pause(0.4).say(kSecond, -55).pause(0.4);
         },
         {0}},
        {"a fan at -45 dBFS and a stalled recogniser",
         [](SessionAudio& s) { s.fan(-45).pause(0.6).say(kFirst).pause(0.7).say(kSecond).pause(0.8); }, {1}},
    };
    for (const auto& c : cases) {
        SessionAudio session(11);
        c.make(session);
        const Outcome o = run(session, c.service);
        std::printf("[ told?  ] %-60s whole=%d unconfirmed=%.3f words=%.3f\n", c.name, o.whole, o.unconfirmed,
                    o.wordsUncovered);
        EXPECT_FALSE(o.whole) << c.name;
        // Sound, not the words' span: the pauses between words are no sound.
        EXPECT_GE(o.unconfirmed, 0.5 * o.wordsUncovered) << c.name;
        EXPECT_LE(o.unconfirmed, o.wordsUncovered + 0.02) << c.name;
    }
}

// A service that hears nothing from the start: the owner is told while the
// session runs, well before a minute and a quarter of speech has gone.
TEST(AudioVerdict, AServiceDeafFromTheStartIsToldWhileTheSessionRuns) {
    if (!SessionAudio::canSpeak())
        GTEST_SKIP() << "espeak-ng and sox are needed";
    SessionAudio session(3);
    session.roomTone(-65).pause(0.5);
    while (session.seconds() < 90)
        session.say(kFirst).pause(0.6).say(kSecond).pause(0.9);
    const Outcome o = run(session, Service{0});
    std::printf("[ deaf   ] first told at %.1f s of audio, %.1f s told while running\n", o.firstToldAt,
                o.toldWhileRunning);
    EXPECT_FALSE(o.whole);
    ASSERT_GT(o.firstToldAt, 0.0);
    EXPECT_LE(o.firstToldAt, 75.0);
}
