/*
 * Draws a twelve-spoke spinner or a horizontal bar. While animating, a timer advances a phase from
 * 0 to 11 and asks for a repaint, and draw() derives the whole picture from that phase, the style
 * and the value. The setters only store state and request a repaint.
 */
#include "platform/appkit/progress_indicator.h"

#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/appkit/graphics_context.h"

namespace ui {

ProgressIndicator::ProgressIndicator(const Rect& frame) : View(frame) {
    timer_ = new QTimer(this);
    // Twelve steps of 80 ms make one turn in 960 ms.
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % 12;
        setNeedsDisplay(true);
    });
}

void ProgressIndicator::setStyle(ProgressIndicatorStyle style) {
    style_ = style;
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

void ProgressIndicator::setIndeterminate(bool indeterminate) {
    indeterminate_ = indeterminate;
    setNeedsDisplay(true);
}

void ProgressIndicator::setDoubleValue(double value) {
    // Clamped against the range in force now, so set the minimum and maximum before the value.
    value_ = std::clamp(value, min_, max_);
    setNeedsDisplay(true);
}

void ProgressIndicator::setMinValue(double value) {
    min_ = value;
    setNeedsDisplay(true);
}

void ProgressIndicator::setMaxValue(double value) {
    max_ = value;
    setNeedsDisplay(true);
}

void ProgressIndicator::setDisplayedWhenStopped(bool displayed) {
    displayedWhenStopped_ = displayed;
    setNeedsDisplay(true);
}

void ProgressIndicator::startAnimation() {
    animating_ = true;
    timer_->start();
    setNeedsDisplay(true);
}

// The phase is kept, so a later start goes on from the same position.
void ProgressIndicator::stopAnimation() {
    animating_ = false;
    timer_->stop();
    setNeedsDisplay(true);
}

// A bar has no natural width and takes what the layout gives it.
Size ProgressIndicator::intrinsicContentSize() const {
    if (style_ == ProgressIndicatorStyle::spinning) return {32, 32};
    return {noIntrinsicMetric, 20};
}

void ProgressIndicator::draw(GraphicsContext& context, const Rect& dirtyRect) {
    if (!animating_ && !displayedWhenStopped_) return;
    QPainter* painter = context.painter();
    const double w = frame().size.width, h = frame().size.height;
    painter->save();
    if (style_ == ProgressIndicatorStyle::spinning) {
        const double radius = std::min(w, h) / 2;
        painter->translate(w / 2, h / 2);
        for (int i = 0; i < 12; ++i) {
            // The spoke at the phase has age 0 and is opaque. At phase 3, spoke 4 has age 1 and
            // alpha 0.92, and spoke 2 has age 11 and alpha 0.15. Stopped, all spokes share alpha
            // 0.35.
            const int age = (i - phase_ + 12) % 12;
            QColor color(0x80, 0x80, 0x80);
            color.setAlphaF(animating_ ? 1.0 - age / 13.0 : 0.35);
            QPen pen(color, std::max(1.5, radius / 6), Qt::SolidLine, Qt::RoundCap);
            painter->setPen(pen);
            const double angle = i * std::numbers::pi / 6;
            painter->drawLine(QPointF(std::cos(angle) * radius * 0.45, std::sin(angle) * radius * 0.45),
                              QPointF(std::cos(angle) * radius * 0.9, std::sin(angle) * radius * 0.9));
        }
    } else {
        const QRectF track(0, (h - 6) / 2, w, 6);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0xe0, 0xe0, 0xe0));
        painter->drawRoundedRect(track, 3, 3);
        painter->setBrush(QColor(0x0a, 0x84, 0xff));
        if (indeterminate_) {
            // A quarter-width block moves along the track: at width 200 it is 50 wide and starts
            // at 75 in phase 6.
            const double part = w / 4;
            // The check on the range avoids dividing by zero; an empty range shows the bare track.
            // With 0 to 100 and width 200, a value of 25 fills 50.
            painter->drawRoundedRect(QRectF(phase_ / 12.0 * (w - part), track.top(), part, 6), 3, 3);
        } else if (max_ > min_) {
            painter->drawRoundedRect(QRectF(0, track.top(), w * (value_ - min_) / (max_ - min_), 6), 3, 3);
        }
    }
    painter->restore();
}

}  // namespace ui
