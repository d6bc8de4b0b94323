#pragma once

#include <QDateTime>
#include <QObject>
#include <QVariant>
#include <functional>

class QTimer;

namespace ui {

// A run-loop timer on the main thread: one-shot or repeating, with a fire
// date that can be moved. A scheduled timer lives until it is invalidated (a
// one-shot timer invalidates itself after firing) and then deletes itself, so
// hold it with QPointer. With an owner, it is invalidated when the owner dies.
class Timer : public QObject {
    Q_OBJECT
public:
    using Block = std::function<void(Timer*)>;

    static Timer* scheduledTimer(double interval, bool repeats, Block block);
    static Timer* scheduledTimer(QObject* owner, double interval, bool repeats, Block block);

    // Runs the block now; a one-shot timer is then invalidated, a repeating one keeps its schedule.
    void fire();
    void invalidate();
    bool isValid() const { return valid_; }
    bool repeats() const { return repeats_; }
    double timeInterval() const { return interval_; }
    QDateTime fireDate() const { return fireDate_; }
    // Moves the next firing; a past date fires at the next turn of the run loop.
    void setFireDate(const QDateTime& date);
    double tolerance() const { return tolerance_; }
    void setTolerance(double seconds) { tolerance_ = seconds; }
    QVariant userInfo() const { return userInfo_; }
    void setUserInfo(const QVariant& info) { userInfo_ = info; }

private:
    Timer(double interval, bool repeats, Block block);
    void schedule(qint64 milliseconds);
    void timeout();

    QTimer* timer_;
    double interval_;
    bool repeats_;
    Block block_;
    bool valid_ = true;
    QDateTime fireDate_;
    double tolerance_ = 0;
    QVariant userInfo_;
};

}  // namespace ui
