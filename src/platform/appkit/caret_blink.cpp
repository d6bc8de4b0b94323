#include "platform/appkit/caret_blink.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QStyleHints>
#include <QTimer>

namespace ui {

namespace {

// Watches the application's input. The caret's blink is the style hints'
// flash time: Qt's text controls follow its changes, so setting it to 0 stops
// every caret with the caret shown, and setting it back starts it again.
class CaretBlinkTimeout : public QObject {
public:
    CaretBlinkTimeout(std::chrono::milliseconds after, QObject* parent) : QObject(parent) {
        timer_.setSingleShot(true);
        timer_.setInterval(after);
        connect(&timer_, &QTimer::timeout, this, &CaretBlinkTimeout::rest);
        QCoreApplication::instance()->installEventFilter(this);
        timer_.start();
    }

    // Puts the blink back for whoever stays, without a new countdown: this
    // goes with the application, whose event loop is gone by then.
    ~CaretBlinkTimeout() override {
        timer_.stop();
        if (resting_)
            QGuiApplication::styleHints()->setCursorFlashTime(flashTime_);
    }

    void setAfter(std::chrono::milliseconds after) {
        timer_.setInterval(after);
        if (!resting_) timer_.start();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::FocusIn:
        case QEvent::WindowActivate:
            wake();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void rest() {
        QStyleHints* hints = QGuiApplication::styleHints();
        if (resting_ || hints->cursorFlashTime() <= 0) return;
        flashTime_ = hints->cursorFlashTime();
        resting_ = true;
        hints->setCursorFlashTime(0);
    }

    void wake() {
        // The same press reaches many objects on its way: one restart is enough.
        if (resting_) {
            resting_ = false;
            QGuiApplication::styleHints()->setCursorFlashTime(flashTime_);
        }
        timer_.start();
    }

    QTimer timer_;
    bool resting_ = false;
    int flashTime_ = 0;
};

QPointer<CaretBlinkTimeout>& installed() {
    static QPointer<CaretBlinkTimeout> timeout;
    return timeout;
}

}  // namespace

void stopCaretBlinkWhenIdle(std::chrono::milliseconds after) {
    if (!QCoreApplication::instance()) return;
    if (after <= std::chrono::milliseconds::zero()) {
        delete installed().data();
        return;
    }
    if (installed()) {
        installed()->setAfter(after);
        return;
    }
    installed() = new CaretBlinkTimeout(after, QCoreApplication::instance());
}

}  // namespace ui
