#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <vector>

#include "platform/appkit/color.h"
#include "platform/appkit/geometry.h"
#include "platform/appkit/view.h"

namespace ui {
class GraphicsContext;
class Timer;
}  // namespace ui

// The HUD's spinner: twelve fins around a centre, one lit at a time, each lit
// fin fading out over 0.7 s while the next one lights every 0.05 s. It draws
// into the view that hosts it (ProgressIndicatorView), centred on that view.
class ProgressIndicatorLayer : public QObject {
    Q_OBJECT
public:
    ProgressIndicatorLayer(double size, const ui::Color& color);
    ~ProgressIndicatorLayer() override;

    bool isRunning() const { return isRunning_; }
    const ui::Color& color() const { return color_; }
    int fposition() const { return fposition_; }
    int numFins() const { return numFins_; }
    ui::Rect bounds() const { return bounds_; }
    void setBounds(const ui::Rect& bounds);
    // The opacity a fin shows now.
    double finOpacity(int index) const;

    void startProgressAnimation();
    void stopProgressAnimation();
    void advancePosition();

    // The view that shows the fins; redrawn at every step.
    void setHost(ui::View* host) { host_ = host; }
    ui::View* host() const { return host_; }
    // Draws the fins centred on the given point.
    void draw(ui::GraphicsContext& context, ui::Point center) const;

    static constexpr double fadeDuration = 0.7;
    static constexpr double stepInterval = 0.05;

private:
    struct Fin {
        ui::Rect bounds;  // (0, 0, 0.095 m, 0.3 m)
        double rotation = 0;  // radians, anticlockwise
        double cornerRadius = 0;
        qint64 litAt = -1;  // ms on the clock, -1: never lit
    };
    void buildFins();
    void layoutFins();
    void redisplay();

    bool isRunning_ = false;
    ui::Color color_;
    QPointer<ui::Timer> animationTimer_;
    int fposition_ = 0;
    double fadeDownOpacity_ = 0;
    int numFins_ = 12;
    std::vector<Fin> finLayers_;
    ui::Rect bounds_;
    QElapsedTimer clock_;
    QPointer<ui::View> host_;
};

// A layer-backed view that hosts a spinner at its centre.
class ProgressIndicatorView : public ui::View {
    Q_OBJECT
public:
    ProgressIndicatorView(const ui::Rect& frame, ProgressIndicatorLayer* spinner);
    ~ProgressIndicatorView() override;
    ProgressIndicatorLayer* spinner() const { return spinner_; }
    void draw(ui::GraphicsContext& context, const ui::Rect& dirtyRect) override;

private:
    QPointer<ProgressIndicatorLayer> spinner_;
};
