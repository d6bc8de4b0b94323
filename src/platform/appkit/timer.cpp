/*
 * Runs a block after an interval, once or again and again, on a QTimer that is single-shot in both
 * cases. timeout() rearms a repeating timer and then calls fire(). invalidate() ends the timer for
 * good, after which schedule, fire and setFireDate do nothing.
 */
#include "platform/appkit/timer.h"

#include <QCoreApplication>
#include <QTimer>
#include <cmath>

namespace ui {

Timer::Timer(double interval, bool repeats, Block block)
    : timer_(new QTimer(this)), interval_(interval > 0 ? interval : 0.0001), repeats_(repeats),
      block_(std::move(block)) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &Timer::timeout);
}

Timer* Timer::scheduledTimer(double interval, bool repeats, Block block) {
    return scheduledTimer(nullptr, interval, repeats, std::move(block));
}

Timer* Timer::scheduledTimer(QObject* owner, double interval, bool repeats, Block block) {
    auto* timer = new Timer(interval, repeats, std::move(block));
    timer->setParent(owner ? owner : QCoreApplication::instance());
    timer->schedule(static_cast<qint64>(std::llround(timer->interval_ * 1000)));
    return timer;
}

void Timer::schedule(qint64 ms) {
    if (!valid_) return;
    // Negative waits, from a past date, become 0.
    ms = std::max<qint64>(0, std::min<qint64>(ms, std::numeric_limits<int>::max()));
    fireDate_ = QDateTime::currentDateTime().addMSecs(ms);
    timer_->start(static_cast<int>(ms));
}

void Timer::timeout() {
    if (!valid_) return;
    // Rearmed before the block runs, so the block can move or cancel the next firing.
    if (repeats_) schedule(static_cast<qint64>(std::llround(interval_ * 1000)));
    fire();
}

void Timer::fire() {
    if (!valid_) return;
    if (block_) {
        const Block block = block_;  // the block may invalidate the timer
        block(this);
    }
    if (!repeats_) invalidate();
}

void Timer::invalidate() {
    if (!valid_) return;
    valid_ = false;
    timer_->stop();
    block_ = nullptr;
    // Deletion waits for the event loop because fire() may still be running in this object.
    deleteLater();
}

void Timer::setFireDate(const QDateTime& date) {
    if (!valid_) return;
    schedule(QDateTime::currentDateTime().msecsTo(date));
}

}  // namespace ui
