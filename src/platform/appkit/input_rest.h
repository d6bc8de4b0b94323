#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace ui {

// Tells when the user has left the keyboard and mouse alone for a while:
// `rested` once `after` has gone by without any input the windows take (a key
// press, a click, a wheel's turn, the pointer moved, a touch or a pen, a focus
// change or window activation; counted from the start, then from each input),
// and `woke` at the first such input after a rest. One call of each per
// rest: a program left alone is not woken again. Main thread only; it watches
// the application's input while it lives.
class InputRest : public QObject {
public:
    InputRest(std::chrono::milliseconds after, std::function<void()> rested, std::function<void()> woke,
              QObject* parent = nullptr);
    ~InputRest() override;

    // A new countdown of `after`, unless at rest.
    void setAfter(std::chrono::milliseconds after);
    bool resting() const { return resting_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static bool isInput(const QEvent* event);
    void rest();

    QTimer timer_;
    bool resting_ = false;
    std::function<void()> rested_;
    std::function<void()> woke_;
};

}  // namespace ui
