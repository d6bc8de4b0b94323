#pragma once

#include <QObject>
#include <functional>
#include <memory>

// A context living on the main thread for work posted from capture threads:
// work posted through it runs later on the main queue, and never once the
// owner (and with it the context) is gone.
class MainQueueContext {
public:
    MainQueueContext();
    ~MainQueueContext();
    void post(std::function<void()> work);
    // Runs `work` on the main queue `ms` milliseconds from now.
    void postAfter(int ms, std::function<void()> work);

private:
    std::unique_ptr<QObject> context_;
};
