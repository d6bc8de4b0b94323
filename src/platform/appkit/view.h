#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/appkit/color.h"
#include "platform/appkit/cursor.h"
#include "platform/appkit/event.h"
#include "platform/appkit/geometry.h"
#include "platform/appkit/gesture_recognizer.h"
#include "platform/appkit/image.h"
#include "platform/appkit/view_controller.h"
#include "platform/appkit/window.h"

namespace ui {

class GraphicsContext;
class Layer;
class TrackingArea;
class ViewAnimator;

enum class LayoutOrientation { horizontal = 0, vertical = 1 };

// Autoresizing mask bits.
namespace AutoresizingMask {
constexpr unsigned none = 0;
constexpr unsigned minXMargin = 1;
constexpr unsigned width = 2;
constexpr unsigned maxXMargin = 4;
constexpr unsigned minYMargin = 8;
constexpr unsigned height = 16;
constexpr unsigned maxYMargin = 32;
}  // namespace AutoresizingMask

// A rectangular area of a window that draws and takes mouse events, built on a
// QWidget. A view is owned by its superview (Qt's parent); keep weak references
// as QPointer. Its frame is in the superview's coordinates: origin at the
// lower left and y up, unless the superview is flipped (origin upper left, y
// down). The view turns the frame into Qt geometry and keeps it right when the
// superview's size changes.
class View : public QWidget {
    Q_OBJECT
public:
    static constexpr double noIntrinsicMetric = -1;

    explicit View(const Rect& frame = {});
    ~View() override;

    // Hierarchy.
    enum class Ordered { below = -1, above = 1 };
    void addSubview(View* view);
    void addSubview(View* view, Ordered place, View* relativeTo);
    void removeFromSuperview();
    View* superview() const;
    std::vector<View*> subviews() const;
    bool isDescendantOf(const View* view) const;
    Window* window() const;
    // The topmost view above this one (itself when it has no superview).
    View* rootView();

    // Geometry.
    Rect frame() const { return frame_; }
    void setFrame(const Rect& frame);
    void setFrameOrigin(Point origin);
    void setFrameSize(Size size);
    Rect bounds() const { return {boundsOrigin_, frame_.size}; }
    void setBoundsOrigin(Point origin);
    virtual bool isFlipped() const { return flipped_; }
    // For views that do not subclass: whether this view's coordinates are flipped.
    void setFlipped(bool flipped);
    Rect visibleRect() const;

    // Conversion between this view's coordinates and another view's (none:
    // the window's, origin at the lower left of its content).
    Point convertPointFromView(Point p, const View* from) const;
    Point convertPointToView(Point p, const View* to) const;
    Rect convertRectFromView(const Rect& r, const View* from) const;
    Rect convertRectToView(const Rect& r, const View* to) const;
    Point convertPointFromWindow(Point p) const { return convertPointFromView(p, nullptr); }
    // Conversion between this view's coordinates and its Qt widget coordinates.
    QPointF toQt(Point p) const;
    Point fromQt(QPointF p) const;
    QRectF toQt(const Rect& r) const;

    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool value) { autoresizesSubviews_ = value; }
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool value) { translatesMask_ = value; }

    // Visibility and look.
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    // Hidden itself or through a superview.
    bool isHiddenOrHasHiddenAncestor() const;
    double alphaValue() const { return alpha_; }
    void setAlphaValue(double alpha);
    bool wantsLayer() const { return layer_ != nullptr; }
    void setWantsLayer(bool wants);
    // The backing layer; none until the view wants one.
    Layer* layer() const { return layer_.get(); }
    QString identifier() const { return identifier_; }
    void setIdentifier(const QString& identifier) { identifier_ = identifier; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // Proxy whose changes animate inside an animation group.
    ViewAnimator animator();

    // Drawing.
    bool needsDisplay() const { return needsDisplay_; }
    void setNeedsDisplay(bool needs = true);
    void setNeedsDisplayInRect(const Rect& rect);
    void displayIfNeeded();
    // The view and its subviews drawn into a picture of the view's size.
    Image snapshot(double scale = 1.0);
    // Custom drawing, in this view's coordinates. The default draws nothing.
    virtual void draw(GraphicsContext& context, const Rect& dirtyRect);

    // Layout: the hooks a layout engine uses. The layout pass runs once for the
    // root view of a tree, posted before painting, never on each change.
    virtual Size intrinsicContentSize() const;
    void invalidateIntrinsicContentSize();
    bool needsLayout() const { return needsLayout_; }
    void setNeedsLayout(bool needs = true);
    // Runs the layout pass of this view's tree now if anything in it needs layout.
    void layoutSubtreeIfNeeded();
    // Whether a layout pass of this view's tree is waiting to run.
    bool hasPendingLayoutPass() const;
    // Lays out the subviews; called by the layout pass for every view that needs layout.
    virtual void layout();
    // The engine plugged into every layout pass: called with the root view first.
    static void setLayoutPassHandler(std::function<void(View* root)> handler);
    // Told when a view's intrinsic content size becomes invalid.
    static void setIntrinsicContentSizeInvalidationHandler(std::function<void(View*)> handler);
    // Told from ~View, while the view is still a View (QObject::destroyed
    // comes too late: by then only the QWidget is left).
    static void setViewDestructionHandler(std::function<void(View*)> handler);
    float contentHuggingPriority(LayoutOrientation orientation) const;
    void setContentHuggingPriority(float priority, LayoutOrientation orientation);
    float contentCompressionResistancePriority(LayoutOrientation orientation) const;
    void setContentCompressionResistancePriority(float priority, LayoutOrientation orientation);

    // Data other parts attach to a view, kept for the view's life.
    void setAssociatedObject(const void* key, std::shared_ptr<void> value);
    std::shared_ptr<void> associatedObject(const void* key) const;

    // The view controller whose root view this is, if any.
    ViewController* viewController() const { return controller_; }

    // Events. The base handlers pass the event on to the superview.
    virtual View* hitTest(Point pointInSuperview);
    virtual bool acceptsFirstMouse(const Event* event) const;
    virtual void mouseDown(Event& event);
    virtual void mouseUp(Event& event);
    virtual void mouseDragged(Event& event);
    virtual void mouseMoved(Event& event);
    virtual void mouseEntered(Event& event);
    virtual void mouseExited(Event& event);
    virtual void rightMouseDown(Event& event);
    virtual void rightMouseUp(Event& event);
    virtual void scrollWheel(Event& event);
    virtual void keyDown(Event& event);
    virtual void keyUp(Event& event);
    // Escape pressed in the view's window: a view that shows something over
    // the window (a popup, an in-window alert) closes it as its close button,
    // or its cancel or only button, would, and returns true. The window asks
    // its views topmost first (Window::cancelOperation); the default declines.
    virtual bool cancelOperation();

    // Tracking areas: owners get mouseEntered/mouseExited/mouseMoved.
    void addTrackingArea(std::shared_ptr<TrackingArea> area);
    void removeTrackingArea(const std::shared_ptr<TrackingArea>& area);
    std::vector<std::shared_ptr<TrackingArea>> trackingAreas() const { return trackingAreas_; }
    // Called when the view's visible geometry changes or it enters a window.
    virtual void updateTrackingAreas();

    // Cursor rectangles: the pointer takes the cursor inside the rectangle.
    void addCursorRect(const Rect& rect, const Cursor& cursor);
    void discardCursorRects();
    virtual void resetCursorRects();

    // Gesture recognisers: the view takes ownership.
    void addGestureRecognizer(GestureRecognizer* recognizer);
    void removeGestureRecognizer(GestureRecognizer* recognizer);
    std::vector<GestureRecognizer*> gestureRecognizers() const;

    // Hierarchy notifications for subclasses.
    virtual void viewWillMoveToSuperview(View* newSuperview);
    virtual void viewDidMoveToSuperview();
    virtual void viewWillMoveToWindow(Window* newWindow);
    virtual void viewDidMoveToWindow();
    virtual void didAddSubview(View* subview);
    virtual void willRemoveSubview(View* subview);
    virtual void resizeSubviewsWithOldSize(Size oldSize);

    // Internal: used by the layer, the window and the view controller.
    void layerDidChange();
    void setViewController(ViewController* controller) { controller_ = controller; }
    void windowChanged(Window* newWindow);
    void runLayoutPass();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    struct CursorRect {
        Rect rect;
        Cursor cursor;
    };

    void applyGeometry();
    void applySubviewGeometry();
    void applyMask();
    void postLayoutPass();
    bool deliverMouse(QMouseEvent* qt);
    bool deliverOther(QEvent* qt);
    void dispatch(Event& event);
    void updateTrackingState(const Event& event, bool leaving);
    void updateCursor(Point p);
    void insertSubview(View* view, View* before);

    Rect frame_;
    Point boundsOrigin_;
    bool flipped_ = false;
    bool hidden_ = false;
    double alpha_ = 1.0;
    unsigned autoresizingMask_ = AutoresizingMask::none;
    bool autoresizesSubviews_ = true;
    bool translatesMask_ = true;
    std::unique_ptr<Layer> layer_;
    QString identifier_;
    int tag_ = 0;
    bool needsDisplay_ = false;
    bool needsLayout_ = true;
    bool layoutPassPosted_ = false;
    bool inLayoutPass_ = false;
    float hugging_[2] = {250, 250};
    float compression_[2] = {750, 750};
    std::map<const void*, std::shared_ptr<void>> associated_;
    QPointer<ViewController> controller_;
    std::vector<std::shared_ptr<TrackingArea>> trackingAreas_;
    std::vector<CursorRect> cursorRects_;
    bool cursorRectsValid_ = false;
    QPointer<Window> window_;
    std::vector<QPointer<GestureRecognizer>> recognizers_;
    QPointer<GestureRecognizer> activeRecognizer_;
    bool pressConsumedByRecognizer_ = false;
    bool pressDeclined_ = false;
};

}  // namespace ui
