#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include "platform/speechsdk/sound_map.h"

#include <deque>

namespace speech {

// What a recogniser knows of its session's audio, and every rule that turns
// the service's answers into a verdict. Positions are bytes of the session's
// audio (16 kHz, 16-bit mono: 32 a millisecond) from its start.
//
// Each byte is, at any moment, one of:
//   - confirmed: a final result's time covers it;
//   - held: not confirmed, kept to be sent again (the last `heldBytes`);
//   - let go: not confirmed and no longer held (past the held bound, or
//     sent twice already); the open turn that carried it may still confirm
//     it, and once that turn is over it is past confirming.
//
// The service hears a byte only when a final result's Offset+Duration
// reaches past it (a final that ends past what its turn sent confirms what
// the turn sent: its text is shown all the same). Nothing else confirms
// audio: not where the speech ended (its final may never come), not a
// turn's end (a service ends a turn on its own with the same message, and a
// stalled recogniser still answers the end of the audio), not what the
// socket took.
//
// What no final covers is judged by what it holds (sound_map.h): a stretch
// that is quiet is a pause and needs no answer; sound that no final covers
// was not heard. So the losses and the verdict count sound only. A final
// covers its words, not the breath, the click or the fading tail of the last
// word after them, and its times are whole 10 ms, which end within the 20 ms
// frame that still holds the word's end: up to kEndGraceBytes of sound after
// the last final is no loss (not after audio let go unconfirmed, nor in a
// session no final answered).
//
// A turn is one request: the service counts its times from the turn's start,
// which is always the first byte not yet confirmed or let go for good, and a
// turn sends from there on. No byte goes more than twice: a turn begins past
// what went twice already, which is lost.
//
// The session is whole when no sound went unconfirmed: none lost, none held.
// Not thread-safe: one connection's thread owns it.
class AudioAccount {
public:
    static constexpr qint64 kBytesPerSecond = 32000;
    static constexpr qint64 kDefaultHeldBytes = 30 * kBytesPerSecond;
    static constexpr qint64 kEndGraceBytes = kBytesPerSecond * 3 / 10; // 0.3 s

    explicit AudioAccount(qint64 heldBytes = kDefaultHeldBytes, qint64 endGraceBytes = kEndGraceBytes)
        : heldBytes_(heldBytes), endGraceBytes_(endGraceBytes) {}

    // A new session: nothing taken, sent or confirmed.
    void reset();

    // New audio, at the end of what was taken. The oldest held audio past
    // the bound is let go, but never what the open turn has yet to send.
    void take(const char* data, qint64 size);

    // Begins a turn: what went twice already and is not confirmed is lost.
    // The new turn starts at the first byte not confirmed or lost, and has
    // sent nothing yet.
    void beginTurn();
    // The turn is over (the service ended it, or its connection went): no
    // later answer counts for it, and what it let go unconfirmed is lost.
    void endTurn();
    // The open turn sent its audio up to `end` (counted as uploaded).
    void sent(qint64 end);

    // What a time of the service (ticks of 100 ns from the turn's start) does
    // to the account.
    enum class Effect {
        Confirmed, // it confirmed audio not confirmed before
        Nothing,   // what it names was confirmed (or lost) already, or it confirms nothing
        Refused,   // not a time in what the turn sent, or no turn is open
    };
    // A final result: confirms the turn up to its end, clamped to what the
    // turn sent. Refused when it starts past what the turn sent.
    Effect finalResult(qint64 offsetTicks, qint64 durationTicks);
    // Where the service says the speech ended: confirms nothing; refused
    // when past what the turn sent.
    Effect speechEnded(qint64 offsetTicks) const;

    // The turn's start, how far it has sent, and the audio it has yet to send
    // (from turnSent() to the end of what was taken).
    bool turnOpen() const { return turnOpen_; }
    qint64 turnBase() const { return turnBase_; }
    qint64 turnSent() const { return turnSent_; }
    QByteArrayView unsent() const;

    qint64 taken() const { return heldStart_ + held_.size(); }
    qint64 held() const { return held_.size(); }
    qint64 heldStart() const { return heldStart_; }
    qint64 uploaded() const { return uploaded_; }
    // Confirmed by finals, in bytes.
    qint64 confirmed() const { return confirmed_; }
    // Sound let go and past confirming, in bytes.
    qint64 lost() const { return lost_; }
    // Sound let go in the open turn, not confirmed yet: the turn may still
    // confirm it.
    qint64 atRisk() const;
    // Sound no final has covered: lost, let go in the open turn, and held
    // (what follows the last final counts only past the end's grace).
    qint64 unconfirmed() const;
    // No sound went unconfirmed.
    bool whole() const { return unconfirmed() == 0; }
    // Where the first sound no final covered begins (counted as
    // unconfirmed() counts it); -1 when there is none.
    qint64 firstUnconfirmedSound() const;
    // Where the cover of the furthest final ends; 0 before any.
    qint64 lastConfirmedEnd() const { return lastConfirmedEnd_; }
    // The furthest any turn has sent.
    qint64 maxSent() const { return maxSent_; }
    // A new turn would carry some sound not confirmed (more than the end's
    // grace, or any at all).
    bool canResend(bool withGrace = true) const;
    // A new turn would carry again some audio sent once and not confirmed.
    bool canResendSent() const;
    // Lost, and let go in the open turn before `overdue` (audio the service
    // has let pass well beyond a normal answer), not told yet: the owner is
    // about to be told. What a final covers after it was told is taken back:
    // it is not counted in what is told later, nor in the verdict, and the
    // change returned is less by it (below 0 when a final took back more
    // than was newly lost since the last call), so that the owner's running
    // account is what no final covered.
    qint64 takeUntold(qint64 overdue);

    // A connection ended (closed at the service's limit, idle or not, or
    // went) while the session runs, or the end of the audio needs a new one.
    // A new try follows after the base pause times what this returns: 1, 2,
    // 4, 8 for the ends counted within the last minute, whatever each
    // connection confirmed and whatever was pending; 0 once there have been
    // kMaxReconnectsInRow of them: the session is to be told rather than try
    // without end, as the service's own client gives up after its retries.
    static constexpr int kMaxReconnectsInRow = 4;
    static constexpr qint64 kReconnectWindowMs = 60000;
    int reconnect(qint64 nowMs);
    int reconnectsInRow() const { return int(closes_.size()); }

    static double seconds(qint64 bytes) { return double(bytes) / double(kBytesPerSecond); }

private:
    void letGo(qint64 end);
    void settle();
    // Sound after everything settled: at risk in the open turn, and held.
    qint64 openSound() const;
    // The grace the sound after everything settled has: the end's, when a
    // final settled it.
    qint64 graceAfterSettled() const;
    Effect confirmTo(qint64 end);

    qint64 heldBytes_;
    qint64 endGraceBytes_;
    SoundMap sound_;
    QByteArray held_;         // [heldStart_, taken()): not confirmed, kept for a resend
    qint64 heldStart_ = 0;
    qint64 settled_ = 0;      // everything before is confirmed or let go for good
    qint64 confirmed_ = 0;
    qint64 lost_ = 0;         // sound let go for good
    qint64 firstLost_ = -1;   // where the first of it began
    qint64 lastConfirmedEnd_ = 0;
    qint64 told_ = 0;         // of the sound lost or at risk, what takeUntold gave and no final took back
    qint64 toldTo_ = 0;       // how far the open turn's audio at risk was told
    qint64 reported_ = 0;     // told_ as the last takeUntold left it
    bool turnOpen_ = false;
    qint64 turnBase_ = 0;
    qint64 turnSent_ = 0;
    qint64 maxSent_ = 0;      // the furthest any turn has sent: what is before went at least once
    qint64 twiceEnd_ = 0;     // what is before went twice
    qint64 uploaded_ = 0;
    std::deque<qint64> closes_; // when the connections counted ended
};

} // namespace speech
