#include "voice/main_queue_context.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

MainQueueContext::MainQueueContext() : context_(std::make_unique<QObject>()) {
    if (auto* app = QCoreApplication::instance(); app && context_->thread() != app->thread())
        context_->moveToThread(app->thread());
}

MainQueueContext::~MainQueueContext() = default;

void MainQueueContext::post(std::function<void()> work) {
    QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
}

void MainQueueContext::postAfter(int ms, std::function<void()> work) {
    QObject* context = context_.get();
    // Precise: from two seconds on Qt's default timer may fire up to 5 % early,
    // and a wait such as the sharing socket's quiet period is meant to be whole.
    post([context, ms, work = std::move(work)] { QTimer::singleShot(ms, Qt::PreciseTimer, context, work); });
}
