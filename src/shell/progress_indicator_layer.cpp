#include "shell/progress_indicator_layer.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/appkit/bezier_path.h"
#include "platform/appkit/graphics_context.h"
#include "platform/appkit/timer.h"

ProgressIndicatorLayer::ProgressIndicatorLayer(double size, const ui::Color& color) : color_(color) {
    clock_.start();
    bounds_ = ui::Rect(-size / 2, -size / 2, size, size);
    buildFins();
}

ProgressIndicatorLayer::~ProgressIndicatorLayer() {
    stopProgressAnimation();
    finLayers_.clear();
}

void ProgressIndicatorLayer::setBounds(const ui::Rect& bounds) {
    bounds_ = bounds;
    layoutFins();
    redisplay();
}

void ProgressIndicatorLayer::buildFins() {
    finLayers_.assign(numFins_, Fin{});
    layoutFins();
}

void ProgressIndicatorLayer::layoutFins() {
    const double m = std::min(bounds_.size.width, bounds_.size.height);
    for (int i = 0; i < int(finLayers_.size()); ++i) {
        Fin& fin = finLayers_[i];
        fin.bounds = ui::Rect(0, 0, 0.095 * m, 0.3 * m);
        // Not quite 2π: the fins sit a hair closer than a full turn.
        fin.rotation = (-6.282185 / numFins_) * i;
        fin.cornerRadius = 0.095 * m / 2;
    }
}

double ProgressIndicatorLayer::finOpacity(int index) const {
    if (index < 0 || index >= int(finLayers_.size())) return 0;
    const Fin& fin = finLayers_[index];
    if (fin.litAt < 0) return fadeDownOpacity_;
    const double elapsed = (clock_.elapsed() - fin.litAt) / 1000.0;
    const double t = std::clamp(elapsed / fadeDuration, 0.0, 1.0);
    return 1.0 + (fadeDownOpacity_ - 1.0) * t;
}

void ProgressIndicatorLayer::startProgressAnimation() {
    isRunning_ = true;
    fposition_ = numFins_ - 1;
    redisplay();
    if (animationTimer_) animationTimer_->invalidate();
    QPointer<ProgressIndicatorLayer> self(this);
    animationTimer_ = ui::Timer::scheduledTimer(this, stepInterval, true, [self](ui::Timer*) {
        if (self) self->advancePosition();
    });
}

void ProgressIndicatorLayer::stopProgressAnimation() {
    isRunning_ = false;
    if (animationTimer_) animationTimer_->invalidate();
    animationTimer_ = nullptr;
    redisplay();
}

void ProgressIndicatorLayer::advancePosition() {
    fposition_ += 1;
    if (fposition_ >= numFins_) fposition_ = 0;
    if (fposition_ < int(finLayers_.size())) finLayers_[fposition_].litAt = clock_.elapsed();
    redisplay();
}

void ProgressIndicatorLayer::redisplay() {
    if (host_) host_->setNeedsDisplay();
}

void ProgressIndicatorLayer::draw(ui::GraphicsContext& context, ui::Point center) const {
    QPainter* painter = context.painter();
    if (!painter) return;
    const double m = std::min(bounds_.size.width, bounds_.size.height);
    // Each fin's anchor lies 0.63 of its height below it, at the centre.
    const double inner = 0.63 * 0.3 * m;
    for (int i = 0; i < int(finLayers_.size()); ++i) {
        const Fin& fin = finLayers_[i];
        const double opacity = finOpacity(i);
        if (opacity <= 0) continue;
        context.saveGraphicsState();
        painter->save();
        const double sinA = std::sin(fin.rotation);
        const double cosA = std::cos(fin.rotation);
        // The fin's centre line points up at rotation 0 and turns anticlockwise.
        ui::BezierPath path;
        const double w = fin.bounds.size.width;
        const double h = fin.bounds.size.height;
        auto at = [&](double x, double y) {
            return ui::Point(center.x + x * cosA - y * sinA, center.y + x * sinA + y * cosA);
        };
        // A rounded bar from `inner` to `inner + h` along the centre line.
        const int steps = 8;
        const double r = fin.cornerRadius;
        path.moveTo(at(-w / 2, inner + r));
        for (int s = 0; s <= steps; ++s) {  // bottom cap
            const double a = M_PI + M_PI * s / steps;
            path.lineTo(at(r * std::cos(a), inner + r + r * std::sin(a)));
        }
        path.lineTo(at(w / 2, inner + h - r));
        for (int s = 0; s <= steps; ++s) {  // top cap
            const double a = M_PI * s / steps;
            path.lineTo(at(r * std::cos(a), inner + h - r + r * std::sin(a)));
        }
        path.close();
        context.setFillColor(color_.withAlphaComponent(color_.alpha() * opacity));
        context.fill(path);
        painter->restore();
        context.restoreGraphicsState();
    }
}

ProgressIndicatorView::ProgressIndicatorView(const ui::Rect& frame, ProgressIndicatorLayer* spinner)
    : ui::View(frame), spinner_(spinner) {
    setWantsLayer(true);
    if (spinner) {
        spinner->setParent(this);
        spinner->setHost(this);
    }
}

ProgressIndicatorView::~ProgressIndicatorView() {
    // The spinner, our Qt child, is deleted after this destructor; stopping
    // then must not redraw a view that is no longer one.
    if (spinner_) spinner_->setHost(nullptr);
}

void ProgressIndicatorView::draw(ui::GraphicsContext& context, const ui::Rect&) {
    if (!spinner_) return;
    const ui::Rect b = bounds();
    spinner_->draw(context, ui::Point(b.midX(), b.midY()));
}
