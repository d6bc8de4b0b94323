#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

namespace speech {

// What a recogniser knows of its session's audio, and every rule that turns
// the service's answers into a verdict. Positions are bytes of the session's
// audio (16 kHz, 16-bit mono: 32 a millisecond) from its start.
//
// Each byte is, at any moment, one of:
//   - confirmed: a time the service gave (a final result's Offset+Duration,
//     or where it says the speech ended) reaches past it;
//   - held: not confirmed, kept to be sent again (the last `heldBytes`);
//   - let go: not confirmed and no longer held (past the bound, or past
//     what the uploads may carry again); the turn that carried it may still
//     confirm it, and once that turn is over it is lost.
// Nothing else confirms audio: a turn's end is no answer by itself (a
// service that ends a turn on its own sends the same end as one that
// answered the end of the audio), nor is what the socket took.
//
// A turn is one request: the service counts its times from the turn's start,
// which is always the first byte not yet confirmed or lost, and a turn sends
// from there on. Uploads, the first send and every resend together, never
// pass twice the audio taken: a turn that would carry again more than that
// lets the oldest of it go instead.
//
// The session is whole only when every byte taken was confirmed: nothing
// lost, nothing held. Not thread-safe: one connection's thread owns it.
class AudioAccount {
public:
    static constexpr qint64 kBytesPerSecond = 32000;
    static constexpr qint64 kDefaultHeldBytes = 30 * kBytesPerSecond;

    explicit AudioAccount(qint64 heldBytes = kDefaultHeldBytes) : heldBytes_(heldBytes) {}

    // A new session: nothing taken, sent or confirmed.
    void reset();

    // New audio, at the end of what was taken. The oldest held audio past
    // the bound is let go, but never what the open turn has yet to send.
    void take(const char* data, qint64 size);

    // Begins a turn: the last one is over, what it carried and did not
    // confirm of the let-go audio is lost, and what the upload budget
    // cannot carry again is let go (and lost) too. The new turn starts at
    // the first byte not confirmed or lost, and has sent nothing yet.
    void beginTurn();
    // The turn is over (the service ended it, or its connection went): no
    // later answer counts for it.
    void endTurn();
    // The open turn sent its audio up to `end` (counted as uploaded).
    void sent(qint64 end);

    // What the service's time (ticks of 100 ns from the turn's start) does
    // to the account. Refused: not a time in what the turn sent (past it, or
    // negative), or no turn is open; the account is unchanged.
    enum class Effect { Confirmed, Nothing, Refused };
    Effect confirm(qint64 ticks);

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
    // Confirmed, in bytes.
    qint64 confirmed() const { return settled_ - lost_; }
    // Let go and past confirming.
    qint64 lost() const { return lost_; }
    // Not confirmed yet and not lost: held, or let go in the open turn.
    qint64 pending() const { return taken() - settled_; }
    // Never confirmed: lost, let go in the open turn, and held.
    qint64 unconfirmed() const { return lost_ + taken() - settled_; }
    // The service confirmed every byte taken.
    bool whole() const { return lost_ == 0 && settled_ == taken(); }
    // The furthest any turn has sent.
    qint64 maxSent() const { return maxSent_; }
    // A new turn would carry some of the audio not confirmed: audio sent
    // before (within the upload budget) or never sent.
    bool canResend() const;
    // A new turn would carry again some audio sent before and not confirmed.
    bool canResendSent() const;
    // Lost since the last call (what the owner has not been told yet).
    qint64 takeUntold();

    // A connection closed (at the service's limit) or went. A new one
    // follows after the base pause times what this returns: 1, 2, 4, 8 for
    // the reconnects in a row in which audio waited and the service
    // confirmed none (a confirmation starts the count again; a close with
    // nothing waiting, as at the service's idle limit, is not counted and
    // waits the base pause); 0 once there have been kMaxReconnectsInRow of
    // them: the session is to be told rather than reconnect without end,
    // as the service's own client gives up after its retries.
    static constexpr int kMaxReconnectsInRow = 4;
    int reconnect();
    int reconnectsInRow() const { return reconnectsInRow_; }

    static double seconds(qint64 bytes) { return double(bytes) / double(kBytesPerSecond); }

private:
    void letGo(qint64 end);
    void settle();
    // How much audio already sent a new turn may carry again.
    qint64 resendBudget() const;

    qint64 heldBytes_;
    QByteArray held_;         // [heldStart_, taken()): not confirmed, kept for a resend
    qint64 heldStart_ = 0;
    qint64 settled_ = 0;      // everything before is confirmed or lost
    qint64 lost_ = 0;
    qint64 told_ = 0;         // of lost_, what takeUntold has given
    bool turnOpen_ = false;
    qint64 turnBase_ = 0;
    qint64 turnSent_ = 0;
    qint64 maxSent_ = 0;      // the furthest any turn has sent
    qint64 uploaded_ = 0;
    int reconnectsInRow_ = 0;
};

} // namespace speech
