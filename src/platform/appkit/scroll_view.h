#pragma once

#include <QPointer>
#include <QScrollBar>
#include <optional>

#include "platform/appkit/clip_view.h"

namespace ui {

enum class ScrollElasticity { automatic = 0, none = 1, allowed = 2 };

// A view that shows a document view through a clip view, with real Qt scroll
// bars laid over the content (overlay style) that appear when the document
// is larger than the clip view. The wheel scrolls it: a touchpad by the
// points it moves, a mouse wheel by lines (as many a notch as the desktop
// says) of the scroll view's line step, which its scroll bars step by too.
class ScrollView : public View {
    Q_OBJECT
public:
    explicit ScrollView(const Rect& frame = {});

    ClipView* contentView() const { return clip_; }
    View* documentView() const { return clip_->documentView(); }
    void setDocumentView(View* view);
    Size contentSize() const { return clip_->frame().size; }
    Rect documentVisibleRect() const { return clip_->documentVisibleRect(); }

    bool hasVerticalScroller() const { return hasVertical_; }
    void setHasVerticalScroller(bool has);
    bool hasHorizontalScroller() const { return hasHorizontal_; }
    void setHasHorizontalScroller(bool has);
    bool autohidesScrollers() const { return autohides_; }
    void setAutohidesScrollers(bool hides);
    ScrollElasticity verticalScrollElasticity() const { return verticalElasticity_; }
    void setVerticalScrollElasticity(ScrollElasticity e) { verticalElasticity_ = e; }
    ScrollElasticity horizontalScrollElasticity() const { return horizontalElasticity_; }
    void setHorizontalScrollElasticity(ScrollElasticity e) { horizontalElasticity_ = e; }
    bool drawsBackground() const { return clip_->drawsBackground(); }
    void setDrawsBackground(bool draws) { clip_->setDrawsBackground(draws); }
    std::optional<Color> backgroundColor() const { return clip_->backgroundColor(); }
    void setBackgroundColor(std::optional<Color> color) { clip_->setBackgroundColor(color); }
    // The points a line scrolls (a wheel notch scrolls several lines).
    double lineScroll() const { return lineScroll_; }
    void setLineScroll(double points);

    // Brings the scroll bars in line with the clip view's position.
    void reflectScrolledClipView(ClipView* clip = nullptr);

    QScrollBar* verticalScroller() const { return vertical_; }
    QScrollBar* horizontalScroller() const { return horizontal_; }

    void scrollWheel(Event& event) override;
    void resizeSubviewsWithOldSize(Size oldSize) override;

private:
    void tile();

    QPointer<ClipView> clip_;
    QPointer<QScrollBar> vertical_;
    QPointer<QScrollBar> horizontal_;
    bool hasVertical_ = false;
    bool hasHorizontal_ = false;
    bool autohides_ = true;
    bool reflecting_ = false;
    ScrollElasticity verticalElasticity_ = ScrollElasticity::automatic;
    ScrollElasticity horizontalElasticity_ = ScrollElasticity::automatic;
    // Qt's own scroll areas step 20 pixels a line.
    double lineScroll_ = 20;
};

}  // namespace ui
