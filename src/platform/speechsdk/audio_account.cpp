#include "platform/speechsdk/audio_account.h"

namespace speech {

namespace {

// A sample is 2 bytes and lasts 625 ticks. A time names the sample nearest
// to it: the service's times are exact to the tick, so audio that is not a
// whole millisecond long is named to its last sample.
constexpr qint64 kTicksPerSample = 625;

qint64 bytesOfTicks(qint64 ticks) { return (ticks + kTicksPerSample / 2) / kTicksPerSample * 2; }

} // namespace

void AudioAccount::reset() { *this = AudioAccount(heldBytes_); }

void AudioAccount::take(const char* data, qint64 size) {
    if (size <= 0)
        return;
    held_.append(data, qsizetype(size));
    if (held_.size() > heldBytes_) {
        qint64 end = taken() - heldBytes_;
        // The open turn's stream has no gaps: what it has yet to send stays.
        if (turnOpen_ && end > turnSent_)
            end = turnSent_;
        // The turn that carried it may still confirm it; if not, it is lost.
        letGo(end);
        if (!turnOpen_)
            settle();
    }
}

void AudioAccount::letGo(qint64 end) {
    if (end <= heldStart_)
        return;
    held_.remove(0, qsizetype(end - heldStart_));
    heldStart_ = end;
}

void AudioAccount::settle() {
    if (heldStart_ > settled_) {
        lost_ += heldStart_ - settled_;
        settled_ = heldStart_;
    }
}

void AudioAccount::beginTurn() {
    endTurn();
    // A turn starts at the first byte it may carry: one that went twice
    // does not go again.
    letGo(qMin(twiceEnd_, taken()));
    settle();
    turnOpen_ = true;
    speechEnded_ = false;
    finalInTurn_ = false;
    turnBase_ = heldStart_;
    turnSent_ = heldStart_;
}

void AudioAccount::endTurn() {
    turnOpen_ = false;
    speechEnded_ = false;
    finalInTurn_ = false;
    settle();
}

void AudioAccount::sent(qint64 end) {
    if (!turnOpen_ || end <= turnSent_)
        return;
    end = qMin(end, taken());
    uploaded_ += end - turnSent_;
    // Turns start at the first byte held and send on from there, so the
    // bytes that went before are those below maxSent_, and (as every turn
    // began at or before this one) the count of goes never rises along the
    // audio: what this turn sends below maxSent_ went twice now.
    if (maxSent_ > turnSent_)
        twiceEnd_ = qMax(twiceEnd_, qMin(end, maxSent_));
    turnSent_ = end;
    maxSent_ = qMax(maxSent_, end);
}

AudioAccount::Effect AudioAccount::confirmTo(qint64 end) {
    if (end <= settled_)
        return Effect::Nothing;
    settled_ = end;
    letGo(end);
    return Effect::Confirmed;
}

AudioAccount::Effect AudioAccount::finalResult(qint64 offsetTicks, qint64 durationTicks) {
    if (!turnOpen_ || offsetTicks < 0 || durationTicks < 0)
        return Effect::Refused;
    if (turnBase_ + bytesOfTicks(offsetTicks) > turnSent_)
        return Effect::Refused; // the service cannot have heard what was never sent
    finalInTurn_ = true;
    return confirmTo(qMin(turnBase_ + bytesOfTicks(offsetTicks + durationTicks), turnSent_));
}

AudioAccount::Effect AudioAccount::speechEnded(qint64 offsetTicks) {
    if (!turnOpen_ || offsetTicks < 0 || turnBase_ + bytesOfTicks(offsetTicks) > turnSent_)
        return Effect::Refused;
    speechEnded_ = true;
    return Effect::Nothing;
}

void AudioAccount::endOfAudioAnswered() {
    if (turnOpen_ && speechEnded_ && finalInTurn_)
        confirmTo(turnSent_);
    endTurn();
}

QByteArrayView AudioAccount::unsent() const {
    if (turnSent_ < heldStart_ || turnSent_ >= taken())
        return {};
    return QByteArrayView(held_).sliced(qsizetype(turnSent_ - heldStart_));
}

bool AudioAccount::canResend() const { return qMax(heldStart_, twiceEnd_) < taken(); }

bool AudioAccount::canResendSent() const { return qMax(heldStart_, twiceEnd_) < qMin(maxSent_, taken()); }

int AudioAccount::reconnect() {
    if (pending() == 0)
        return 1;
    if (confirmed() - progressMark_ >= kProgressBytes) {
        reconnectsInRow_ = 0;
        progressMark_ = confirmed();
    }
    if (reconnectsInRow_ >= kMaxReconnectsInRow)
        return 0;
    return 1 << reconnectsInRow_++;
}

qint64 AudioAccount::takeUntold() {
    const qint64 untold = lost_ - told_;
    told_ = lost_;
    return untold;
}

} // namespace speech
