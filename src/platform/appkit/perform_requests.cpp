/*
 * Runs work later on the target's event loop and lets it be cancelled by target or by name. There
 * is no table of requests: requestsOf() finds the marked timers among the target's children, so
 * the marker property alone decides what is pending.
 */
#include "platform/appkit/perform_requests.h"

#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <cmath>

namespace ui {

namespace {

// Each request is a single-shot timer, child of its target, named by its selector.
constexpr const char* kMarker = "ui_perform_request";

QList<QTimer*> requestsOf(QObject* target) {
    QList<QTimer*> list;
    if (!target) return list;
    for (QObject* child : target->children())
        if (auto* timer = qobject_cast<QTimer*>(child); timer && timer->property(kMarker).toBool()) list.append(timer);
    return list;
}

}  // namespace

void PerformRequests::perform(QObject* target, const QString& selector, double delaySeconds,
                              std::function<void()> work) {
    // A null target or empty work schedules nothing. Repeating a selector adds a second request
    // beside the first.
    if (!target || !work) return;
    auto* timer = new QTimer(target);
    timer->setProperty(kMarker, true);
    timer->setObjectName(selector);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, target, [timer, work = std::move(work)] {
        // Gone from the pending list before it runs, so the work may schedule or cancel others.
        timer->setProperty(kMarker, false);
        timer->deleteLater();
        work();
    });
    // Zero or negative delays still wait for the event loop. The cap of 2.0e6 seconds gives 2.0e9
    // ms, which fits in an int.
    const double ms = delaySeconds > 0 ? std::min(delaySeconds, 2.0e6) * 1000 : 0;
    timer->start(static_cast<int>(std::lround(ms)));
}

void PerformRequests::cancelPreviousPerformRequests(QObject* target) {
    for (QTimer* timer : requestsOf(target)) {
        timer->stop();
        // deleteLater() leaves the timer a child for a while, so clearing the marker is what drops
        // it from pendingCount() at once.
        timer->setProperty(kMarker, false);
        timer->deleteLater();
    }
}

void PerformRequests::cancelPreviousPerformRequests(QObject* target, const QString& selector) {
    for (QTimer* timer : requestsOf(target)) {
        if (timer->objectName() != selector) continue;
        timer->stop();
        timer->setProperty(kMarker, false);
        timer->deleteLater();
    }
}

int PerformRequests::pendingCount(QObject* target) { return int(requestsOf(target).size()); }

}  // namespace ui
