#include "platform/appkit/scroll_view.h"

#include <QScrollBar>
#include <cmath>

#include "platform/appkit/event.h"

namespace ui {

namespace {

constexpr int scrollerThickness = 10;

// Overlay scrollers: a dark handle, edged in white so that it shows on dark
// pages too, over a track that lets the page show through, and no arrows.
// Qt's own look draws a light handle in a grey groove: over a white page the
// groove reads as the handle, the wrong way round.
const char* const overlayScrollerStyle =
    "QScrollBar { background: transparent; border: none; margin: 0; }"
    "QScrollBar::handle { background: rgba(0, 0, 0, 110); border: 1px solid rgba(255, 255, 255, 90);"
    " border-radius: 4px; margin: 1px; }"
    "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: rgba(0, 0, 0, 150); }"
    "QScrollBar::handle:vertical { min-height: 24px; }"
    "QScrollBar::handle:horizontal { min-width: 24px; }"
    "QScrollBar::add-line, QScrollBar::sub-line { border: none; background: none; width: 0; height: 0; }"
    "QScrollBar::add-page, QScrollBar::sub-page { background: none; }";

}  // namespace

ScrollView::ScrollView(const Rect& frame) : View(frame) {
    clip_ = new ClipView(Rect(Point(), frame.size));
    addSubview(clip_);
    connect(clip_, &ClipView::geometryChanged, this, [this] { reflectScrolledClipView(); });
    vertical_ = new QScrollBar(Qt::Vertical, this);
    horizontal_ = new QScrollBar(Qt::Horizontal, this);
    for (QScrollBar* bar : {vertical_.data(), horizontal_.data()}) {
        bar->hide();
        bar->setStyleSheet(QString::fromLatin1(overlayScrollerStyle));
        bar->setSingleStep(int(std::lround(lineScroll_)));
        connect(bar, &QScrollBar::valueChanged, this, [this](int) {
            if (reflecting_) return;
            const Rect doc = clip_->documentRect();
            Point p = clip_->bounds().origin;
            p.x = doc.origin.x + horizontal_->value();
            // The bar's value counts from the top of the document.
            const double fromTop = vertical_->value();
            p.y = clip_->isFlipped() ? doc.origin.y + fromTop
                                     : doc.origin.y + doc.size.height - clip_->frame().size.height - fromTop;
            clip_->scrollToPoint(p);
        });
    }
}

void ScrollView::setDocumentView(View* view) {
    clip_->setDocumentView(view);
    reflectScrolledClipView();
}

void ScrollView::setLineScroll(double points) {
    lineScroll_ = std::max(1.0, points);
    for (QScrollBar* bar : {vertical_.data(), horizontal_.data()})
        if (bar) bar->setSingleStep(int(std::lround(lineScroll_)));
}

void ScrollView::setHasVerticalScroller(bool has) {
    hasVertical_ = has;
    reflectScrolledClipView();
}

void ScrollView::setHasHorizontalScroller(bool has) {
    hasHorizontal_ = has;
    reflectScrolledClipView();
}

void ScrollView::setAutohidesScrollers(bool hides) {
    autohides_ = hides;
    reflectScrolledClipView();
}

void ScrollView::resizeSubviewsWithOldSize(Size oldSize) {
    View::resizeSubviewsWithOldSize(oldSize);
    tile();
}

void ScrollView::tile() {
    // Overlay scrollers: the clip view takes the whole scroll view.
    clip_->setFrame(Rect(Point(), frame().size));
    reflectScrolledClipView();
}

void ScrollView::reflectScrolledClipView(ClipView*) {
    if (!clip_ || !vertical_ || !horizontal_) return;
    reflecting_ = true;
    const Rect doc = clip_->documentRect();
    const Size visible = clip_->frame().size;
    const Point origin = clip_->bounds().origin;
    const double rangeY = std::max(0.0, doc.size.height - visible.height);
    const double rangeX = std::max(0.0, doc.size.width - visible.width);
    const double fromTop = clip_->isFlipped() ? origin.y - doc.origin.y : doc.origin.y + rangeY - origin.y;
    vertical_->setRange(0, int(std::ceil(rangeY)));
    vertical_->setPageStep(int(visible.height));
    vertical_->setValue(int(std::lround(fromTop)));
    horizontal_->setRange(0, int(std::ceil(rangeX)));
    horizontal_->setPageStep(int(visible.width));
    horizontal_->setValue(int(std::lround(origin.x - doc.origin.x)));
    const bool showVertical = hasVertical_ && (!autohides_ || rangeY > 0);
    const bool showHorizontal = hasHorizontal_ && (!autohides_ || rangeX > 0);
    const int w = width(), h = height();
    vertical_->setGeometry(w - scrollerThickness, 0, scrollerThickness, h - (showHorizontal ? scrollerThickness : 0));
    horizontal_->setGeometry(0, h - scrollerThickness, w - (showVertical ? scrollerThickness : 0), scrollerThickness);
    vertical_->setVisible(showVertical);
    horizontal_->setVisible(showHorizontal);
    vertical_->raise();
    horizontal_->raise();
    reflecting_ = false;
}

void ScrollView::scrollWheel(Event& event) {
    // Every wheel over any scroll view turns into distance here.
    const double step = event.hasPreciseScrollingDeltas() ? 1 : lineScroll_;
    const double dx = event.scrollingDeltaX() * step;
    const double dy = event.scrollingDeltaY() * step;
    if (dx == 0 && dy == 0) return;
    // Deltas are in the platform's sense: positive moves the content down or right.
    Point p = clip_->bounds().origin;
    p.x -= dx;
    p.y += clip_->isFlipped() ? -dy : dy;
    const Point before = clip_->bounds().origin;
    clip_->scrollToPoint(p);
    if (clip_->bounds().origin == before) event.passToNextResponder();
}

}  // namespace ui
