#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <functional>

#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

// Runs the event loop until the condition holds or the time is up.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 3000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) return false;
        QTest::qWait(10);
    }
    return true;
}

// A shown window whose content view is a plain view of the given size.
struct TestWindow {
    explicit TestWindow(double width = 800, double height = 600)
        : window(new ui::Window(ui::Rect(0, 0, width, height), ui::StyleMask::titled)) {
        window->setReleasedWhenClosed(false);
        window->setContentView(new ui::View(ui::Rect(0, 0, width, height)));
        window->makeKeyAndOrderFront();
    }
    ~TestWindow() { delete window; }
    ui::View* content() const { return window->contentView(); }

    ui::Window* window;
};

// The view drawn into an image at one pixel per point, layout done first.
inline QImage grabView(ui::View* view) {
    view->layoutSubtreeIfNeeded();
    QCoreApplication::processEvents();
    return view->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// A pixel of a grab at a point of the view's own AppKit coordinates.
inline QColor pixelAt(const QImage& image, const ui::View* view, ui::Point p) {
    const QPointF q = view->toQt(p);
    return image.pixelColor(int(q.x()), int(q.y()));
}
