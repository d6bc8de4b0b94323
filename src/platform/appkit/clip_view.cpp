/*
 * Scrolls a document view by moving this view's bounds origin while the document's frame stays
 * put. Every scroll is first clamped to the document's extent, then announced through the
 * geometryChanged signal and, if enabled, a notification. An event filter on the document and the
 * resize hook clamp the position again when either size changes. The static helpers serve views
 * deeper down: they climb to the closest clip view and scroll that one.
 */
#include "platform/appkit/clip_view.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>

#include "platform/appkit/graphics_context.h"
#include "platform/appkit/notification_center.h"

namespace ui {

const char* ClipView::boundsDidChangeNotification = "NSViewBoundsDidChangeNotification";
const char* ClipView::frameDidChangeNotification = "NSViewFrameDidChangeNotification";

ClipView::ClipView(const Rect& frame) : View(frame) {}

void ClipView::setDocumentView(View* view) {
    if (document_ == view) return;
    if (document_) {
        document_->removeEventFilter(this);
        document_->removeFromSuperview();
    }
    document_ = view;
    if (view) {
        addSubview(view);
        view->installEventFilter(this);
    }
    // The clamped scroll matters when the new document's frame does not start at zero. Listeners
    // are told regardless, since scrollToPoint stays silent if the position is already right.
    setBoundsOrigin(Point());
    scrollToPoint(Point());
    boundsChanged();
}

bool ClipView::isFlipped() const { return document_ ? document_->isFlipped() : true; }

Rect ClipView::documentRect() const {
    if (!document_) return Rect(Point(), frame().size);
    const Rect f = document_->frame();
    // The document is never smaller than the clip view for scrolling purposes.
    return Rect(f.origin, Size(std::max(f.size.width, frame().size.width), std::max(f.size.height, frame().size.height)));
}

Rect ClipView::documentVisibleRect() const {
    const Rect b = bounds();
    if (!document_) return b;
    return b.intersection(document_->frame());
}

// Subtracting the frame origin turns clip coordinates into the document's own: a document at y 20
// in a clip view scrolled to y 120 is shown from its y 100.
Rect ClipView::visibleRectOf(const View* document) {
    if (auto* clip = qobject_cast<const ClipView*>(document->superview())) {
        const Rect b = clip->bounds();
        const Rect f = document->frame();
        return Rect(b.origin.x - f.origin.x, b.origin.y - f.origin.y, b.size.width, b.size.height)
            .intersection(document->bounds());
    }
    return document->bounds();
}

namespace {

// The search starts at the superview, so a clip view passed in finds the one around it, not
// itself.
ClipView* enclosingClip(View* view, Rect* rectInClip) {
    for (View* v = view ? view->superview() : nullptr; v; v = v->superview()) {
        if (auto* clip = qobject_cast<ClipView*>(v)) {
            if (rectInClip) *rectInClip = view->convertRectToView(*rectInClip, clip);
            return clip;
        }
    }
    return nullptr;
}

}  // namespace

void ClipView::scrollPoint(View* view, Point point) {
    Rect r(point, Size());
    if (ClipView* clip = enclosingClip(view, &r)) clip->scrollToPoint(r.origin);
}

bool ClipView::scrollRectToVisible(View* view, const Rect& rect) {
    Rect r = rect;
    ClipView* clip = enclosingClip(view, &r);
    if (!clip) return false;
    const Rect b = clip->bounds();
    r = r.standardized();
    Point p = b.origin;
    if (r.minX() < b.minX()) p.x = r.minX();
    else if (r.maxX() > b.maxX()) p.x = r.maxX() - b.size.width;
    // With 100 to 300 in sight, a rectangle from 280 to 320 gives 320 - 200 = 120, just enough to
    // show its end. True means a scroll was asked for, even if clamping then holds the position.
    if (r.minY() < b.minY()) p.y = r.minY();
    else if (r.maxY() > b.maxY()) p.y = r.maxY() - b.size.height;
    if (p == b.origin) return false;
    clip->scrollToPoint(p);
    return true;
}

Point ClipView::constrainScrollPoint(Point point) const {
    const Rect doc = documentRect();
    const Size size = frame().size;
    const double maxX = doc.origin.x + doc.size.width - size.width;
    const double maxY = doc.origin.y + doc.size.height - size.height;
    // A document 500 high in a clip view 200 high scrolls to 300 at most. The inner max keeps the
    // upper limit from falling below the lower one, which std::clamp requires.
    return {std::clamp(point.x, doc.origin.x, std::max(doc.origin.x, maxX)),
            std::clamp(point.y, doc.origin.y, std::max(doc.origin.y, maxY))};
}

void ClipView::scrollToPoint(Point point) {
    const Point target = constrainScrollPoint(point);
    if (target == bounds().origin) return;
    setBoundsOrigin(target);
    boundsChanged();
}

void ClipView::boundsChanged() {
    emit geometryChanged();
    if (postsBounds_) NotificationCenter::defaultCenter().post(QString::fromLatin1(boundsDidChangeNotification), this);
}

void ClipView::setDrawsBackground(bool draws) {
    drawsBackground_ = draws;
    setNeedsDisplay(true);
}

void ClipView::setBackgroundColor(std::optional<Color> color) {
    background_ = color;
    setNeedsDisplay(true);
}

void ClipView::draw(GraphicsContext& context, const Rect& dirtyRect) {
    if (drawsBackground_ && background_) context.fillRect(bounds(), *background_);
}

void ClipView::resizeSubviewsWithOldSize(Size oldSize) {
    View::resizeSubviewsWithOldSize(oldSize);
    // A larger clip view may leave the old position past the end.
    const Point kept = constrainScrollPoint(bounds().origin);
    if (kept != bounds().origin) setBoundsOrigin(kept);
    // Announced even if the origin held, because the visible size may have changed.
    boundsChanged();
}

void ClipView::documentFrameDidChange() {
    const Point kept = constrainScrollPoint(bounds().origin);
    if (kept != bounds().origin) {
        setBoundsOrigin(kept);
        boundsChanged();
    } else {
        // The bounds did not move, so only the signal goes out, not the bounds notification.
        emit geometryChanged();
    }
}

bool ClipView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == document_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        documentFrameDidChange();
    return View::eventFilter(watched, event);
}

}  // namespace ui
