#include "platform/appkit/caret_blink.h"

#include "platform/appkit/input_rest.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QStyleHints>

namespace ui {

namespace {

// The caret's blink is the style hints' flash time: Qt's text controls
// follow its changes, so setting it to 0 stops every caret with the caret
// shown, and setting it back starts it again.
class CaretBlinkTimeout : public QObject {
public:
    CaretBlinkTimeout(std::chrono::milliseconds after, QObject* parent)
        : QObject(parent), input_(after, [this] { rest(); }, [this] { wake(); }) {}

    // Puts the blink back for whoever stays, without a new countdown: this
    // goes with the application, whose event loop is gone by then.
    ~CaretBlinkTimeout() override {
        if (resting_)
            QGuiApplication::styleHints()->setCursorFlashTime(flashTime_);
    }

    void setAfter(std::chrono::milliseconds after) { input_.setAfter(after); }

private:
    void rest() {
        QStyleHints* hints = QGuiApplication::styleHints();
        if (resting_ || hints->cursorFlashTime() <= 0) return;
        flashTime_ = hints->cursorFlashTime();
        resting_ = true;
        hints->setCursorFlashTime(0);
    }

    void wake() {
        if (!resting_) return;
        resting_ = false;
        QGuiApplication::styleHints()->setCursorFlashTime(flashTime_);
    }

    InputRest input_;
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
