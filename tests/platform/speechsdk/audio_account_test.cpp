#include "platform/speechsdk/audio_account.h"

#include <gtest/gtest.h>

#include <functional>

using speech::AudioAccount;

namespace {

constexpr qint64 kMs = 32; // bytes a millisecond
constexpr qint64 kTicksPerMs = 10'000;

// Sound: every sample 2056 (-24 dBFS), loud enough to be sound without any
// quiet to measure it against.
void take(AudioAccount& a, qint64 bytes) { a.take(QByteArray(bytes, '\x08').constData(), bytes); }
// `bytes` of samples alternating +level and -level.
void takeLevel(AudioAccount& a, qint64 bytes, int level) {
    QByteArray audio(bytes, Qt::Uninitialized);
    for (qint64 i = 0; i + 1 < bytes; i += 2) {
        const quint16 sample = quint16(qint16((i / 2) % 2 ? -level : level));
        audio[i] = char(sample & 0xff);
        audio[i + 1] = char(sample >> 8);
    }
    a.take(audio.constData(), bytes);
}
void takeSilence(AudioAccount& a, qint64 bytes) { takeLevel(a, bytes, 0); }
// Sends all the open turn has yet to send.
void sendAll(AudioAccount& a) { a.sent(a.taken()); }

struct Row {
    const char* rule;
    std::function<void(AudioAccount&)> steps;
    // What the account then says.
    bool whole;
    qint64 confirmed, lost, unconfirmed, uploaded;
    bool canResend;
};

} // namespace

// Every rule of what the service heard, one row each: the steps the
// connection would take (audio, turns, sends, the service's times) and the
// account they leave. The held bound is 1 s here, and the end has no grace:
// every byte of sound counts.
TEST(AudioAccount, EachRuleOfTheVerdict) {
    const Row rows[] = {
        {"a final result's Offset+Duration confirms the turn up to there",
         [](AudioAccount& a) {
             take(a, 1000 * kMs);
             a.beginTurn();
             sendAll(a);
             EXPECT_EQ(a.finalResult(100 * kTicksPerMs, 300 * kTicksPerMs), AudioAccount::Effect::Confirmed);
         },
         false, 400 * kMs, 0, 600 * kMs, 1000 * kMs, true},
        {"a final ending past what the turn sent confirms what it sent",
         [](AudioAccount& a) {
             take(a, 1000 * kMs);
             a.beginTurn();
             a.sent(600 * kMs);
             EXPECT_EQ(a.finalResult(200 * kTicksPerMs, 400 * kTicksPerMs + 625), AudioAccount::Effect::Confirmed);
         },
         false, 600 * kMs, 0, 400 * kMs, 600 * kMs, true},
        {"a final starting past what the turn sent is refused, and what was heard stands",
         [](AudioAccount& a) {
             take(a, 1000 * kMs);
             a.beginTurn();
             a.sent(600 * kMs);
             a.finalResult(0, 200 * kTicksPerMs);
             EXPECT_EQ(a.finalResult(601 * kTicksPerMs, 0), AudioAccount::Effect::Refused);
             EXPECT_EQ(a.finalResult(1'000'000 * kTicksPerMs, 1), AudioAccount::Effect::Refused);
         },
         false, 200 * kMs, 0, 800 * kMs, 600 * kMs, true},
        {"a negative time is refused",
         [](AudioAccount& a) {
             take(a, 100 * kMs);
             a.beginTurn();
             sendAll(a);
             EXPECT_EQ(a.finalResult(-1, 1), AudioAccount::Effect::Refused);
             EXPECT_EQ(a.finalResult(0, -1), AudioAccount::Effect::Refused);
             EXPECT_EQ(a.speechEnded(-1), AudioAccount::Effect::Refused);
         },
         false, 0, 0, 100 * kMs, 100 * kMs, true},
        {"a time with no turn open is refused",
         [](AudioAccount& a) {
             take(a, 100 * kMs);
             EXPECT_EQ(a.finalResult(0, 0), AudioAccount::Effect::Refused);
             EXPECT_EQ(a.speechEnded(0), AudioAccount::Effect::Refused);
         },
         false, 0, 0, 100 * kMs, 0, true},
        {"a time short of what is confirmed changes nothing",
         [](AudioAccount& a) {
             take(a, 100 * kMs);
             a.beginTurn();
             sendAll(a);
             a.finalResult(0, 60 * kTicksPerMs);
             EXPECT_EQ(a.finalResult(0, 50 * kTicksPerMs), AudioAccount::Effect::Nothing);
         },
         false, 60 * kMs, 0, 40 * kMs, 100 * kMs, true},
        {"audio that is not a whole millisecond is confirmed to its last sample",
         [](AudioAccount& a) {
             take(a, 100 * kMs + 16); // 100.5 ms
             a.beginTurn();
             sendAll(a);
             a.finalResult(0, 1'005'000);
         },
         true, 100 * kMs + 16, 0, 0, 100 * kMs + 16, false},
        {"where the speech ended confirms nothing by itself",
         [](AudioAccount& a) {
             take(a, 500 * kMs);
             a.beginTurn();
             sendAll(a);
             a.finalResult(0, 200 * kTicksPerMs);
             EXPECT_EQ(a.speechEnded(500 * kTicksPerMs), AudioAccount::Effect::Nothing);
             a.endTurn(); // the connection went
         },
         false, 200 * kMs, 0, 300 * kMs, 500 * kMs, true},
        {"a speech end past what the turn sent is refused",
         [](AudioAccount& a) {
             take(a, 500 * kMs);
             a.beginTurn();
             sendAll(a);
             a.finalResult(0, 200 * kTicksPerMs);
             EXPECT_EQ(a.speechEnded(501 * kTicksPerMs), AudioAccount::Effect::Refused);
             a.endTurn();
         },
         false, 200 * kMs, 0, 300 * kMs, 500 * kMs, true},
        {"a final, a speech end and the end of the turn leave the sound after the final unheard (a stalled "
         "recogniser answers the end of the audio too)",
         [](AudioAccount& a) {
             take(a, 500 * kMs);
             a.beginTurn();
             sendAll(a);
             a.finalResult(0, 200 * kTicksPerMs);
             a.speechEnded(500 * kTicksPerMs);
             a.endTurn();
         },
         false, 200 * kMs, 0, 300 * kMs, 500 * kMs, true},
        {"a final with nothing recognised at 0 for 0 confirms nothing",
         [](AudioAccount& a) {
             take(a, 500 * kMs);
             a.beginTurn();
             sendAll(a);
             EXPECT_EQ(a.finalResult(0, 0), AudioAccount::Effect::Nothing);
             a.speechEnded(0);
             a.endTurn();
         },
         false, 0, 0, 500 * kMs, 500 * kMs, true},
        {"a pause the service answered with a result that covers it is confirmed",
         [](AudioAccount& a) {
             take(a, 300 * kMs); // speech, then a pause to the end
             a.beginTurn();
             sendAll(a);
             a.finalResult(0, 100 * kTicksPerMs);                 // the sentence
             a.finalResult(100 * kTicksPerMs, 200 * kTicksPerMs); // NoMatch from 100 ms to the end
         },
         true, 300 * kMs, 0, 0, 300 * kMs, false},
        {"past the held bound the oldest audio goes, and the turn that carried it may still confirm it",
         [](AudioAccount& a) {
             take(a, 800 * kMs);
             a.beginTurn();
             sendAll(a);
             take(a, 700 * kMs); // 1.5 s taken: the first 0.5 s is let go
             sendAll(a);
             EXPECT_EQ(a.heldStart(), 500 * kMs);
             EXPECT_EQ(a.atRisk(), 500 * kMs);
             a.finalResult(0, 1500 * kTicksPerMs);
         },
         true, 1500 * kMs, 0, 0, 1500 * kMs, false},
        {"audio let go unconfirmed is lost once the turn that carried it is over",
         [](AudioAccount& a) {
             take(a, 800 * kMs);
             a.beginTurn();
             sendAll(a);
             take(a, 700 * kMs);
             sendAll(a);
             a.endTurn(); // the connection went
             EXPECT_EQ(a.takeUntold(0), 500 * kMs);
             EXPECT_EQ(a.takeUntold(0), 0) << "told once";
         },
         false, 0, 500 * kMs, 1500 * kMs, 1500 * kMs, true},
        {"sound let go in the open turn is told only once overdue, and a final for it afterwards takes it back",
         [](AudioAccount& a) {
             take(a, 800 * kMs);
             a.beginTurn();
             sendAll(a);
             take(a, 700 * kMs);
             sendAll(a);
             EXPECT_EQ(a.takeUntold(0), 0) << "nothing overdue yet";
             EXPECT_EQ(a.takeUntold(200 * kMs), 200 * kMs);
             EXPECT_EQ(a.takeUntold(500 * kMs), 300 * kMs);
             EXPECT_EQ(a.takeUntold(500 * kMs), 0) << "told once";
             a.finalResult(0, 1500 * kTicksPerMs);
             EXPECT_EQ(a.atRisk(), 0);
             EXPECT_EQ(a.takeUntold(0), -500 * kMs) << "taken back, all of it";
             EXPECT_EQ(a.takeUntold(0), 0) << "taken back once";
             a.endTurn();
             take(a, 1100 * kMs); // no turn open: 0.1 s lost for good
             EXPECT_EQ(a.takeUntold(0), 100 * kMs) << "a loss after the one taken back is told in full";
         },
         false, 1500 * kMs, 100 * kMs, 1100 * kMs, 1500 * kMs, true},
        {"a new turn starts at the first byte not confirmed, carrying it again",
         [](AudioAccount& a) {
             take(a, 600 * kMs);
             a.beginTurn();
             sendAll(a);
             a.finalResult(0, 200 * kTicksPerMs);
             a.endTurn();
             a.beginTurn();
             EXPECT_EQ(a.turnBase(), 200 * kMs);
             EXPECT_EQ(a.unsent().size(), 400 * kMs);
             sendAll(a);
             a.finalResult(0, 400 * kTicksPerMs); // times count from the new turn's start
         },
         true, 600 * kMs, 0, 0, 1000 * kMs, false},
        {"no byte goes a third time: it is lost",
         [](AudioAccount& a) {
             take(a, 500 * kMs);
             for (int turn = 0; turn < 3; ++turn) {
                 a.beginTurn();
                 sendAll(a);
                 a.endTurn(); // ended unheard
             }
         },
         false, 0, 500 * kMs, 500 * kMs, 1000 * kMs, false},
        {"new audio earns no third go for the old",
         [](AudioAccount& a) {
             take(a, 500 * kMs);
             a.beginTurn();
             sendAll(a);
             a.endTurn();
             a.beginTurn(); // the second go
             sendAll(a);
             a.endTurn();
             take(a, 100 * kMs);
             EXPECT_TRUE(a.canResend());
             EXPECT_FALSE(a.canResendSent());
             a.beginTurn(); // only the new 0.1 s
             EXPECT_EQ(a.turnBase(), 500 * kMs);
             sendAll(a);
             a.finalResult(0, 100 * kTicksPerMs);
         },
         false, 100 * kMs, 500 * kMs, 500 * kMs, 1100 * kMs, false},
        {"a turn cut short leaves what it did not carry for a second go",
         [](AudioAccount& a) {
             take(a, 500 * kMs);
             a.beginTurn();
             sendAll(a);
             a.endTurn();
             a.beginTurn();
             a.sent(200 * kMs); // the second go of the first 0.2 s, then the turn ended
             a.endTurn();
             a.beginTurn();
             EXPECT_EQ(a.turnBase(), 200 * kMs);
             sendAll(a);
             a.finalResult(0, 300 * kTicksPerMs);
         },
         false, 300 * kMs, 200 * kMs, 200 * kMs, 1000 * kMs, false},
        {"audio let go while no turn carried it is lost",
         [](AudioAccount& a) {
             take(a, 1300 * kMs); // before any turn: 0.3 s past the bound
             EXPECT_EQ(a.takeUntold(0), 300 * kMs);
             a.beginTurn();
             sendAll(a);
             a.finalResult(0, 1000 * kTicksPerMs);
         },
         false, 1000 * kMs, 300 * kMs, 300 * kMs, 1000 * kMs, false},
        {"the open turn's audio not yet sent is never let go",
         [](AudioAccount& a) {
             a.beginTurn();
             take(a, 1500 * kMs); // the socket has not sent any of it yet
             EXPECT_EQ(a.heldStart(), 0);
             sendAll(a);
             a.finalResult(0, 1500 * kTicksPerMs);
         },
         true, 1500 * kMs, 0, 0, 1500 * kMs, false},
        {"a session that took no audio is whole", [](AudioAccount&) {}, true, 0, 0, 0, 0, false},
        {"every end of a connection is counted, whatever it confirmed and whatever waited: the pause doubles, and "
         "the fifth within a minute tells the session",
         [](AudioAccount& a) {
             take(a, 100 * kMs);
             qint64 now = 0;
             for (int times : {1, 2, 4, 8, 0, 0}) {
                 a.beginTurn();
                 sendAll(a);
                 a.finalResult(0, 400 * kTicksPerMs); // all of it, and more than 0.3 s
                 a.endTurn();
                 EXPECT_EQ(a.reconnect(now), times);
                 take(a, 400 * kMs);
                 now += 10000;
             }
         },
         false, 2100 * kMs, 0, 400 * kMs, 2100 * kMs, true},
        {"ends a minute apart are not in a row",
         [](AudioAccount& a) {
             for (int i = 0; i < 8; ++i)
                 EXPECT_EQ(a.reconnect(i * 15001), i < 4 ? 1 << i : 8);
         },
         true, 0, 0, 0, 0, false},
        // What no final covers is judged by what it holds.
        {"a pause no final covers needs no answer",
         [](AudioAccount& a) {
             take(a, 200 * kMs);
             takeSilence(a, 300 * kMs);
             a.beginTurn();
             sendAll(a);
             a.finalResult(0, 200 * kTicksPerMs);
             a.endTurn();
         },
         true, 200 * kMs, 0, 0, 500 * kMs, false},
        {"sound after a pause is heard only when a final covers it, not by one that covers the pause",
         [](AudioAccount& a) {
             takeSilence(a, 300 * kMs);
             take(a, 200 * kMs);
             a.beginTurn();
             sendAll(a);
             a.finalResult(0, 300 * kTicksPerMs); // nothing recognised in the pause
             a.endTurn();
         },
         false, 300 * kMs, 0, 200 * kMs, 500 * kMs, true},
        {"a pause let go past the held bound is no loss",
         [](AudioAccount& a) {
             take(a, 200 * kMs);
             a.beginTurn();
             sendAll(a);
             a.finalResult(0, 200 * kTicksPerMs);
             a.endTurn();
             takeSilence(a, 1500 * kMs); // no turn open
             EXPECT_EQ(a.takeUntold(0), 0);
         },
         true, 200 * kMs, 0, 0, 200 * kMs, false},
        {"a room's hum is a pause",
         [](AudioAccount& a) {
             take(a, 200 * kMs);
             takeLevel(a, 600 * kMs, 40); // about -58 dBFS
             a.beginTurn();
             sendAll(a);
             a.finalResult(0, 200 * kTicksPerMs);
         },
         true, 200 * kMs, 0, 0, 800 * kMs, false},
        {"the same level in a silent room is sound: the quiet is the session's own",
         [](AudioAccount& a) {
             takeSilence(a, 200 * kMs);
             takeLevel(a, 100 * kMs, 40);
             takeSilence(a, 200 * kMs);
             a.beginTurn();
             sendAll(a);
             a.finalResult(0, 200 * kTicksPerMs);
         },
         false, 200 * kMs, 0, 100 * kMs, 500 * kMs, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        AudioAccount account(1000 * kMs, 0);
        row.steps(account);
        EXPECT_EQ(account.whole(), row.whole);
        EXPECT_EQ(account.confirmed(), row.confirmed);
        EXPECT_EQ(account.lost(), row.lost);
        EXPECT_EQ(account.unconfirmed(), row.unconfirmed);
        EXPECT_EQ(account.uploaded(), row.uploaded);
        EXPECT_LE(account.uploaded(), 2 * account.taken());
        EXPECT_EQ(account.canResend(), row.canResend);
        EXPECT_LE(account.confirmed() + account.unconfirmed(), account.taken());
    }
}

// A final covers its words, not the tail of the last one nor a click or a
// breath after it: up to 0.3 s of sound after the last final is no loss, and
// past that all of it is (with the pauses between its stretches).
TEST(AudioAccount, TheEndLetsASoundAfterTheLastFinalGoUpToItsGrace) {
    const struct {
        const char* name;
        qint64 soundAfter, pause, soundLater; // ms
        bool whole;
        qint64 unconfirmed; // ms
    } rows[] = {
        {"0.2 s of sound", 200, 0, 0, true, 0},
        {"0.3 s of sound", 300, 0, 0, true, 0},
        {"0.32 s of sound", 320, 0, 0, false, 320},
        {"0.1 s, a pause of 0.1 s, 0.1 s", 100, 100, 100, true, 0},
        {"0.2 s, a pause of 0.1 s, 0.2 s: the pause counts with them", 200, 100, 200, false, 500},
        {"0.2 s, a pause of 1 s, 0.2 s: the pause is no speech", 200, 1000, 200, false, 400},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AudioAccount a;
        takeSilence(a, 400 * kMs);
        take(a, 1000 * kMs);
        takeSilence(a, 400 * kMs);
        a.beginTurn();
        a.sent(a.taken());
        a.finalResult(400 * kTicksPerMs, 1000 * kTicksPerMs);
        take(a, row.soundAfter * kMs);
        takeSilence(a, row.pause * kMs);
        take(a, row.soundLater * kMs);
        takeSilence(a, 500 * kMs);
        a.sent(a.taken());
        a.endTurn();
        EXPECT_EQ(a.whole(), row.whole);
        EXPECT_EQ(a.unconfirmed(), row.unconfirmed * kMs);
        EXPECT_EQ(a.canResend(), !row.whole);
        EXPECT_EQ(a.firstUnconfirmedSound(), row.whole ? -1 : 1800 * kMs);
        EXPECT_EQ(a.lastConfirmedEnd(), 1400 * kMs);
    }
    // With no final to follow, a short sound is a word the service never
    // answered: a session of one short word.
    {
        SCOPED_TRACE("0.2 s of sound, and no final ever");
        AudioAccount a;
        takeSilence(a, 400 * kMs);
        take(a, 200 * kMs);
        takeSilence(a, 400 * kMs);
        a.beginTurn();
        a.sent(a.taken());
        a.endTurn();
        EXPECT_FALSE(a.whole());
        EXPECT_EQ(a.unconfirmed(), 200 * kMs);
        EXPECT_TRUE(a.canResend());
    }
}
