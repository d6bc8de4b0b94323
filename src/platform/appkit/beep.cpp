#include "platform/appkit/beep.h"

#include <QApplication>

#include <atomic>

namespace ui {

namespace {
std::atomic<int> beeps{0};
}

void beep() {
    ++beeps;
    QApplication::beep();
}

int beepCount() { return beeps; }

}  // namespace ui
