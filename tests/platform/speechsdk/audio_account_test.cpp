#include "platform/speechsdk/audio_account.h"

#include <gtest/gtest.h>

#include <functional>

using speech::AudioAccount;

namespace {

constexpr qint64 kMs = 32; // bytes a millisecond
constexpr qint64 kTicksPerMs = 10'000;

void take(AudioAccount& a, qint64 bytes) { a.take(QByteArray(bytes, '\1').constData(), bytes); }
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
// account they leave. The held bound is 1 s here.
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
             a.endOfAudioAnswered();
         },
         false, 200 * kMs, 0, 300 * kMs, 500 * kMs, true},
        {"a final, a speech end, then the end of the turn that carried the end of the audio: all of it heard",
         [](AudioAccount& a) {
             take(a, 500 * kMs); // speech, then a pause to the end
             a.beginTurn();
             sendAll(a);
             a.finalResult(0, 200 * kTicksPerMs);
             a.speechEnded(200 * kTicksPerMs);
             a.endOfAudioAnswered();
         },
         true, 500 * kMs, 0, 0, 500 * kMs, false},
        {"the end of the audio answered without a speech end confirms nothing",
         [](AudioAccount& a) {
             take(a, 500 * kMs);
             a.beginTurn();
             sendAll(a);
             a.finalResult(0, 200 * kTicksPerMs);
             a.endOfAudioAnswered();
         },
         false, 200 * kMs, 0, 300 * kMs, 500 * kMs, true},
        {"the end of the audio answered without a final in the turn confirms nothing (a turn ended as it began)",
         [](AudioAccount& a) {
             take(a, 500 * kMs);
             a.beginTurn();
             a.speechEnded(0);
             sendAll(a);
             a.endOfAudioAnswered();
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
             EXPECT_EQ(a.takeUntold(), 500 * kMs);
             EXPECT_EQ(a.takeUntold(), 0) << "told once";
         },
         false, 0, 500 * kMs, 1500 * kMs, 1500 * kMs, true},
        {"audio let go in the open turn is lost once given up (the owner is told), and a final for it confirms no more",
         [](AudioAccount& a) {
             take(a, 800 * kMs);
             a.beginTurn();
             sendAll(a);
             take(a, 700 * kMs);
             sendAll(a);
             a.giveUpLetGo();
             EXPECT_EQ(a.takeUntold(), 500 * kMs);
             EXPECT_EQ(a.atRisk(), 0);
             a.finalResult(0, 1500 * kTicksPerMs);
         },
         false, 1000 * kMs, 500 * kMs, 500 * kMs, 1500 * kMs, false},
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
             EXPECT_EQ(a.takeUntold(), 300 * kMs);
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
        {"a close while audio waits is counted: the pause doubles, and after four in a row the session is told",
         [](AudioAccount& a) {
             take(a, 100 * kMs);
             a.beginTurn();
             sendAll(a);
             a.endTurn();
             for (int times : {1, 2, 4, 8, 0, 0})
                 EXPECT_EQ(a.reconnect(), times);
         },
         false, 0, 0, 100 * kMs, 100 * kMs, true},
        {"confirmations that come to 0.3 s start the count of reconnects again",
         [](AudioAccount& a) {
             take(a, 400 * kMs);
             a.beginTurn();
             a.sent(100 * kMs);
             a.endTurn();
             for (int times : {1, 2})
                 EXPECT_EQ(a.reconnect(), times);
             a.beginTurn();
             sendAll(a);
             a.finalResult(0, 200 * kTicksPerMs);
             a.endTurn();
             EXPECT_EQ(a.reconnect(), 4) << "0.2 s is not yet progress";
             a.beginTurn();
             sendAll(a);
             a.finalResult(0, 100 * kTicksPerMs);
             a.endTurn();
             EXPECT_EQ(a.reconnect(), 1) << "0.3 s is";
         },
         false, 300 * kMs, 0, 100 * kMs, 700 * kMs, false},
        {"a sample confirmed at each connection is no progress",
         [](AudioAccount& a) {
             take(a, 100 * kMs);
             for (int times : {1, 2, 4, 8, 0}) {
                 a.beginTurn();
                 a.sent(a.turnBase() + 2);
                 a.finalResult(0, 625);
                 a.endTurn();
                 EXPECT_EQ(a.reconnect(), times);
             }
         },
         false, 10, 0, 100 * kMs - 10, 10, true},
        {"a close with nothing waiting (the service's idle limit) is not counted",
         [](AudioAccount& a) {
             take(a, 100 * kMs);
             a.beginTurn();
             sendAll(a);
             a.finalResult(0, 100 * kTicksPerMs);
             a.endTurn();
             for (int i = 0; i < 6; ++i)
                 EXPECT_EQ(a.reconnect(), 1);
         },
         true, 100 * kMs, 0, 0, 100 * kMs, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        AudioAccount account(1000 * kMs);
        row.steps(account);
        EXPECT_EQ(account.whole(), row.whole);
        EXPECT_EQ(account.confirmed(), row.confirmed);
        EXPECT_EQ(account.lost(), row.lost);
        EXPECT_EQ(account.unconfirmed(), row.unconfirmed);
        EXPECT_EQ(account.uploaded(), row.uploaded);
        EXPECT_LE(account.uploaded(), 2 * account.taken());
        EXPECT_EQ(account.canResend(), row.canResend);
        EXPECT_EQ(account.confirmed() + account.unconfirmed(), account.taken());
    }
}
