#include "platform/appkit/memory_return.h"

#include "platform/appkit/input_rest.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <malloc.h>

namespace ui {

namespace {

QPointer<InputRest>& installed() {
    static QPointer<InputRest> rest;
    return rest;
}

// Every arena, each free page in it (not only the top of the heap): off the
// main thread, which it would otherwise hold while it walks them.
void trimEveryArena() {
    QThreadPool::globalInstance()->start([] { malloc_trim(0); });
}

}  // namespace

void giveMemoryBackWhenIdle(std::chrono::milliseconds after, std::function<void()> giveBack) {
    if (!QCoreApplication::instance()) return;
    delete installed().data();
    if (after <= std::chrono::milliseconds::zero()) return;
    if (!giveBack) giveBack = trimEveryArena;
    installed() = new InputRest(after, std::move(giveBack), {}, QCoreApplication::instance());
}

}  // namespace ui
