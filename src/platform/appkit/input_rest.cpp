#include "platform/appkit/input_rest.h"

#include <QCoreApplication>
#include <QEvent>

namespace ui {

InputRest::InputRest(std::chrono::milliseconds after, std::function<void()> rested, std::function<void()> woke,
                     QObject* parent)
    : QObject(parent), rested_(std::move(rested)), woke_(std::move(woke)) {
    timer_.setSingleShot(true);
    timer_.setInterval(after);
    connect(&timer_, &QTimer::timeout, this, &InputRest::rest);
    QCoreApplication::instance()->installEventFilter(this);
    timer_.start();
}

InputRest::~InputRest() { timer_.stop(); }

void InputRest::setAfter(std::chrono::milliseconds after) {
    timer_.setInterval(after);
    if (!resting_) timer_.start();
}

bool InputRest::eventFilter(QObject* watched, QEvent* event) {
    if (isInput(event)) {
        // The same input reaches many objects on its way: one restart is enough.
        if (resting_) {
            resting_ = false;
            if (woke_) woke_();
        }
        timer_.start();
    }
    return QObject::eventFilter(watched, event);
}

bool InputRest::isInput(const QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::NativeGesture:
    case QEvent::FocusIn:
    case QEvent::WindowActivate:
        return true;
    case QEvent::MouseMove:
        // The pointer moved by the user, not the moves Qt makes up when a
        // view appears or goes under a still pointer.
        return event->spontaneous();
    default:
        return false;
    }
}

void InputRest::rest() {
    if (resting_) return;
    resting_ = true;
    if (rested_) rested_();
}

}  // namespace ui
