#pragma once

#include <QObject>
#include <cstdint>
#include <functional>

#include "platform/appkit/event.h"

namespace ui {

// Local event monitors: see the application's own input events before the
// views do. A handler answers true to let the event go on, false to swallow it.
class EventMonitor {
public:
    using Token = std::uint64_t;
    using Handler = std::function<bool(const Event&)>;

    static Token addLocalMonitor(EventMask mask, Handler handler);
    // A monitor with an owner is removed when the owner dies.
    static Token addLocalMonitor(QObject* owner, EventMask mask, Handler handler);
    static void removeMonitor(Token token);
    static int monitorCount();
};

}  // namespace ui
