#pragma once

#include <QPointer>

#include "platform/appkit/view.h"

namespace ui {

// The view through which a scroll view shows part of its document view: its
// bounds origin is the scroll position, kept within the document.
class ClipView : public View {
    Q_OBJECT
public:
    // Posted with the clip view as object when its bounds change.
    static const char* boundsDidChangeNotification;
    static const char* frameDidChangeNotification;

    explicit ClipView(const Rect& frame = {});

    View* documentView() const { return document_; }
    void setDocumentView(View* view);

    // Scrolls so that the point of the document is at the bounds origin,
    // kept within the document.
    void scrollToPoint(Point point);
    // The scroll position a point would be clamped to.
    Point constrainScrollPoint(Point point) const;
    // The document's frame and the part of it that is visible, in this
    // view's coordinates.
    Rect documentRect() const;
    Rect documentVisibleRect() const;
    // The part of a view that its clip view shows, in the view's own
    // (flipped) coordinates; the whole bounds outside a clip view.
    static Rect visibleRectOf(const View* document);
    // Scrolls the clip view closest above the view so that the view's point
    // comes to the clip view's origin (as far as the document allows).
    static void scrollPoint(View* view, Point point);
    // Scrolls as little as needed for the view's rectangle to be visible.
    static bool scrollRectToVisible(View* view, const Rect& rect);

    bool postsBoundsChangedNotifications() const { return postsBounds_; }
    void setPostsBoundsChangedNotifications(bool posts) { postsBounds_ = posts; }
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool draws);
    std::optional<Color> backgroundColor() const { return background_; }
    void setBackgroundColor(std::optional<Color> color);

    // Flipped like its document, so that a scroll position means the same
    // part of the document whatever the clip view's height.
    bool isFlipped() const override;
    void draw(GraphicsContext& context, const Rect& dirtyRect) override;

    // Keeps the scroll position within a document whose frame changed.
    void documentFrameDidChange();

    void resizeSubviewsWithOldSize(Size oldSize) override;

signals:
    // After every scroll, resize of the clip view and change of the document's frame.
    void geometryChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void boundsChanged();

    QPointer<View> document_;
    bool postsBounds_ = true;
    bool drawsBackground_ = true;
    std::optional<Color> background_;
};

}  // namespace ui
