/*
 * Declares a progress view whose look depends on three separate settings: the style, whether the
 * amount is known, and whether it is animating. The value and its range matter only to a bar that
 * is not indeterminate; the spinner ignores them.
 */
#pragma once

#include <QPointer>

#include "platform/appkit/view.h"

class QTimer;

namespace ui {

enum class ProgressIndicatorStyle { bar = 0, spinning = 1 };

// A spinner (or a bar) that turns while animating.
class ProgressIndicator : public View {
    Q_OBJECT
public:
    explicit ProgressIndicator(const Rect& frame = {});

    ProgressIndicatorStyle style() const { return style_; }
    void setStyle(ProgressIndicatorStyle style);
    bool isIndeterminate() const { return indeterminate_; }
    void setIndeterminate(bool indeterminate);
    double doubleValue() const { return value_; }
    void setDoubleValue(double value);
    double minValue() const { return min_; }
    void setMinValue(double value);
    double maxValue() const { return max_; }
    void setMaxValue(double value);
    // When false, draw() paints nothing while stopped, but the view keeps its place and size.
    bool isDisplayedWhenStopped() const { return displayedWhenStopped_; }
    void setDisplayedWhenStopped(bool displayed);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return animating_; }

    bool isFlipped() const override { return true; }
    Size intrinsicContentSize() const override;
    void draw(GraphicsContext& context, const Rect& dirtyRect) override;

private:
    ProgressIndicatorStyle style_ = ProgressIndicatorStyle::bar;
    bool indeterminate_ = true;
    double value_ = 0;
    double min_ = 0;
    double max_ = 100;
    bool displayedWhenStopped_ = true;
    bool animating_ = false;
    // Step of the animation, 0 to 11, shared by the spinner and the indeterminate bar.
    int phase_ = 0;
    QPointer<QTimer> timer_;
};

}  // namespace ui
