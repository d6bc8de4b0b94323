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
        letGo(end);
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

qint64 AudioAccount::resendBudget() const {
    // Twice what was taken, less what went already and what is still to go
    // for the first time.
    const qint64 firstSends = taken() - qMax(maxSent_, heldStart_);
    return qMax<qint64>(0, 2 * taken() - uploaded_ - firstSends);
}

void AudioAccount::beginTurn() {
    turnOpen_ = false;
    settle();
    const qint64 again = qMax<qint64>(0, qMin(maxSent_, taken()) - heldStart_);
    const qint64 budget = resendBudget();
    if (again > budget) {
        qint64 cut = heldStart_ + (again - budget);
        cut += cut % 2; // whole samples
        letGo(qMin(cut, taken()));
        settle();
    }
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
    turnSent_ = end;
    maxSent_ = qMax(maxSent_, end);
}

AudioAccount::Effect AudioAccount::confirm(qint64 ticks) {
    if (!turnOpen_ || ticks < 0)
        return Effect::Refused;
    const qint64 end = turnBase_ + bytesOfTicks(ticks);
    if (end > turnSent_)
        return Effect::Refused; // the service cannot have heard what was never sent
    if (end <= settled_)
        return Effect::Nothing;
    settled_ = end;
    letGo(end);
    reconnectsInRow_ = 0;
    return Effect::Confirmed;
}

QByteArrayView AudioAccount::unsent() const {
    if (turnSent_ < heldStart_ || turnSent_ >= taken())
        return {};
    return QByteArrayView(held_).sliced(qsizetype(turnSent_ - heldStart_));
}

bool AudioAccount::canResend() const {
    if (held_.isEmpty())
        return false;
    // Audio never sent goes in any case; audio sent before only within the
    // budget.
    return taken() > maxSent_ || resendBudget() > 0;
}

bool AudioAccount::canResendSent() const { return heldStart_ < maxSent_ && resendBudget() > 0; }

int AudioAccount::reconnect() {
    if (pending() == 0)
        return 1;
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
