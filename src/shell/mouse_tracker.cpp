/*
 * Reports when the pointer enters or leaves a host view and applies hover effects to it.
 * mouseTracker() gives a host one click-transparent tracker and remembers it on the host; the
 * tracker puts a tracking area on its superview and passes each event to a single observer.
 * onHover() and hoverEffects() subscribe to that same tracker, so the later call replaces the
 * earlier one's observer and option. Presses can also count as leaving, through an
 * application-wide event filter.
 */
#include "shell/mouse_tracker.h"

#include <QApplication>
#include <QMouseEvent>

#include "platform/appkit/layer.h"
#include "platform/appkit/tracking_area.h"
#include "platform/appkit/window.h"

namespace {

// Only the addresses of these two serve as keys; their equal values do not matter.
const char kTrackerKey = 0;
const char kHoverLayerKey = 0;

constexpr std::uint32_t kTrackingOptions = ui::TrackingArea::mouseEnteredAndExited |
                                           ui::TrackingArea::activeInActiveApp | ui::TrackingArea::inVisibleRect;

// Gives null when nothing is stored, when the view has been destroyed or when it is not a T. The
// pointer cast is unchecked, so whatever is stored under these keys must come from
// associateView().
template <typename T>
T* associatedView(const ui::View& host, const char* key) {
    auto stored = std::static_pointer_cast<QPointer<ui::View>>(host.associatedObject(key));
    return stored ? qobject_cast<T*>(stored->data()) : nullptr;
}

// The host holds a shared QPointer and not the view itself, so the association neither keeps the
// view alive nor dangles.
void associateView(ui::View& host, const char* key, ui::View* view) {
    host.setAssociatedObject(key, std::make_shared<QPointer<ui::View>>(view));
}

// A layer-like view over the host's content that takes no clicks.
class HoverLayerView : public ui::View {
public:
    explicit HoverLayerView(const ui::Rect& frame) : ui::View(frame) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setWantsLayer(true);
    }
    View* hitTest(ui::Point) override { return nullptr; }
};

}  // namespace

MouseTracker::MouseTracker(const ui::Rect& frame) : ui::View(frame) {
    // Clicks go through to the views beneath; the tracking area lives on the
    // host, whose pointer events drive it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The area stays on the host, which may be half destroyed by now; the area
// holds its owner weakly and reports nothing once the tracker is gone.
MouseTracker::~MouseTracker() = default;

void MouseTracker::subscribeMouseMoveEvent(MouseTrackOption option, Observer observer) {
    option_ = option;
    observer_ = std::move(observer);
    const bool watch = option.contains(MouseTrackOption::downAsExit);
    // The filter changes only when the wish changes, so subscribing again does not reinstall it.
    if (watch != watchingPresses_) {
        watchingPresses_ = watch;
        if (watch)
            qApp->installEventFilter(this);
        else
            qApp->removeEventFilter(this);
    }
}

ui::View* MouseTracker::hitTest(ui::Point) { return nullptr; }

void MouseTracker::updateTrackingAreas() {
    // The old area is removed from the view it was added to, which may no longer be the superview.
    if (areaHolder_ && trackArea_)
        areaHolder_->removeTrackingArea(trackArea_);
    installTrackingArea();
    ui::View::updateTrackingAreas();
}

// Starts from where the pointer is now, since a pointer already inside would cause no entering
// event. Each refresh in a window therefore reports a state, even an unchanged one, and observers
// must cope with repeats.
void MouseTracker::installTrackingArea() {
    ui::View* holder = superview() ? superview() : this;
    trackArea_ = std::make_shared<ui::TrackingArea>(bounds(), kTrackingOptions, this);
    areaHolder_ = holder;
    holder->addTrackingArea(trackArea_);
    // Without a window there is no pointer position to compare, so nothing is reported.
    ui::Window* w = window();
    if (!w)
        return;
    const ui::Point local = convertPointFromView(w->mouseLocationOutsideOfEventStream(), nullptr);
    const bool inside = bounds().contains(local);
    // Seeds the area's state to match the report that follows.
    trackArea_->setInside(inside);
    ui::Event fresh;
    if (inside)
        mouseEntered(fresh);
    else
        mouseExited(fresh);
}

void MouseTracker::mouseEntered(ui::Event&) { report(MouseMoveEvent::entered); }

void MouseTracker::mouseExited(ui::Event&) { report(MouseMoveEvent::exited); }

void MouseTracker::report(MouseMoveEvent event) {
    event_ = event;
    if (observer_) {
        const Observer observer = observer_;  // the observer may replace itself
        observer(event);
    }
}

// Sees the events of the whole application and returns false on every path, so no press is
// withheld from its target. While a report is pending further presses are ignored, so one press
// offered to several widgets in turn yields one exit.
bool MouseTracker::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress || downExitPending_)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    ui::View* host = superview();
    // Only presses on the host or on a widget inside it count.
    if (!widget || !host || !(widget == host || host->isAncestorOf(widget)))
        return false;
    // Reported once the click has been handled by the view it went to.
    downExitPending_ = true;
    // Passing this as the context drops the queued call if the tracker is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            downExitPending_ = false;
            // Checked again because a new subscription may have dropped the option since the
            // press.
            if (option_.contains(MouseTrackOption::downAsExit))
                report(MouseMoveEvent::exited);
        },
        Qt::QueuedConnection);
    return false;
}

// Looks for a live tracker first, so repeated calls share one, and a destroyed one is replaced.
// The frame copies the host's bounds, and the resizing mask lets it follow the host's size.
MouseTrackable& mouseTracker(ui::View& host) {
    if (auto* existing = associatedView<MouseTracker>(host, &kTrackerKey))
        return *existing;
    auto* tracker = new MouseTracker(ui::Rect());
    host.addSubview(tracker);
    tracker->setFrame(host.bounds());
    tracker->setAutoresizingMask(ui::AutoresizingMask::width | ui::AutoresizingMask::height);
    associateView(host, &kTrackerKey, tracker);
    return *tracker;
}

void onHover(ui::View& host, MouseTrackOption option, MouseTrackable::Observer handler) {
    mouseTracker(host).subscribeMouseMoveEvent(option, std::move(handler));
}

// Null until a background effect has created the layer.
ui::View* hoverLayer(const ui::View& host) { return associatedView<ui::View>(host, &kHoverLayerKey); }

namespace {

ui::View* makeHoverLayer(ui::View& host, const ui::Color& color) {
    auto* layer = new HoverLayerView(host.bounds());
    layer->layer()->setBackgroundColor(color);
    host.addSubview(layer);
    associateView(host, &kHoverLayerKey, layer);
    return layer;
}

void applyEffects(ui::View& host, const std::vector<HoverEffect>& effects, bool entered) {
    host.setWantsLayer(true);
    for (const HoverEffect& effect : effects) {
        // Looked up anew for each effect, because a background effect earlier in the list may just
        // have created it. A corner radius is skipped while there is no layer.
        ui::View* layer = hoverLayer(host);
        switch (effect.kind) {
        case HoverEffect::Kind::cornerRadius:
            if (layer)
                layer->layer()->setCornerRadius(entered ? effect.radius : 0);
            break;
        case HoverEffect::Kind::background: {
            // Leaving sets fixed rest values (clear colour, radius 0, identity transform) and does
            // not restore what the host had before.
            const ui::Color color = entered ? effect.color : ui::Color::clear();
            if (layer)
                layer->layer()->setBackgroundColor(color);
            else
                makeHoverLayer(host, color);
            break;
        }
        case HoverEffect::Kind::transform:
            if (host.layer())
                host.layer()->setTransform(entered ? effect.transform : QTransform());
            break;
        }
    }
}

}  // namespace

void hoverEffects(ui::View& host, std::vector<HoverEffect> effects) {
    // The tracker keeps this handler, so it holds the host weakly and does nothing once the host
    // is gone. The empty option also ends any press watching that an earlier onHover() asked for.
    QPointer<ui::View> weakHost(&host);
    mouseTracker(host).subscribeMouseMoveEvent({}, [weakHost, effects = std::move(effects)](MouseMoveEvent event) {
        if (weakHost)
            applyEffects(*weakHost, effects, event == MouseMoveEvent::entered);
    });
}
