/*
 * Lets handlers watch the application's mouse, wheel and key events before the widgets get them.
 * One filter object, made on first use and shared by the static calls, sits on the application and
 * holds the monitors in the order they were added. For an event bound for a widget it drops
 * repeats, converts the event and runs the matching handlers until one answers false. Monitors
 * whose owner has died are skipped at delivery and erased at the next add or count.
 */
#include "platform/appkit/event_monitor.h"

#include <QApplication>
#include <QInputEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace ui {

namespace {

struct Monitor {
    EventMonitor::Token token;
    EventMask mask;
    EventMonitor::Handler handler;
    // A null owner pointer can mean "never had one" or "has died"; this flag tells the two apart.
    bool hasOwner;
    QPointer<QObject> owner;
};

class MonitorFilter : public QObject {
public:
    std::vector<Monitor> monitors;
    EventMonitor::Token next = 1;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (monitors.empty() || !watched->isWidgetType()) return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            break;
        default:
            return false;
        }
        // Qt passes an event nobody took on to the parent widgets, as a copy
        // with the same time stamp and place: the monitors see it once.
        const auto* input = static_cast<const QInputEvent*>(event);
        // Keys have no place, so the key code stands in as x: the A key gives (65, 0), and two
        // different keys with one time stamp stay distinct.
        QPointF where;
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            where = static_cast<const QSinglePointEvent*>(event)->globalPosition();
        else
            where = QPointF(static_cast<const QKeyEvent*>(event)->key(), 0);
        if (input->timestamp() == lastTimestamp_ && event->type() == lastType_ && where == lastWhere_) return false;
        lastTimestamp_ = input->timestamp();
        lastType_ = event->type();
        lastWhere_ = where;
        Event e;
        if (!Event::fromQt(event, static_cast<QWidget*>(watched), &e)) return false;
        // A handler may add or remove monitors, which would invalidate iterators into the vector.
        // So tokens are collected first and looked up again: a monitor removed meanwhile is
        // skipped, one added waits for the next event.
        std::vector<EventMonitor::Token> tokens;
        for (const Monitor& m : monitors)
            if (m.mask & eventMaskFor(e.type())) tokens.push_back(m.token);
        for (EventMonitor::Token token : tokens) {
            auto it = std::find_if(monitors.begin(), monitors.end(), [&](const Monitor& m) { return m.token == token; });
            if (it == monitors.end()) continue;
            if (it->hasOwner && !it->owner) continue;
            // The copy keeps the function alive while it runs, even if it removes its own monitor.
            const EventMonitor::Handler handler = it->handler;
            if (!handler(e)) return true;
        }
        return false;
    }

    void prune() {
        monitors.erase(std::remove_if(monitors.begin(), monitors.end(),
                                      [](const Monitor& m) { return m.hasOwner && !m.owner; }),
                       monitors.end());
    }

private:
    quint64 lastTimestamp_ = 0;
    QPointF lastWhere_;
    QEvent::Type lastType_ = QEvent::None;
};

MonitorFilter& filter() {
    // The initialiser runs once, so the application object must exist by the first call for the
    // filter to be installed.
    static MonitorFilter* instance = [] {
        auto* f = new MonitorFilter;
        if (QCoreApplication* app = QCoreApplication::instance()) {
            f->setParent(app);
            app->installEventFilter(f);
        }
        return f;
    }();
    return *instance;
}

}  // namespace

EventMonitor::Token EventMonitor::addLocalMonitor(EventMask mask, Handler handler) {
    return addLocalMonitor(nullptr, mask, std::move(handler));
}

EventMonitor::Token EventMonitor::addLocalMonitor(QObject* owner, EventMask mask, Handler handler) {
    MonitorFilter& f = filter();
    f.prune();
    const Token token = f.next++;
    f.monitors.push_back({token, mask, std::move(handler), owner != nullptr, owner});
    return token;
}

void EventMonitor::removeMonitor(Token token) {
    MonitorFilter& f = filter();
    // An unknown or already removed token matches nothing and changes nothing.
    f.monitors.erase(std::remove_if(f.monitors.begin(), f.monitors.end(),
                                    [&](const Monitor& m) { return m.token == token; }),
                     f.monitors.end());
}

int EventMonitor::monitorCount() {
    MonitorFilter& f = filter();
    f.prune();
    return int(f.monitors.size());
}

}  // namespace ui
