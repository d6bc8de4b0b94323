#include "platform/appkit/memory_return.h"

#include "platform/appkit/input_rest.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <atomic>

#include <malloc.h>
#include <unistd.h>

namespace ui {

namespace {

struct Installed {
    QPointer<InputRest> rest;
    std::function<void()> giveBack;
};

Installed& installed() {
    static Installed state;
    return state;
}

// The program's resident bytes (/proc/self/statm), or -1.
long long residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

std::atomic<bool> trimming{false};
// What the allocator held free, and the program's resident bytes, after the
// last trim; -1 before the first.
std::atomic<long long> freeAfterLastTrim{-1};
std::atomic<long long> residentAfterLastTrim{-1};

// Whether a trim would give enough back for the locks it holds: the
// allocator holds at least kWorthGivingBack free, and since the last trim the
// program freed that much more (what it frees stays resident until a trim) or
// used and freed again that much (its pages resident again).
bool worthTrimming(long long freeBytes, long long resident) {
    if (freeBytes < kWorthGivingBack) return false;
    const long long freeBefore = freeAfterLastTrim.load(), residentBefore = residentAfterLastTrim.load();
    return freeBefore < 0 || freeBytes - freeBefore >= kWorthGivingBack ||
           (resident >= 0 && residentBefore >= 0 && resident - residentBefore >= kWorthGivingBack);
}

// Every arena, each free page in it (not only the top of the heap), when
// that is worth the locks it holds: off the main thread, one trim at a time.
void trimWhenWorthIt() {
    if (trimming.exchange(true)) return;
    QThreadPool::globalInstance()->start([] {
        if (worthTrimming(static_cast<long long>(mallinfo2().fordblks), residentBytes())) {
            malloc_trim(0);
            freeAfterLastTrim = static_cast<long long>(mallinfo2().fordblks);
            residentAfterLastTrim = residentBytes();
        }
        trimming = false;
    });
}

}  // namespace

void giveMemoryBackWhenIdle(std::chrono::milliseconds after, std::function<void()> giveBack) {
    if (!QCoreApplication::instance()) return;
    Installed& state = installed();
    delete state.rest.data();
    state.giveBack = {};
    if (after <= std::chrono::milliseconds::zero()) return;
    state.giveBack = giveBack ? std::move(giveBack) : trimWhenWorthIt;
    state.rest = new InputRest(after, state.giveBack, {}, QCoreApplication::instance());
}

void memoryFreedAtRest() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, [] {
        Installed& state = installed();
        if (state.rest && state.rest->resting() && state.giveBack) state.giveBack();
    });
}

}  // namespace ui
