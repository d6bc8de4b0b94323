#pragma once

#include <QPointer>
#include <QTransform>
#include <functional>
#include <memory>
#include <vector>

#include "platform/appkit/color.h"
#include "platform/appkit/view.h"

namespace ui {
class TrackingArea;
}

// Hover events of a view.
enum class MouseMoveEvent {
    exited = 0,   // the pointer left the view, or a click ended the hover
    entered = 1,  // the pointer is inside the view
};

// Options of mouse tracking, a set of bits.
struct MouseTrackOption {
    static constexpr int downAsExit = 1;  // a mouse-down in the view reports exited

    int rawValue = 0;

    constexpr MouseTrackOption() = default;
    constexpr MouseTrackOption(int raw) : rawValue(raw) {}
    constexpr bool contains(int bit) const { return (rawValue & bit) == bit; }
    bool operator==(const MouseTrackOption&) const = default;
};

// Something that reports hover events to one observer.
class MouseTrackable {
public:
    using Observer = std::function<void(MouseMoveEvent)>;
    virtual ~MouseTrackable() = default;
    // Stores the options and replaces any earlier observer.
    virtual void subscribeMouseMoveEvent(MouseTrackOption option, Observer observer) = 0;
};

// A transparent child view that covers its host and reports the pointer
// entering and leaving the host. Clicks pass through it to whatever lies
// beneath, the host's other subviews included. Every rebuild of its tracking
// area (when the host moves, resizes or enters a window) reports the current
// state: a pointer outside gets a fresh exited, one already inside an entered.
class MouseTracker : public ui::View, public MouseTrackable {
    Q_OBJECT
public:
    explicit MouseTracker(const ui::Rect& frame = {});
    ~MouseTracker() override;

    void subscribeMouseMoveEvent(MouseTrackOption option, Observer observer) override;

    MouseTrackOption option() const { return option_; }
    // The last event reported.
    MouseMoveEvent event() const { return event_; }
    const std::shared_ptr<ui::TrackingArea>& trackAreas() const { return trackArea_; }

    void updateTrackingAreas() override;
    void mouseEntered(ui::Event& event) override;
    void mouseExited(ui::Event& event) override;
    View* hitTest(ui::Point pointInSuperview) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void installTrackingArea();
    void report(MouseMoveEvent event);

    std::shared_ptr<ui::TrackingArea> trackArea_;
    QPointer<ui::View> areaHolder_;
    Observer observer_;
    MouseTrackOption option_;
    MouseMoveEvent event_ = MouseMoveEvent::exited;
    bool watchingPresses_ = false;
    bool downExitPending_ = false;
};

// The view's tracker, made and added as its last subview on first use.
MouseTrackable& mouseTracker(ui::View& host);
// Subscribes to the view's hover events.
void onHover(ui::View& host, MouseTrackOption option, MouseTrackable::Observer handler);

// A look a view takes while the pointer is over it.
struct HoverEffect {
    enum class Kind { cornerRadius, background, transform };
    Kind kind;
    double radius = 0;
    ui::Color color;
    QTransform transform;

    static HoverEffect cornerRadius(double radius) { return {Kind::cornerRadius, radius, {}, {}}; }
    static HoverEffect background(const ui::Color& color) { return {Kind::background, 0, color, {}}; }
    // Set on the view's own layer, when it has one; undone to the identity.
    static HoverEffect transformed(const QTransform& transform) { return {Kind::transform, 0, {}, transform}; }
};

// Applies the effects, in order, while the pointer is over the view and undoes
// them when it leaves. A background creates the view's hover layer (over its
// content, as big as the view was then); a corner radius rounds that layer
// once it exists; a transform applies to the view's own layer. A later call replaces the earlier effects.
void hoverEffects(ui::View& host, std::vector<HoverEffect> effects);
// The view's hover layer; none before the first background effect.
ui::View* hoverLayer(const ui::View& host);
