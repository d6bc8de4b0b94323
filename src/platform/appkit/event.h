#pragma once

#include <QString>
#include <cstdint>

#include "platform/appkit/geometry.h"

class QEvent;
class QWidget;

namespace ui {

class Window;
class TrackingArea;

enum class EventType {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
    rightMouseDragged = 7,
    mouseEntered = 8,
    mouseExited = 9,
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    scrollWheel = 22,
    otherMouseDown = 25,
    otherMouseUp = 26,
    otherMouseDragged = 27,
};

// Bits of an event mask: 1 << type.
using EventMask = std::uint64_t;
constexpr EventMask eventMaskFor(EventType type) { return EventMask{1} << static_cast<int>(type); }
constexpr EventMask anyEventMask = ~EventMask{0};

// Modifier flags with the values of the platform's event flags.
namespace ModifierFlag {
constexpr std::uint64_t capsLock = 1 << 16;
constexpr std::uint64_t shift = 1 << 17;
constexpr std::uint64_t control = 1 << 18;
constexpr std::uint64_t option = 1 << 19;
constexpr std::uint64_t command = 1 << 20;
constexpr std::uint64_t deviceIndependentMask = 0xffff0000ULL;
}  // namespace ModifierFlag

// One input event as views and monitors see it. Locations are in the window's
// coordinates: origin at the lower-left corner of its content, y up. Command
// is the Control key on Linux (and Control the Meta key), so that shortcuts
// keep the platform's usual keys.
class Event {
public:
    Event() = default;
    Event(EventType type, Point locationInWindow, Window* window = nullptr);

    // Builds the event for a Qt input event delivered to the widget; none for other events.
    static bool fromQt(const QEvent* event, QWidget* receiver, Event* out);
    // Where the pointer is now, in global coordinates (y up from the bottom of the primary screen).
    static Point mouseLocation();
    // The modifier keys held now.
    static std::uint64_t currentModifierFlags();
    // Modifier flags of a Qt modifier set.
    static std::uint64_t modifierFlagsFromQt(int qtModifiers);

    EventType type() const { return type_; }
    Point locationInWindow() const { return location_; }
    Window* window() const { return window_; }
    std::uint64_t modifierFlags() const { return modifiers_; }
    int clickCount() const { return clickCount_; }
    int buttonNumber() const { return buttonNumber_; }
    // Virtual key code with the values of the platform's key codes (Escape is 53).
    int keyCode() const { return keyCode_; }
    QString characters() const { return characters_; }
    QString charactersIgnoringModifiers() const { return charactersIgnoringModifiers_; }
    bool isARepeat() const { return repeat_; }
    // How far a wheel or touchpad asks to scroll, positive to move the
    // content down or right: in points when the deltas are precise (a
    // touchpad's pixels), else in lines (a wheel's notches times the lines
    // the desktop scrolls a notch), which the scrolling view turns into its
    // own line step.
    double scrollingDeltaX() const { return deltaX_; }
    double scrollingDeltaY() const { return deltaY_; }
    bool hasPreciseScrollingDeltas() const { return precise_; }
    double timestamp() const { return timestamp_; }
    TrackingArea* trackingArea() const { return trackingArea_; }

    void setType(EventType type) { type_ = type; }
    void setLocationInWindow(Point p) { location_ = p; }
    void setWindow(Window* window) { window_ = window; }
    void setModifierFlags(std::uint64_t flags) { modifiers_ = flags; }
    void setClickCount(int count) { clickCount_ = count; }
    void setButtonNumber(int number) { buttonNumber_ = number; }
    void setKeyCode(int code) { keyCode_ = code; }
    void setCharacters(const QString& text) { characters_ = text; }
    void setCharactersIgnoringModifiers(const QString& text) { charactersIgnoringModifiers_ = text; }
    void setScrollingDelta(double dx, double dy, bool precise = true) {
        deltaX_ = dx;
        deltaY_ = dy;
        precise_ = precise;
    }
    void setTrackingArea(TrackingArea* area) { trackingArea_ = area; }

    // A view's base handling of an event passes it on to the next responder
    // (the superview); a view that handles it does not call the base.
    void passToNextResponder() { passed_ = true; }
    bool wasPassedOn() const { return passed_; }
    void resetPassedOn() { passed_ = false; }

private:
    EventType type_ = EventType::mouseMoved;
    Point location_;
    Window* window_ = nullptr;
    std::uint64_t modifiers_ = 0;
    int clickCount_ = 0;
    int buttonNumber_ = 0;
    int keyCode_ = 0;
    QString characters_;
    QString charactersIgnoringModifiers_;
    bool repeat_ = false;
    double deltaX_ = 0;
    double deltaY_ = 0;
    bool precise_ = true;
    double timestamp_ = 0;
    TrackingArea* trackingArea_ = nullptr;
    bool passed_ = false;
};

// Virtual key code of a Qt key (the platform's ANSI layout codes); -1 when unknown.
int keyCodeFromQtKey(int qtKey);

}  // namespace ui
