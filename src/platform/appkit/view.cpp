/*
 * Puts a tree of views with their own coordinates, layout pass, pointer tracking and event passing
 * on top of QWidget. frame_ holds a view's place in its superview's coordinates; applyGeometry
 * turns it into a rounded widget rectangle, and resizeEvent turns sizes set by Qt back into it.
 * setNeedsLayout marks a view and posts one pass at the root, where runLayoutPass calls the shared
 * handler and then layout() on marked views. Mouse events go through deliverMouse, to the
 * recognisers first and then by dispatch to overridable methods, whose defaults pass the event on.
 */
#include "platform/appkit/view.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/appkit/bezier_path.h"
#include "platform/appkit/gesture_recognizer.h"
#include "platform/appkit/graphics_context.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/tracking_area.h"
#include "platform/appkit/view_animator.h"
#include "platform/appkit/view_controller.h"
#include "platform/appkit/window.h"

namespace ui {

namespace {

// Counts layout requests, so that a pass knows whether its own work asked for more.
std::uint64_t layoutRequests = 0;

// Registered at run time, so it clashes with no other registered event type; event() picks it out.
const QEvent::Type kLayoutPassEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// A function-local static exists from its first use, whatever the order in which other files'
// statics are set up. One handler serves the whole program.
std::function<void(View*)>& layoutPassHandler() {
    static std::function<void(View*)> handler;
    return handler;
}

std::function<void(View*)>& intrinsicHandler() {
    static std::function<void(View*)> handler;
    return handler;
}

std::function<void(View*)>& destructionHandler() {
    static std::function<void(View*)> handler;
    return handler;
}

// Moves one axis of a frame as the autoresizing mask asks: the change of the
// superview's length is shared by the flexible parts in proportion to their sizes.
void autoresizeAxis(double& origin, double& length, double oldTotal, double newTotal, bool flexMin,
                    bool flexLength, bool flexMax) {
    const double delta = newTotal - oldTotal;
    const int count = int(flexMin) + int(flexLength) + int(flexMax);
    if (delta == 0 || count == 0) return;
    // Only the minimum margin and the length are changed; the maximum margin takes what is left.
    // With total 200, origin 20, length 100 and both margins flexible, growing to 300 shares the
    // 100 as 20 to 80, so origin becomes 40.
    const double minMargin = origin;
    const double maxMargin = oldTotal - origin - length;
    const double total = (flexMin ? minMargin : 0) + (flexLength ? length : 0) + (flexMax ? maxMargin : 0);
    double dMin = 0;
    double dLength = 0;
    if (total > 0) {
        dMin = flexMin ? delta * minMargin / total : 0;
        dLength = flexLength ? delta * length / total : 0;
    } else {
        // Flexible parts with no size give no proportion, so they share equally: 30 over two parts
        // is 15 each.
        dMin = flexMin ? delta / count : 0;
        dLength = flexLength ? delta / count : 0;
    }
    origin += dMin;
    length = std::max(0.0, length + dLength);
}

}  // namespace

View::View(const Rect& frame) : QWidget(nullptr), frame_(frame) {
    setAttribute(Qt::WA_NoSystemBackground);
    applyGeometry();
}

View::~View() {
    // Children go before their QObject base tells anyone; keep recognisers quiet.
    recognizers_.clear();
    // The subclass part is already destroyed here, so the handler may use the pointer to find what
    // it keeps, but virtual calls reach only View's versions.
    if (destructionHandler()) destructionHandler()(this);
}

// ---------------------------------------------------------------- hierarchy

View* View::superview() const { return qobject_cast<View*>(parentWidget()); }

std::vector<View*> View::subviews() const {
    // Qt keeps children in stacking order, so the list runs from back to front, as hitTest needs.
    // Child widgets that are not Views, such as a text editor, are left out.
    std::vector<View*> views;
    for (QObject* child : children())
        if (auto* view = qobject_cast<View*>(child); view && view->parentWidget() == this) views.push_back(view);
    return views;
}

bool View::isDescendantOf(const View* view) const {
    // A view counts as its own descendant; insertSubview relies on the walk to refuse a cycle.
    for (const View* v = this; v; v = v->superview())
        if (v == view) return true;
    return false;
}

Window* View::window() const { return window_; }

View* View::rootView() {
    View* root = this;
    while (View* up = root->superview()) root = up;
    return root;
}

void View::addSubview(View* view) { insertSubview(view, nullptr); }

void View::addSubview(View* view, Ordered place, View* relativeTo) {
    if (!relativeTo || relativeTo->superview() != this) {
        if (place == Ordered::above) {
            insertSubview(view, nullptr);
        } else {
            const auto subs = subviews();
            insertSubview(view, subs.empty() ? nullptr : subs.front());
        }
        return;
    }
    if (place == Ordered::below) {
        insertSubview(view, relativeTo);
        return;
    }
    const auto subs = subviews();
    auto it = std::find(subs.begin(), subs.end(), relativeTo);
    // Null, when relativeTo is frontmost, makes insertSubview raise the view to the top.
    View* next = (it != subs.end() && it + 1 != subs.end()) ? *(it + 1) : nullptr;
    insertSubview(view, next);
}

void View::insertSubview(View* view, View* before) {
    if (!view || view == this || isDescendantOf(view)) return;
    View* oldSuper = view->superview();
    // Under the same superview the superview callbacks are skipped and the view is only restacked.
    if (oldSuper != this) {
        view->viewWillMoveToSuperview(this);
        if (oldSuper) oldSuper->willRemoveSubview(view);
    }
    const bool windowChanges = view->window_ != window_;
    if (windowChanges) {
        // Tell the subtree before it moves.
        std::function<void(View*)> will = [&](View* v) {
            v->viewWillMoveToWindow(window_);
            for (View* s : v->subviews()) will(s);
        };
        will(view);
    }
    // setParent hides the widget and moves it to the new parent's corner, so its geometry is
    // applied and it is shown again afterwards.
    if (oldSuper != this) view->setParent(this);
    view->applyGeometry();
    if (!view->hidden_) view->show();
    if (before && before != view && before->superview() == this)
        view->stackUnder(before);
    else
        view->raise();
    if (oldSuper != this) {
        didAddSubview(view);
        view->viewDidMoveToSuperview();
        if (oldSuper) oldSuper->setNeedsLayout(true);
    }
    // Comes after the reparenting, so viewDidMoveToWindow finds the view in its new place.
    if (windowChanges) view->windowChanged(window_);
    setNeedsLayout(true);
}

void View::removeFromSuperview() {
    View* oldSuper = superview();
    if (!parentWidget()) return;
    viewWillMoveToSuperview(nullptr);
    if (oldSuper) oldSuper->willRemoveSubview(this);
    if (window_) {
        std::function<void(View*)> will = [&](View* v) {
            v->viewWillMoveToWindow(nullptr);
            for (View* s : v->subviews()) will(s);
        };
        will(this);
    }
    // A widget without a parent would be a window of its own, so it is hidden first. hidden_ is
    // untouched, so inserting the view again shows it as before. Once detached, no parent owns it.
    hide();
    setParent(nullptr);
    viewDidMoveToSuperview();
    windowChanged(nullptr);
    if (oldSuper) oldSuper->setNeedsLayout(true);
}

void View::windowChanged(Window* newWindow) {
    Window* old = window_;
    if (old != newWindow) {
        // Set before the callbacks, so they see the new window; the recursion then tells parents
        // before their subviews.
        window_ = newWindow;
        viewDidMoveToWindow();
        if (controller_) controller_->viewWindowDidChange(old, newWindow);
        cursorRectsValid_ = false;
        updateTrackingAreas();
    }
    for (View* s : subviews()) s->windowChanged(newWindow);
}

void View::viewWillMoveToSuperview(View*) {}
void View::viewDidMoveToSuperview() {}
void View::viewWillMoveToWindow(Window*) {}
void View::viewDidMoveToWindow() {}
void View::didAddSubview(View*) {}
void View::willRemoveSubview(View*) {}

// ---------------------------------------------------------------- geometry

void View::applyGeometry() {
    QWidget* parent = parentWidget();
    const Rect r = frame_.standardized();
    if (!parent) {
        resize(std::max(0, int(std::lround(r.maxX()) - std::lround(r.minX()))),
               std::max(0, int(std::lround(r.maxY()) - std::lround(r.minY()))));
        return;
    }
    double top = r.minY();
    double left = r.minX();
    // Qt measures down from the top: in an unflipped superview 100 high, a frame at y 10 and 30
    // high gets top 100 - 40 = 60.
    if (auto* sv = qobject_cast<View*>(parent)) {
        left -= sv->boundsOrigin_.x;
        if (sv->isFlipped())
            top = r.minY() - sv->boundsOrigin_.y;
        else
            top = sv->frame_.standardized().height() - (r.maxY() - sv->boundsOrigin_.y);
    }
    // Edges are rounded, not the size, so neighbours meet without a gap: x 10.4 and width 20.3 run
    // from 10 to 31, and a view starting at 30.7 also starts at 31.
    const long x0 = std::lround(left);
    const long x1 = std::lround(left + r.width());
    const long y0 = std::lround(top);
    const long y1 = std::lround(top + r.height());
    const QRect target(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
    if (geometry() != target) setGeometry(target);
}

void View::applySubviewGeometry() {
    for (View* s : subviews()) s->applyGeometry();
}

void View::setFrame(const Rect& frame) {
    const Rect old = frame_;
    frame_ = frame;
    // frame_ is stored first, so the resizeEvent this may cause finds the size it expects and
    // returns.
    applyGeometry();
    if (old.size != frame_.size) {
        resizeSubviewsWithOldSize(old.size);
        // Needed even for subviews without a mask: in an unflipped view their distance from the
        // top changes with the height.
        applySubviewGeometry();
        setNeedsLayout(true);
        cursorRectsValid_ = false;
        applyMask();
        updateTrackingAreas();
        update();
    }
}

void View::setFrameOrigin(Point origin) { setFrame({origin, frame_.size}); }
void View::setFrameSize(Size size) { setFrame({frame_.origin, size}); }

void View::setBoundsOrigin(Point origin) {
    boundsOrigin_ = origin;
    // Scrolls by moving the subviews' widgets while their frames keep their numbers: with origin y
    // 30 in a flipped view, a subview at y 50 shows at 20.
    applySubviewGeometry();
    update();
}

void View::setFlipped(bool flipped) {
    if (flipped_ == flipped) return;
    flipped_ = flipped;
    applySubviewGeometry();
    update();
}

void View::resizeSubviewsWithOldSize(Size oldSize) {
    if (!autoresizesSubviews_) return;
    // frame_ must already hold the new size; the old one comes from the caller. A setFrame below
    // that changes a size carries the resizing on to deeper levels.
    const Size now = frame_.size;
    for (View* s : subviews()) {
        const unsigned m = s->autoresizingMask_;
        if (m == AutoresizingMask::none) continue;
        Rect f = s->frame_;
        autoresizeAxis(f.origin.x, f.size.width, oldSize.width, now.width, m & AutoresizingMask::minXMargin,
                       m & AutoresizingMask::width, m & AutoresizingMask::maxXMargin);
        autoresizeAxis(f.origin.y, f.size.height, oldSize.height, now.height, m & AutoresizingMask::minYMargin,
                       m & AutoresizingMask::height, m & AutoresizingMask::maxYMargin);
        s->setFrame(f);
    }
}

Rect View::visibleRect() const {
    Rect visible = bounds();
    const View* child = this;
    for (const View* up = superview(); up; child = up, up = up->superview()) {
        const Rect inUp = up->bounds();
        // Each ancestor's bounds are brought into this view's coordinates, and the first one that
        // shares nothing with the rest makes the result empty.
        visible = visible.intersection(convertRectFromView(inUp, up));
        if (visible.isEmpty()) return {};
    }
    (void)child;
    return visible;
}

QPointF View::toQt(Point p) const {
    const double x = p.x - boundsOrigin_.x;
    // In an unflipped view 100 high, y 30 is 70 from the top, and fromQt turns 70 back into 30.
    const double y = isFlipped() ? p.y - boundsOrigin_.y : frame_.standardized().height() - (p.y - boundsOrigin_.y);
    return {x, y};
}

Point View::fromQt(QPointF p) const {
    const double x = p.x() + boundsOrigin_.x;
    const double y = isFlipped() ? p.y() + boundsOrigin_.y : frame_.standardized().height() - p.y() + boundsOrigin_.y;
    return {x, y};
}

QRectF View::toQt(const Rect& r) const {
    const Rect s = r.standardized();
    const QPointF a = toQt(s.origin);
    const QPointF b = toQt(Point(s.maxX(), s.maxY()));
    return QRectF(a, b).normalized();
}

Point View::convertPointFromView(Point p, const View* from) const {
    // Through Qt's global coordinates, which both trees share; exact for the
    // integral geometry the widgets have, and for the fractional part of points.
    QPointF global;
    if (from) {
        global = from->mapToGlobal(from->toQt(p));
    } else {
        // Without a view the point is in window coordinates, counted from the bottom left: y 20 in
        // a window 300 high is 280 from the top.
        QWidget* top = const_cast<View*>(this)->QWidget::window();
        global = top->mapToGlobal(QPointF(p.x, top->height() - p.y));
    }
    return fromQt(mapFromGlobal(global));
}

Point View::convertPointToView(Point p, const View* to) const {
    const QPointF global = mapToGlobal(toQt(p));
    if (to) return to->fromQt(to->mapFromGlobal(global));
    QWidget* top = const_cast<View*>(this)->QWidget::window();
    const QPointF local = top->mapFromGlobal(global);
    return {local.x(), top->height() - local.y()};
}

Rect View::convertRectFromView(const Rect& r, const View* from) const {
    const Rect s = r.standardized();
    // The two corners may swap if the views differ in flipping, hence the minimum and the absolute
    // difference.
    const Point a = convertPointFromView(s.origin, from);
    const Point b = convertPointFromView(Point(s.maxX(), s.maxY()), from);
    return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

Rect View::convertRectToView(const Rect& r, const View* to) const {
    const Rect s = r.standardized();
    const Point a = convertPointToView(s.origin, to);
    const Point b = convertPointToView(Point(s.maxX(), s.maxY()), to);
    return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

void View::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Geometry set by Qt itself (a layout, the window) becomes the frame.
    // The geometry this view's own frame gives (see applyGeometry) is no
    // news, whatever the rounding and the superview's scroll position.
    const QRect g = geometry();
    const Rect r = frame_.standardized();
    auto* sv = qobject_cast<View*>(parentWidget());
    double left = r.minX();
    double top = r.minY();
    if (sv) {
        left -= sv->boundsOrigin_.x;
        top = sv->isFlipped() ? r.minY() - sv->boundsOrigin_.y
                              : sv->frame_.standardized().height() - (r.maxY() - sv->boundsOrigin_.y);
    }
    // Rounds exactly as applyGeometry does, so a resize that came from this view's own frame is
    // recognised and dropped below; the two must stay in step.
    const long x0 = std::lround(left);
    const long y0 = std::lround(top);
    const QSize expected(int(std::lround(left + r.width()) - x0), int(std::lround(top + r.height()) - y0));
    if (g.size() == expected) return;
    Rect f = r;
    const Size old = f.size;
    f.size = {double(g.width()), double(g.height())};
    // Unflipped, holding the top edge means holding maxY: y 10 and height 30 grown to 50 gives y
    // -10.
    if (sv && g.x() == x0 && g.y() == y0) {
        // Only the size changed: the top-left corner stays where the frame
        // put it (no rounding creeps into the origin).
        if (!sv->isFlipped()) f.origin.y = r.maxY() - f.size.height;
    } else if (sv) {
        // Back from Qt's coordinates to the superview's, scroll position included.
        f.origin.x = g.x() + sv->boundsOrigin_.x;
        f.origin.y = sv->isFlipped() ? g.y() + sv->boundsOrigin_.y
                                     : sv->frame_.standardized().height() - g.y() - g.height() + sv->boundsOrigin_.y;
    } else {
        f.origin.x = g.x();
    }
    // Stored directly, since setFrame would push geometry back to the widget Qt has just sized.
    frame_ = f;
    resizeSubviewsWithOldSize(old);
    applySubviewGeometry();
    setNeedsLayout(true);
    cursorRectsValid_ = false;
    applyMask();
    updateTrackingAreas();
}

// ---------------------------------------------------------------- look

void View::setHidden(bool hidden) {
    hidden_ = hidden;
    // Without a parent only hiding is passed on, as showing would open the view as a window;
    // insertSubview shows it later.
    if (parentWidget()) QWidget::setVisible(!hidden);
    else if (hidden) QWidget::hide();
}

bool View::isHiddenOrHasHiddenAncestor() const {
    for (const View* v = this; v; v = v->superview())
        if (v->hidden_) return true;
    return false;
}

void View::setAlphaValue(double alpha) {
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    if (alpha_ >= 1.0) {
        // At full opacity the effect is removed, which also deletes it. Otherwise one effect is
        // kept and fades the view together with its subviews.
        if (graphicsEffect()) setGraphicsEffect(nullptr);
    } else {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(effect);
        }
        effect->setOpacity(alpha_);
    }
    update();
}

void View::setWantsLayer(bool wants) {
    if (wants && !layer_) layer_ = std::make_unique<Layer>(this);
    // Like the platform, a view keeps its layer once made: switching off only stops new changes.
    update();
}

void View::layerDidChange() {
    applyMask();
    update();
}

void View::applyMask() {
    // paintEvent clips only this view's own drawing; child widgets paint themselves, so a widget
    // mask cuts them. It is in pixels, so each change of size must make it again.
    if (layer_ && layer_->masksToBounds() && layer_->cornerRadius() > 0 && !subviews().empty()) {
        const QPainterPath path = roundedRectPath(QRectF(0, 0, width(), height()), layer_->cornerRadius());
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    } else if (!mask().isEmpty()) {
        clearMask();
    }
}

ViewAnimator View::animator() { return ViewAnimator(this); }

// ---------------------------------------------------------------- drawing

void View::setNeedsDisplay(bool needs) {
    // False clears only the flag that displayIfNeeded reads; an update already queued in Qt still
    // paints.
    needsDisplay_ = needs;
    if (needs) update();
}

void View::setNeedsDisplayInRect(const Rect& rect) {
    needsDisplay_ = true;
    update(toQt(rect).toAlignedRect());
}

void View::displayIfNeeded() {
    if (needsDisplay_) repaint();
}

void View::draw(GraphicsContext&, const Rect&) {}

Image View::snapshot(double scale) {
    if (scale <= 0) scale = 1;
    // Rounded up and at least one pixel, so an empty view still gives an image: width 25 at scale
    // 1.5 is 38 pixels.
    QImage bitmap(QSize(std::max(1, int(std::ceil(width() * scale))), std::max(1, int(std::ceil(height() * scale)))),
                  QImage::Format_ARGB32_Premultiplied);
    bitmap.setDevicePixelRatio(scale);
    bitmap.fill(Qt::transparent);
    render(&bitmap, QPoint(), QRegion(), QWidget::DrawChildren);
    // The ratio served render() only; the scale now goes to the Image separately.
    bitmap.setDevicePixelRatio(1);
    Image image(bitmap, scale);
    return image;
}

void View::paintEvent(QPaintEvent* event) {
    // Cleared before draw() runs, so a request made while drawing is kept.
    needsDisplay_ = false;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box(0, 0, width(), height());
    // A radius above half a side is cut: 15 on a 60 by 20 view becomes 10.
    const double radius = layer_ ? std::min({layer_->cornerRadius(), box.width() / 2, box.height() / 2}) : 0;
    const QPainterPath shape = roundedRectPath(box, radius);
    if (layer_ && layer_->backgroundColor()) painter.fillPath(shape, layer_->backgroundColor()->toQt());
    {
        painter.save();
        // The clip lasts until restore(), so the border drawn afterwards is not cut by it.
        if (layer_ && layer_->masksToBounds()) painter.setClipPath(shape);
        GraphicsContext context(&painter, frame_.standardized().height(), isFlipped());
        if (boundsOrigin_ != Point()) context.translate(-boundsOrigin_.x, -boundsOrigin_.y);
        const QRectF dirty(event->rect());
        const Point a = fromQt(dirty.topLeft());
        const Point b = fromQt(dirty.bottomRight());
        draw(context, Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)));
        if (layer_) layer_->renderSublayers(painter, 1.0);
        painter.restore();
    }
    if (layer_ && layer_->borderWidth() > 0 && layer_->borderColor()) {
        const double w = layer_->borderWidth();
        // A pen straddles its path, so the path is moved in by half the width to keep the line
        // inside: width 4 moves it by 2 and turns radius 10 into 8.
        const QRectF inner = box.adjusted(w / 2, w / 2, -w / 2, -w / 2);
        QPen pen(layer_->borderColor()->toQt());
        pen.setWidthF(w);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(roundedRectPath(inner, std::max(0.0, radius - w / 2)));
    }
}

// ---------------------------------------------------------------- layout

Size View::intrinsicContentSize() const { return {noIntrinsicMetric, noIntrinsicMetric}; }

void View::invalidateIntrinsicContentSize() {
    if (intrinsicHandler()) intrinsicHandler()(this);
    if (View* up = superview()) up->setNeedsLayout(true);
    setNeedsLayout(true);
}

void View::setNeedsLayout(bool needs) {
    needsLayout_ = needs;
    // Counted for all views together; runLayoutPass compares the count to see whether a round
    // asked for more.
    if (needs) ++layoutRequests;
    if (needs) rootView()->postLayoutPass();
}

void View::postLayoutPass() {
    // One queued event serves any number of requests. During a pass nothing is posted, because the
    // running loop looks for new requests itself.
    if (layoutPassPosted_ || inLayoutPass_) return;
    layoutPassPosted_ = true;
    QCoreApplication::postEvent(this, new QEvent(kLayoutPassEvent));
}

// Runs the pass now rather than from the queue, and for the whole tree, not just this view's part.
void View::layoutSubtreeIfNeeded() { rootView()->runLayoutPass(); }

bool View::hasPendingLayoutPass() const {
    const View* root = this;
    while (const View* up = root->superview()) root = up;
    return root->layoutPassPosted_;
}

void View::layout() {}

void View::runLayoutPass() {
    // A layout() that asks for layout at once ends up here again and is turned away.
    if (inLayoutPass_) return;
    inLayoutPass_ = true;
    // An event still queued finds the flag false and does nothing.
    layoutPassPosted_ = false;
    // Frames set by the engine or by layout() can ask for another round (a
    // size that changed, an intrinsic size that depends on a width); a few
    // rounds settle any tree.
    for (int round = 0; round < 4; ++round) {
        // If round 1 resizes a subview, setFrame raises the count and round 2 lays that subview
        // out; a round that leaves the count alone ends the loop.
        const std::uint64_t before = layoutRequests;
        if (layoutPassHandler()) layoutPassHandler()(this);
        std::function<void(View*)> visit = [&](View* v) {
            if (v->needsLayout_) {
                // Cleared before layout(), so a request made inside it survives for the next
                // round. Superviews go before subviews, whose sizes they may set.
                v->needsLayout_ = false;
                v->layout();
                if (v->controller_) v->controller_->viewDidLayoutInternal();
            }
            for (View* s : v->subviews()) visit(s);
        };
        visit(this);
        if (layoutRequests == before) break;
    }
    inLayoutPass_ = false;
}

void View::setLayoutPassHandler(std::function<void(View*)> handler) { layoutPassHandler() = std::move(handler); }

void View::setIntrinsicContentSizeInvalidationHandler(std::function<void(View*)> handler) {
    intrinsicHandler() = std::move(handler);
}

void View::setViewDestructionHandler(std::function<void(View*)> handler) {
    destructionHandler() = std::move(handler);
}

float View::contentHuggingPriority(LayoutOrientation o) const { return hugging_[int(o)]; }
void View::setContentHuggingPriority(float p, LayoutOrientation o) { hugging_[int(o)] = p; }
float View::contentCompressionResistancePriority(LayoutOrientation o) const { return compression_[int(o)]; }
void View::setContentCompressionResistancePriority(float p, LayoutOrientation o) { compression_[int(o)] = p; }

void View::setAssociatedObject(const void* key, std::shared_ptr<void> value) {
    // Keys are compared by address, and a null value removes the entry.
    if (value)
        associated_[key] = std::move(value);
    else
        associated_.erase(key);
}

std::shared_ptr<void> View::associatedObject(const void* key) const {
    const auto it = associated_.find(key);
    return it == associated_.end() ? nullptr : it->second;
}

bool View::event(QEvent* event) {
    if (event->type() == kLayoutPassEvent) {
        if (layoutPassPosted_) {
            if (superview()) {
                // Moved under another tree since: that tree's root runs the pass.
                layoutPassPosted_ = false;
                rootView()->postLayoutPass();
            } else {
                runLayoutPass();
            }
        }
        return true;
    }
    return QWidget::event(event);
}

// ---------------------------------------------------------------- events

View* View::hitTest(Point pointInSuperview) {
    if (hidden_) return nullptr;
    const View* up = superview();
    // The point comes in the superview's coordinates, or in the view's own at the root.
    const Point local = up ? convertPointFromView(pointInSuperview, up) : pointInSuperview;
    if (!up && !bounds().contains(local)) return nullptr;
    if (up && !frame_.contains(pointInSuperview)) return nullptr;
    const auto subs = subviews();
    // Front to back, so the view drawn on top wins. Subviews are asked only about points inside
    // this view, so what sticks out of it cannot be hit.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        const Point inSelf = local;
        if (View* hit = (*it)->hitTest(inSelf)) return hit;
    }
    return this;
}

bool View::acceptsFirstMouse(const Event*) const { return false; }
void View::mouseDown(Event& e) { e.passToNextResponder(); }
void View::mouseUp(Event& e) { e.passToNextResponder(); }
void View::mouseDragged(Event& e) { e.passToNextResponder(); }
void View::mouseMoved(Event& e) { e.passToNextResponder(); }
void View::mouseEntered(Event& e) { e.passToNextResponder(); }
void View::mouseExited(Event& e) { e.passToNextResponder(); }
void View::rightMouseDown(Event& e) { e.passToNextResponder(); }
void View::rightMouseUp(Event& e) { e.passToNextResponder(); }
void View::scrollWheel(Event& e) { e.passToNextResponder(); }
void View::keyDown(Event& e) { e.passToNextResponder(); }
void View::keyUp(Event& e) { e.passToNextResponder(); }
bool View::cancelOperation() { return false; }

void View::dispatch(Event& e) {
    switch (e.type()) {
    case EventType::leftMouseDown: mouseDown(e); break;
    case EventType::leftMouseUp: mouseUp(e); break;
    case EventType::leftMouseDragged: mouseDragged(e); break;
    case EventType::rightMouseDown: rightMouseDown(e); break;
    case EventType::rightMouseUp: rightMouseUp(e); break;
    case EventType::mouseMoved: mouseMoved(e); break;
    case EventType::scrollWheel: scrollWheel(e); break;
    case EventType::keyDown: keyDown(e); break;
    case EventType::keyUp: keyUp(e); break;
    default: e.passToNextResponder(); break;
    }
}

bool View::deliverMouse(QMouseEvent* qt) {
    Event e;
    if (!Event::fromQt(qt, this, &e)) return false;
    // Qt sends a double click in place of the second press, so it starts a press too.
    const bool press = qt->type() == QEvent::MouseButtonPress || qt->type() == QEvent::MouseButtonDblClick;
    const bool release = qt->type() == QEvent::MouseButtonRelease;
    if (press) {
        // A view that declines the point in hitTest lets the press go to the view beneath.
        const Point local = fromQt(qt->position());
        const Point inSuper = superview() ? convertPointToView(local, superview()) : local;
        pressDeclined_ = !hitTest(inSuper);
        if (pressDeclined_) {
            qt->ignore();
            return true;
        }
        pressConsumedByRecognizer_ = false;
        QPointer<View> self(this);
        bool consumed = false;
        // Works on a copy, as a recogniser may change the list, and checks self because its
        // handler may destroy the view. A recogniser that takes the press does not stop the others
        // from seeing it.
        for (const QPointer<GestureRecognizer>& r : std::vector<QPointer<GestureRecognizer>>(recognizers_))
            if (self && r && r->handleEvent(e)) consumed = true;
        if (!self) {
            qt->accept();
            return true;
        }
        pressConsumedByRecognizer_ = consumed;
        if (pressConsumedByRecognizer_) {
            qt->accept();
            return true;
        }
    } else if (pressDeclined_ && (release || qt->buttons() != Qt::NoButton)) {
        // The rest of a press this view declined belongs to the views beneath.
        if (release) pressDeclined_ = false;
        qt->ignore();
        return true;
    } else if (release && pressConsumedByRecognizer_) {
        pressConsumedByRecognizer_ = false;
        // mouseDown was never sent for this press, so mouseUp is not sent either.
        for (const QPointer<GestureRecognizer>& r : std::vector<QPointer<GestureRecognizer>>(recognizers_))
            if (r) r->handleEvent(e);
        qt->accept();
        return true;
    } else if (release) {
        // Recognisers see this release first, and the view still gets mouseUp from the dispatch
        // below.
        for (const QPointer<GestureRecognizer>& r : std::vector<QPointer<GestureRecognizer>>(recognizers_))
            if (r) r->handleEvent(e);
    } else if (pressConsumedByRecognizer_) {
        qt->accept();  // a drag during a click the recogniser holds
        return true;
    }
    if (e.type() == EventType::mouseMoved) {
        updateTrackingState(e, false);
        updateCursor(fromQt(qt->position()));
    }
    dispatch(e);
    // An ignored event goes on to the parent widget, which is how passing to the next responder
    // climbs the tree.
    if (e.wasPassedOn())
        qt->ignore();
    else
        qt->accept();
    return true;
}

void View::mousePressEvent(QMouseEvent* event) {
    if (!deliverMouse(event)) QWidget::mousePressEvent(event);
}

void View::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!deliverMouse(event)) QWidget::mouseDoubleClickEvent(event);
}

void View::mouseReleaseEvent(QMouseEvent* event) {
    if (!deliverMouse(event)) QWidget::mouseReleaseEvent(event);
}

void View::mouseMoveEvent(QMouseEvent* event) {
    if (!deliverMouse(event)) QWidget::mouseMoveEvent(event);
}

bool View::deliverOther(QEvent* qt) {
    Event e;
    if (!Event::fromQt(qt, this, &e)) return false;
    dispatch(e);
    if (e.wasPassedOn())
        qt->ignore();
    else
        qt->accept();
    return true;
}

void View::wheelEvent(QWheelEvent* event) {
    if (!deliverOther(event)) QWidget::wheelEvent(event);
}

void View::keyPressEvent(QKeyEvent* event) {
    if (!deliverOther(event)) QWidget::keyPressEvent(event);
}

void View::keyReleaseEvent(QKeyEvent* event) {
    if (!deliverOther(event)) QWidget::keyReleaseEvent(event);
}

void View::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    Event e(EventType::mouseEntered, {}, window_);
    const Point local = fromQt(event->position());
    e.setLocationInWindow(convertPointToView(local, nullptr));
    updateTrackingState(e, false);
    cursorRectsValid_ = false;
    updateCursor(local);
}

void View::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    Event e(EventType::mouseExited, {}, window_);
    // Passing true counts the pointer as outside every area without looking at a position, which
    // this event was not given.
    updateTrackingState(e, true);
}

void View::updateTrackingState(const Event& source, bool leaving) {
    if (trackingAreas_.empty()) return;
    const Point local = convertPointFromView(source.locationInWindow(), nullptr);
    const auto areas = trackingAreas_;  // owners may change the list while told
    QPointer<View> self(this);
    for (const auto& area : areas) {
        View* owner = area->owner();
        if (!owner || !self) continue;
        // inVisibleRect ignores the stored rectangle and follows scrolling and resizing.
        const Rect r = (area->options() & TrackingArea::inVisibleRect) ? visibleRect() : area->rect();
        const bool inside = !leaving && r.contains(local);
        // A fresh copy for each area, so one owner's passing on or change of type does not reach
        // the next.
        Event e = source;
        e.setTrackingArea(area.get());
        e.resetPassedOn();
        if (inside != area->isInside()) {
            // Stored before the owner is told, and also without mouseEnteredAndExited, so one
            // crossing is reported once.
            area->setInside(inside);
            if (area->options() & TrackingArea::mouseEnteredAndExited) {
                e.setType(inside ? EventType::mouseEntered : EventType::mouseExited);
                if (inside)
                    owner->mouseEntered(e);
                else
                    owner->mouseExited(e);
            }
        } else if (inside && (area->options() & TrackingArea::mouseMoved) && owner != this) {
            // This view gets its own moves from dispatch in deliverMouse, so only other owners are
            // told here.
            e.setType(EventType::mouseMoved);
            owner->mouseMoved(e);
        }
    }
}

void View::addTrackingArea(std::shared_ptr<TrackingArea> area) {
    if (!area) return;
    trackingAreas_.push_back(std::move(area));
    // Without mouse tracking Qt reports moves only while a button is held.
    setMouseTracking(true);
}

void View::removeTrackingArea(const std::shared_ptr<TrackingArea>& area) {
    trackingAreas_.erase(std::remove(trackingAreas_.begin(), trackingAreas_.end(), area), trackingAreas_.end());
    // Cursor rectangles need the moves as well, so both lists must be empty.
    if (trackingAreas_.empty() && cursorRects_.empty()) setMouseTracking(false);
}

void View::updateTrackingAreas() {}

void View::addCursorRect(const Rect& rect, const Cursor& cursor) {
    cursorRects_.push_back({rect, cursor});
    setMouseTracking(true);
}

void View::discardCursorRects() {
    cursorRects_.clear();
    unsetCursor();
}

void View::resetCursorRects() {}

void View::updateCursor(Point p) {
    // The rectangles are rebuilt only when marked out of date, through the resetCursorRects
    // override, which adds them with addCursorRect.
    if (!cursorRectsValid_) {
        cursorRectsValid_ = true;
        discardCursorRects();
        resetCursorRects();
    }
    if (cursorRects_.empty()) return;
    // Added later means tested first, so where rectangles overlap the last one wins.
    for (auto it = cursorRects_.rbegin(); it != cursorRects_.rend(); ++it) {
        if (it->rect.contains(p)) {
            setCursor(it->cursor.shape());
            return;
        }
    }
    unsetCursor();
}

void View::addGestureRecognizer(GestureRecognizer* recognizer) {
    if (!recognizer) return;
    // The view now owns the recogniser and deletes it with itself.
    recognizer->setParent(this);
    recognizers_.emplace_back(recognizer);
}

void View::removeGestureRecognizer(GestureRecognizer* recognizer) {
    auto it = std::find(recognizers_.begin(), recognizers_.end(), recognizer);
    if (it == recognizers_.end()) return;
    recognizers_.erase(it);
    // Deleted later, since the removal may come from the recogniser's own handler.
    recognizer->deleteLater();
}

std::vector<GestureRecognizer*> View::gestureRecognizers() const {
    std::vector<GestureRecognizer*> list;
    for (const auto& r : recognizers_)
        if (r) list.push_back(r);
    return list;
}

}  // namespace ui
