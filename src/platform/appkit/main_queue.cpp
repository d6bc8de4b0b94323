/*
 * Posts work to the application object's thread as queued events, so it runs on a later turn of
 * the loop even when the caller is already on that thread. Without an application object, or with
 * empty work, a call does nothing.
 */
#include "platform/appkit/main_queue.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <cmath>

namespace ui {

namespace {

QObject* app() { return QCoreApplication::instance(); }

int milliseconds(double seconds) {
    // The negated test also turns NaN into 0. The cap of 2.0e6 seconds gives 2,000,000,000 ms,
    // which still fits an int.
    if (!(seconds > 0)) return 0;
    return static_cast<int>(std::lround(std::min(seconds, 2.0e6) * 1000));
}

}  // namespace

bool MainQueue::isMainThread() { return app() && QThread::currentThread() == app()->thread(); }

void MainQueue::async(std::function<void()> work) { async(nullptr, std::move(work)); }

void MainQueue::async(QObject* context, std::function<void()> work) {
    if (!app() || !work) return;
    const bool guarded = context != nullptr;
    QPointer<QObject> guard = context;
    QMetaObject::invokeMethod(
        app(),
        [guarded, guard, work = std::move(work)] {
            if (guarded && !guard) return;
            work();
        },
        Qt::QueuedConnection);
}

void MainQueue::asyncAfter(double seconds, std::function<void()> work) { asyncAfter(nullptr, seconds, std::move(work)); }

void MainQueue::asyncAfter(QObject* context, double seconds, std::function<void()> work) {
    if (!app() || !work) return;
    const bool guarded = context != nullptr;
    QPointer<QObject> guard = context;
    const int ms = milliseconds(seconds);
    // Timers belong to the main thread: start them from there.
    async([guarded, guard, ms, work = std::move(work)] {
        if (guarded && !guard) return;
        // The delay counts from here, not from the asyncAfter call.
        QTimer::singleShot(ms, Qt::PreciseTimer, guarded ? guard.data() : app(), work);
    });
}

}  // namespace ui
