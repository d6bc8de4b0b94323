#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace ui {

// Delayed performs on the main run loop, registered by target so that they
// can be cancelled by target (all of them, or those of one selector name).
// A target's pending requests die with it.
class PerformRequests {
public:
    static void perform(QObject* target, const QString& selector, double delaySeconds, std::function<void()> work);
    static void cancelPreviousPerformRequests(QObject* target);
    static void cancelPreviousPerformRequests(QObject* target, const QString& selector);
    static int pendingCount(QObject* target);
};

}  // namespace ui
