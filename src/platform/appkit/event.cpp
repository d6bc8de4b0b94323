/*
 * Translates Qt mouse, wheel and key events into the toolkit's own Event values, with y measured
 * upwards and modifiers and keys renumbered. The conversion picks a type from the Qt event, fills
 * the fields that type uses, and leaves the rest at their defaults. Modifier and key code mapping
 * are separate functions, so live keyboard queries yield the same flags as delivered events.
 */
#include "platform/appkit/event.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <unordered_map>

#include "platform/appkit/screen.h"
#include "platform/appkit/window.h"

namespace ui {

Event::Event(EventType type, Point locationInWindow, Window* window)
    : type_(type), location_(locationInWindow), window_(window) {}

// Each Qt bit is tested on its own, so combinations add up: Control with Shift gives command |
// shift. Qt modifiers without a line here, such as the keypad one, are dropped.
std::uint64_t Event::modifierFlagsFromQt(int qtModifiers) {
    std::uint64_t flags = 0;
    if (qtModifiers & Qt::ShiftModifier) flags |= ModifierFlag::shift;
    if (qtModifiers & Qt::ControlModifier) flags |= ModifierFlag::command;
    if (qtModifiers & Qt::MetaModifier) flags |= ModifierFlag::control;
    if (qtModifiers & Qt::AltModifier) flags |= ModifierFlag::option;
    return flags;
}

Point Event::mouseLocation() {
    const QPoint p = QCursor::pos();
    // Qt counts y down from the top, so it is subtracted from the primary screen's height: with a
    // height of 1080, a pointer at y 100 becomes 980.
    return {double(p.x()), Screen::primaryHeight() - p.y()};
}

std::uint64_t Event::currentModifierFlags() { return modifierFlagsFromQt(QGuiApplication::queryKeyboardModifiers()); }

int keyCodeFromQtKey(int qtKey) {
    // Built once, on the first call, and only read afterwards.
    static const std::unordered_map<int, int> codes = {
        {Qt::Key_A, 0},       {Qt::Key_S, 1},       {Qt::Key_D, 2},         {Qt::Key_F, 3},
        {Qt::Key_H, 4},       {Qt::Key_G, 5},       {Qt::Key_Z, 6},         {Qt::Key_X, 7},
        {Qt::Key_C, 8},       {Qt::Key_V, 9},       {Qt::Key_B, 11},        {Qt::Key_Q, 12},
        {Qt::Key_W, 13},      {Qt::Key_E, 14},      {Qt::Key_R, 15},        {Qt::Key_Y, 16},
        {Qt::Key_T, 17},      {Qt::Key_1, 18},      {Qt::Key_2, 19},        {Qt::Key_3, 20},
        {Qt::Key_4, 21},      {Qt::Key_6, 22},      {Qt::Key_5, 23},        {Qt::Key_Equal, 24},
        {Qt::Key_9, 25},      {Qt::Key_7, 26},      {Qt::Key_Minus, 27},    {Qt::Key_8, 28},
        {Qt::Key_0, 29},      {Qt::Key_BracketRight, 30}, {Qt::Key_O, 31},  {Qt::Key_U, 32},
        {Qt::Key_BracketLeft, 33}, {Qt::Key_I, 34}, {Qt::Key_P, 35},        {Qt::Key_Return, 36},
        {Qt::Key_L, 37},      {Qt::Key_J, 38},      {Qt::Key_Apostrophe, 39}, {Qt::Key_K, 40},
        {Qt::Key_Semicolon, 41}, {Qt::Key_Backslash, 42}, {Qt::Key_Comma, 43}, {Qt::Key_Slash, 44},
        {Qt::Key_N, 45},      {Qt::Key_M, 46},      {Qt::Key_Period, 47},   {Qt::Key_Tab, 48},
        {Qt::Key_Space, 49},  {Qt::Key_QuoteLeft, 50}, {Qt::Key_Backspace, 51}, {Qt::Key_Enter, 76},
        {Qt::Key_Escape, 53}, {Qt::Key_Delete, 117}, {Qt::Key_Home, 115},   {Qt::Key_End, 119},
        {Qt::Key_PageUp, 116}, {Qt::Key_PageDown, 121}, {Qt::Key_Left, 123}, {Qt::Key_Right, 124},
        {Qt::Key_Down, 125},  {Qt::Key_Up, 126},    {Qt::Key_F1, 122},      {Qt::Key_F2, 120},
        {Qt::Key_F3, 99},     {Qt::Key_F4, 118},    {Qt::Key_F5, 96},       {Qt::Key_F6, 97},
        {Qt::Key_F7, 98},     {Qt::Key_F8, 100},    {Qt::Key_F9, 101},      {Qt::Key_F10, 109},
        {Qt::Key_F11, 103},   {Qt::Key_F12, 111},
    };
    const auto it = codes.find(qtKey);
    // Zero is a real code (the A key), so a missing key has to be reported as -1.
    return it == codes.end() ? -1 : it->second;
}

namespace {

// Maps a point local to the receiver into its top-level widget, then flips y: in a window 600
// high, a point 150 below the top ends up at 450. The receiver must not be null; callers check
// that first.
Point windowLocation(QWidget* receiver, QPointF local) {
    QWidget* top = receiver->window();
    const QPointF inTop = receiver->mapTo(top, local);
    return {inTop.x(), top->height() - inTop.y()};
}

int buttonNumberOf(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton: return 0;
    case Qt::RightButton: return 1;
    default: return 2;
    }
}

}  // namespace

// Returns false for event types it does not translate, and then leaves *out untouched, because the
// result is built in a local and copied only at the end. A null receiver is accepted: the event
// then has no window and its location stays at the default.
bool Event::fromQt(const QEvent* event, QWidget* receiver, Event* out) {
    Event e;
    // Seconds since the epoch taken at conversion time, not the Qt event's own timestamp.
    e.timestamp_ = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    e.window_ = receiver ? Window::forWidget(receiver) : nullptr;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
        const auto* m = static_cast<const QMouseEvent*>(event);
        // Within this case only a press or a double-click is left, so the second press of a
        // double-click counts as a button going down.
        const bool down = event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseMove;
        const Qt::MouseButton button = m->button();
        // A move has no button that caused it, so its type comes from the set of buttons held. The
        // order decides when several are down: left wins over right, and right over the others.
        if (event->type() == QEvent::MouseMove) {
            if (m->buttons() & Qt::LeftButton)
                e.type_ = EventType::leftMouseDragged;
            else if (m->buttons() & Qt::RightButton)
                e.type_ = EventType::rightMouseDragged;
            else if (m->buttons() != Qt::NoButton)
                e.type_ = EventType::otherMouseDragged;
            else
                e.type_ = EventType::mouseMoved;
        } else if (button == Qt::LeftButton) {
            e.type_ = down ? EventType::leftMouseDown : EventType::leftMouseUp;
        } else if (button == Qt::RightButton) {
            e.type_ = down ? EventType::rightMouseDown : EventType::rightMouseUp;
        } else {
            e.type_ = down ? EventType::otherMouseDown : EventType::otherMouseUp;
        }
        e.buttonNumber_ = buttonNumberOf(button);
        // The press Qt reports as a double-click counts 2, moves count 0, and other presses and
        // releases count 1.
        e.clickCount_ = event->type() == QEvent::MouseButtonDblClick ? 2
                        : event->type() == QEvent::MouseMove       ? 0
                                                                   : 1;
        e.modifiers_ = modifierFlagsFromQt(m->modifiers());
        if (receiver) e.location_ = windowLocation(receiver, m->position());
        break;
    }
    case QEvent::Wheel: {
        const auto* w = static_cast<const QWheelEvent*>(event);
        e.type_ = EventType::scrollWheel;
        const QPoint pixels = w->pixelDelta();
        const QPoint angle = w->angleDelta();
        // Pixel deltas are preferred when the device supplies them; a null delta means there are
        // none, and the angle is converted to lines instead.
        if (!pixels.isNull()) {
            e.setScrollingDelta(pixels.x(), pixels.y(), true);
        } else {
            // A notch is 120 eighths of a degree; it scrolls as many lines as
            // the desktop says (finer wheels send parts of a notch).
            const double lines = QApplication::wheelScrollLines() / 120.0;
            // With 3 lines a notch, an angle of 120 gives 3 lines and a finer step of 40 gives 1.
            e.setScrollingDelta(angle.x() * lines, angle.y() * lines, false);
        }
        e.modifiers_ = modifierFlagsFromQt(w->modifiers());
        if (receiver) e.location_ = windowLocation(receiver, w->position());
        break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* k = static_cast<const QKeyEvent*>(event);
        // Pressing or releasing a modifier key by itself becomes flagsChanged in both directions,
        // so it never shows up as keyDown or keyUp.
        const bool modifierOnly = k->key() == Qt::Key_Shift || k->key() == Qt::Key_Control ||
                                  k->key() == Qt::Key_Meta || k->key() == Qt::Key_Alt;
        e.type_ = modifierOnly ? EventType::flagsChanged
                               : (event->type() == QEvent::KeyPress ? EventType::keyDown : EventType::keyUp);
        e.keyCode_ = keyCodeFromQtKey(k->key());
        e.characters_ = k->text();
        QString plain = k->text();
        // With Control held, text() can be a control character instead of the letter, so letters
        // are rebuilt from the key: Key_C is 2 past Key_A and gives "c". The result is lower case
        // even with Shift down. Other keys keep their text.
        if (k->key() >= Qt::Key_A && k->key() <= Qt::Key_Z)
            plain = QString(QChar(static_cast<char16_t>('a' + (k->key() - Qt::Key_A))));
        e.charactersIgnoringModifiers_ = plain;
        e.repeat_ = k->isAutoRepeat();
        e.modifiers_ = modifierFlagsFromQt(k->modifiers());
        break;
    }
    default:
        return false;
    }
    *out = e;
    return true;
}

}  // namespace ui
