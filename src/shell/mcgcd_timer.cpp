#include "shell/mcgcd_timer.h"

#include <QTimer>
#include <cmath>
#include <cstdio>

QString MCGCDTimer::sessionClockText(int seconds) {
    return QString::asprintf("%02d:%02d:%02d", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
}

MCGCDTimer& MCGCDTimer::shared() {
    static MCGCDTimer* registry = new MCGCDTimer();  // kept for the life of the process
    return *registry;
}

void MCGCDTimer::scheduledDispatchTimer(const QString& name, double timeInterval, bool repeats,
                                        std::function<void()> action) {
    if (timerContainer_.count(name))
        return;
    auto* timer = new QTimer(&context_);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(static_cast<int>(std::lround(std::max(0.0, timeInterval) * 1000)));
    timerContainer_[name] = timer;
    QObject::connect(timer, &QTimer::timeout, timer, [this, name, repeats, timer, action = std::move(action)] {
        if (action)
            action();
        // Only this timer ends itself: the action may have cancelled it and
        // scheduled a new one under the same name.
        auto found = timerContainer_.find(name);
        if (!repeats && found != timerContainer_.end() && found->second == timer)
            cancelTimer(name);
    });
    timer->start();
}

void MCGCDTimer::cancelTimer(const QString& name) {
    auto found = timerContainer_.find(name);
    if (found == timerContainer_.end())
        return;
    QTimer* timer = found->second;
    timerContainer_.erase(found);
    timer->stop();
    timer->deleteLater();  // the timer may be running its own action now
    std::fputs(QStringLiteral("定时器取消%1\n").arg(name).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QStringList MCGCDTimer::timerNames() const {
    QStringList names;
    for (const auto& [name, timer] : timerContainer_)
        names << name;
    return names;
}
