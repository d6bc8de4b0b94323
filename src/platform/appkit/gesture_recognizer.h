#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "platform/appkit/event.h"
#include "platform/appkit/geometry.h"

namespace ui {

class View;

// Base of the recognisers a view runs on the mouse events it receives. The
// view owns its recognisers. The action runs with the recogniser; when the
// recogniser was made with a target, only while that target is alive.
class GestureRecognizer : public QObject {
    Q_OBJECT
public:
    enum class State { possible, began, changed, ended, cancelled, failed };
    using Action = std::function<void(GestureRecognizer*)>;

    explicit GestureRecognizer(Action action = {});
    GestureRecognizer(QObject* target, Action action);

    View* view() const;
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    State state() const { return state_; }
    void setAction(QObject* target, Action action);
    // Whether the view itself still gets the mouse events the recogniser looks at.
    bool delaysPrimaryMouseButtonEvents() const { return delaysPrimary_; }
    void setDelaysPrimaryMouseButtonEvents(bool delays) { delaysPrimary_ = delays; }

    // Where the last event was, in the coordinates of the given view (window coordinates for none).
    Point locationInView(const View* view) const;

    // Called by the view with every mouse event it gets; true when the event is used up.
    virtual bool handleEvent(const Event& event) = 0;
    virtual void reset();

protected:
    void setState(State state) { state_ = state; }
    void setLastLocation(Point windowLocation) { location_ = windowLocation; }
    void performAction();

private:
    Action action_;
    QPointer<QObject> target_;
    bool hasTarget_ = false;
    bool enabled_ = true;
    bool delaysPrimary_ = true;
    State state_ = State::possible;
    Point location_;
};

}  // namespace ui
