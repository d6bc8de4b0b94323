#include "platform/speechsdk/audio_account.h"

#include <utility>

namespace speech {

namespace {

// A sample is 2 bytes and lasts 625 ticks. A time names the sample nearest
// to it: the service's times are exact to the tick, so audio that is not a
// whole millisecond long is named to its last sample.
constexpr qint64 kTicksPerSample = 625;

qint64 bytesOfTicks(qint64 ticks) { return (ticks + kTicksPerSample / 2) / kTicksPerSample * 2; }

} // namespace

void AudioAccount::reset() { *this = AudioAccount(heldBytes_, endGraceBytes_); }

void AudioAccount::take(const char* data, qint64 size) {
    if (size <= 0)
        return;
    sound_.take(data, size);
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
        if (firstLost_ < 0)
            firstLost_ = sound_.firstSoundIn(settled_, heldStart_);
        lost_ += sound_.speechIn(settled_, heldStart_);
        settled_ = heldStart_;
        sound_.forget(settled_);
    }
    toldTo_ = qMax(toldTo_, settled_);
}

void AudioAccount::beginTurn() {
    endTurn();
    // A turn starts at the first byte it may carry: one that went twice
    // does not go again.
    letGo(qMin(twiceEnd_, taken()));
    settle();
    turnOpen_ = true;
    turnBase_ = heldStart_;
    turnSent_ = heldStart_;
}

void AudioAccount::endTurn() {
    turnOpen_ = false;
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
    // Sound told as at risk that this final covers is taken back.
    if (toldTo_ > settled_)
        told_ -= sound_.speechIn(settled_, qMin(end, toldTo_));
    confirmed_ += end - settled_;
    settled_ = end;
    lastConfirmedEnd_ = qMax(lastConfirmedEnd_, end);
    sound_.forget(settled_);
    toldTo_ = qMax(toldTo_, settled_);
    letGo(end);
    return Effect::Confirmed;
}

AudioAccount::Effect AudioAccount::finalResult(qint64 offsetTicks, qint64 durationTicks) {
    if (!turnOpen_ || offsetTicks < 0 || durationTicks < 0)
        return Effect::Refused;
    if (turnBase_ + bytesOfTicks(offsetTicks) > turnSent_)
        return Effect::Refused; // the service cannot have heard what was never sent
    return confirmTo(qMin(turnBase_ + bytesOfTicks(offsetTicks + durationTicks), turnSent_));
}

AudioAccount::Effect AudioAccount::speechEnded(qint64 offsetTicks) const {
    if (!turnOpen_ || offsetTicks < 0 || turnBase_ + bytesOfTicks(offsetTicks) > turnSent_)
        return Effect::Refused;
    return Effect::Nothing;
}

qint64 AudioAccount::atRisk() const { return turnOpen_ ? sound_.speechIn(settled_, heldStart_) : 0; }

// The end's grace is for what follows a final's words (their tail, a breath,
// a click): sound after audio let go unconfirmed, or in a session no final
// ever answered, has no final to follow and counts whole.
qint64 AudioAccount::graceAfterSettled() const {
    return lastConfirmedEnd_ > 0 && settled_ == lastConfirmedEnd_ ? endGraceBytes_ : 0;
}

qint64 AudioAccount::openSound() const {
    // The grace is for sound, not for the pauses between it: a click, a
    // breath and a word's tail do not add up to a word by the quiet between.
    return sound_.soundIn(settled_, taken()) > graceAfterSettled() ? sound_.speechIn(settled_, taken()) : 0;
}

qint64 AudioAccount::unconfirmed() const { return lost_ + openSound(); }

qint64 AudioAccount::firstUnconfirmedSound() const {
    if (firstLost_ >= 0)
        return firstLost_;
    return openSound() > 0 ? sound_.firstSoundIn(settled_, taken()) : -1;
}

QByteArrayView AudioAccount::unsent() const {
    if (turnSent_ < heldStart_ || turnSent_ >= taken())
        return {};
    return QByteArrayView(held_).sliced(qsizetype(turnSent_ - heldStart_));
}

bool AudioAccount::canResend(bool withGrace) const {
    const qint64 from = qMax(heldStart_, twiceEnd_);
    return from < taken() && sound_.soundIn(from, taken()) > (withGrace ? graceAfterSettled() : 0);
}

bool AudioAccount::canResendSent() const { return qMax(heldStart_, twiceEnd_) < qMin(maxSent_, taken()); }

int AudioAccount::reconnect(qint64 nowMs) {
    while (!closes_.empty() && closes_.front() <= nowMs - kReconnectWindowMs)
        closes_.pop_front();
    if (int(closes_.size()) >= kMaxReconnectsInRow)
        return 0;
    closes_.push_back(nowMs);
    return 1 << (closes_.size() - 1);
}

qint64 AudioAccount::takeUntold(qint64 overdue) {
    qint64 total = lost_;
    const qint64 riskEnd = turnOpen_ ? qMin(overdue, heldStart_) : settled_;
    if (riskEnd > settled_)
        total += sound_.speechIn(settled_, riskEnd);
    toldTo_ = qMax(toldTo_, riskEnd);
    told_ += qMax<qint64>(0, total - told_);
    return told_ - std::exchange(reported_, told_);
}

} // namespace speech
