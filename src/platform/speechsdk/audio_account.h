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
//   - confirmed: the service said it heard it;
//   - held: not confirmed, kept to be sent again (the last `heldBytes`);
//   - let go: not confirmed and no longer held (past the held bound, or
//     sent twice already); the open turn that carried it may still confirm
//     it, and once that turn is over, or the owner has been told, it is
//     lost.
//
// The service hears a byte when:
//   - a final result's Offset+Duration reaches past it (a final that ends
//     past what its turn sent confirms what the turn sent: its text is
//     shown all the same);
//   - the turn that carried the end of the audio gave a final, said where
//     the speech ended, and then ended: the service has taken all of the
//     audio, and what follows its last final is a pause it heard. (A turn
//     the service ended as it began, before it heard any of the audio,
//     gave no final.)
// Nothing else confirms audio: not where the speech ended by itself (its
// final may never come), not a turn's end without it (a service ends a turn
// on its own with the same message), not what the socket took.
//
// A turn is one request: the service counts its times from the turn's start,
// which is always the first byte not yet confirmed or lost, and a turn sends
// from there on. No byte goes more than twice: a turn begins past what went
// twice already, which is lost.
//
// The session is whole only when every byte taken was confirmed: nothing
// lost, nothing held. Not thread-safe: one connection's thread owns it.
class AudioAccount {
public:
    static constexpr qint64 kBytesPerSecond = 32000;
    static constexpr qint64 kDefaultHeldBytes = 30 * kBytesPerSecond;
    // What the service must confirm between two closes for the second not
    // to count as one more in a row: a sample now and then is no progress.
    static constexpr qint64 kProgressBytes = kBytesPerSecond * 3 / 10;

    explicit AudioAccount(qint64 heldBytes = kDefaultHeldBytes) : heldBytes_(heldBytes) {}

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
    // later answer counts for it.
    void endTurn();
    // The open turn sent its audio up to `end` (counted as uploaded).
    void sent(qint64 end);

    // What a time of the service (ticks of 100 ns from the turn's start) does
    // to the account.
    enum class Effect {
        Confirmed, // it confirmed audio not confirmed before
        Nothing,   // what it names was confirmed (or lost) already
        Refused,   // not a time in what the turn sent, or no turn is open
    };
    // A final result: confirms the turn up to its end, clamped to what the
    // turn sent. Refused when it starts past what the turn sent.
    Effect finalResult(qint64 offsetTicks, qint64 durationTicks);
    // Where the service says the speech ended: confirms nothing by itself,
    // but the turn's end then answers the end of the audio, when the turn
    // carried it. Refused when past what the turn sent.
    Effect speechEnded(qint64 offsetTicks);
    // The turn that carried the end of the audio ended: after a final and
    // a speech end in it, all it sent is heard. Ends the turn.
    void endOfAudioAnswered();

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
    // Let go in the open turn, not confirmed yet: the turn may still
    // confirm it.
    qint64 atRisk() const { return heldStart_ - settled_; }
    // What was let go and is not confirmed is lost now, though the open
    // turn carried it: the owner is about to be told.
    void giveUpLetGo() { settle(); }
    // Not confirmed yet and not lost: held, or let go in the open turn.
    qint64 pending() const { return taken() - settled_; }
    // Never confirmed: lost, let go in the open turn, and held.
    qint64 unconfirmed() const { return lost_ + taken() - settled_; }
    // The service confirmed every byte taken.
    bool whole() const { return lost_ == 0 && settled_ == taken(); }
    // The furthest any turn has sent.
    qint64 maxSent() const { return maxSent_; }
    // A new turn would carry some of the audio not confirmed: audio sent
    // once before, or never sent.
    bool canResend() const;
    // A new turn would carry again some audio sent once and not confirmed.
    bool canResendSent() const;
    // Lost since the last call (what the owner has not been told yet).
    qint64 takeUntold();

    // A connection closed (at the service's limit) or went, or the turn that
    // carried the end of the audio ended with audio not confirmed. A new try
    // follows after the base pause times what this returns: 1, 2, 4, 8 for
    // the tries in a row in which audio waited and the service confirmed
    // less than kProgressBytes (more starts the count again; a close with
    // nothing waiting, as at the service's idle limit, is not counted and
    // waits the base pause); 0 once there have been kMaxReconnectsInRow of
    // them: the session is to be told rather than try without end, as the
    // service's own client gives up after its retries.
    static constexpr int kMaxReconnectsInRow = 4;
    int reconnect();
    int reconnectsInRow() const { return reconnectsInRow_; }

    static double seconds(qint64 bytes) { return double(bytes) / double(kBytesPerSecond); }

private:
    void letGo(qint64 end);
    void settle();
    Effect confirmTo(qint64 end);

    qint64 heldBytes_;
    QByteArray held_;         // [heldStart_, taken()): not confirmed, kept for a resend
    qint64 heldStart_ = 0;
    qint64 settled_ = 0;      // everything before is confirmed or lost
    qint64 lost_ = 0;
    qint64 told_ = 0;         // of lost_, what takeUntold has given
    bool turnOpen_ = false;
    bool speechEnded_ = false; // the open turn said where the speech ended
    bool finalInTurn_ = false; // the open turn gave a final
    qint64 turnBase_ = 0;
    qint64 turnSent_ = 0;
    qint64 maxSent_ = 0;      // the furthest any turn has sent: what is before went at least once
    qint64 twiceEnd_ = 0;     // what is before went twice
    qint64 uploaded_ = 0;
    int reconnectsInRow_ = 0;
    qint64 progressMark_ = 0; // confirmed() when the count of tries in a row last started
};

} // namespace speech
