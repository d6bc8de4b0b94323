#include "platform/appkit/panel.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace ui {

namespace {

// Receivers that hold the keyboard, the latest last.
std::vector<QPointer<QWidget>>& keyboardHolders() {
    static std::vector<QPointer<QWidget>> holders;
    return holders;
}

constexpr int kGrabAttempts = 100;
constexpr int kGrabRetryMs = 30;

// Takes the keyboard for the latest holder. The display refuses while
// another program holds it (the key of a hot key still down), so it is tried
// again for a while.
void grabForLatest(int attemptsLeft) {
    auto& holders = keyboardHolders();
    holders.erase(std::remove(holders.begin(), holders.end(), nullptr), holders.end());
    if (holders.empty()) return;
    QPointer<QWidget> receiver = holders.back();
    receiver->grabKeyboard();  // the application hands every key to it
    QWindow* handle = receiver->window()->windowHandle();
    if (!handle || handle->setKeyboardGrabEnabled(true)) return;
    // Platforms without grabs (offscreen) keep only the routing above.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || attemptsLeft <= 0) return;
    QTimer::singleShot(kGrabRetryMs, receiver, [receiver, attemptsLeft] {
        if (!keyboardHolders().empty() && keyboardHolders().back() == receiver) grabForLatest(attemptsLeft - 1);
    });
}

}  // namespace

Panel::Panel(const Rect& contentRect, unsigned styleMask) : Window(contentRect, styleMask) {
    setReleasedWhenClosed(false);
    applyWindowFlags();
}

Panel::~Panel() { releaseKeyboard(); }

void Panel::setFloatingPanel(bool floating) {
    floating_ = floating;
    setLevel(floating ? WindowLevel::floating : WindowLevel::normal);
}

void Panel::setCoversScreen(bool covers) {
    coversScreen_ = covers;
    widget()->setAttribute(Qt::WA_ShowWithoutActivating, covers);
    applyWindowFlags();
}

void Panel::holdKeyboard(QWidget* receiver) {
    if (!receiver || receiver->window() != widget()) return;
    if (keyboardReceiver_) releaseKeyboard();
    keyboardReceiver_ = receiver;
    keyboardHolders().push_back(receiver);
    grabForLatest(kGrabAttempts);
}

void Panel::releaseKeyboard() {
    if (!keyboardReceiver_) return;
    QPointer<QWidget> receiver = keyboardReceiver_;
    keyboardReceiver_ = nullptr;
    auto& holders = keyboardHolders();
    const bool wasLatest = !holders.empty() && holders.back() == receiver;
    holders.erase(std::remove(holders.begin(), holders.end(), receiver), holders.end());
    if (!wasLatest) return;
    receiver->releaseKeyboard();
    grabForLatest(kGrabAttempts);
}

bool Panel::holdsKeyboard() const { return keyboardReceiver_ != nullptr; }

unsigned Panel::extraWindowFlags() const {
    if (coversScreen_)
        return unsigned(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint |
                        Qt::WindowDoesNotAcceptFocus);
    // Utility panels are tool windows: no task-bar entry of their own.
    return (styleMask() & (StyleMask::utilityWindow | StyleMask::nonactivatingPanel)) ? unsigned(Qt::Tool) : 0;
}

}  // namespace ui
