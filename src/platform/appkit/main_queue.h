#pragma once

#include <QObject>
#include <functional>

namespace ui {

// Work for the main thread's run loop (Qt's event loop). Safe to call from any
// thread. With a context object, the work is dropped if the context is
// destroyed before it runs.
class MainQueue {
public:
    static void async(std::function<void()> work);
    static void async(QObject* context, std::function<void()> work);
    static void asyncAfter(double seconds, std::function<void()> work);
    static void asyncAfter(QObject* context, double seconds, std::function<void()> work);
    static bool isMainThread();
};

}  // namespace ui
