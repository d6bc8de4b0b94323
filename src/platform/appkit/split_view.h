#pragma once

#include <QPointer>
#include <vector>

#include "platform/appkit/view.h"

namespace ui {

class SplitView;

class SplitViewDelegate {
public:
    virtual ~SplitViewDelegate() = default;
    // The smallest and largest positions a divider may take; return the
    // proposed value to leave it unchanged.
    virtual double splitViewConstrainMinCoordinate(SplitView* view, double proposed, int divider) { return proposed; }
    virtual double splitViewConstrainMaxCoordinate(SplitView* view, double proposed, int divider) { return proposed; }
    virtual void splitViewDidResizeSubviews(SplitView* view) {}
};

enum class SplitViewDividerStyle { thick = 1, thin = 2, paneSplitter = 3 };

// Panes side by side (vertical dividers) or stacked (horizontal dividers),
// separated by dividers the user drags within the limits the delegate sets.
class SplitView : public View {
    Q_OBJECT
public:
    explicit SplitView(const Rect& frame = {});

    // Vertical: the dividers are vertical lines and the panes sit side by side.
    bool isVertical() const { return vertical_; }
    void setVertical(bool vertical);
    SplitViewDividerStyle dividerStyle() const { return style_; }
    void setDividerStyle(SplitViewDividerStyle style);
    double dividerThickness() const;
    std::optional<Color> dividerColor() const { return dividerColor_; }
    void setDividerColor(std::optional<Color> color);

    SplitViewDelegate* delegate() const { return delegate_; }
    void setDelegate(SplitViewDelegate* delegate) { delegate_ = delegate; }

    void addArrangedSubview(View* view);
    std::vector<View*> arrangedSubviews() const;

    // Moves a divider (its leading edge, in this view's coordinates along
    // the split axis, from the left or the top), within the limits.
    void setPositionOfDivider(double position, int divider);
    double positionOfDivider(int divider) const;
    // Lays the panes out again, sharing out a change of size proportionally.
    void adjustSubviews();

    bool isFlipped() const override { return true; }
    void draw(GraphicsContext& context, const Rect& dirtyRect) override;
    void mouseDown(Event& event) override;
    void mouseDragged(Event& event) override;
    void mouseUp(Event& event) override;
    void resizeSubviewsWithOldSize(Size oldSize) override;

private:
    double length() const;
    void applyPositions();
    int dividerAt(Point p) const;

    bool vertical_ = false;
    SplitViewDividerStyle style_ = SplitViewDividerStyle::thick;
    std::optional<Color> dividerColor_;
    SplitViewDelegate* delegate_ = nullptr;
    std::vector<QPointer<View>> panes_;
    std::vector<double> sizes_;  // pane lengths along the split axis
    int dragging_ = -1;
    double dragOffset_ = 0;
};

}  // namespace ui
