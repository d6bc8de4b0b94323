#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <optional>

#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "support/wait_until.h"
#include "test_window.h"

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

// A real click (press and release through the window system) at the centre
// of the view, or at an offset from its lower-left corner in its own points.
inline void clickView(ui::View* view, std::optional<ui::Point> at = std::nullopt) {
    ui::View* root = view->rootView();
    root->layoutSubtreeIfNeeded();
    QCoreApplication::processEvents();
    QWidget* top = view->QWidget::window();
    const QPointF local = at ? view->toQt(*at) : QPointF(view->rect().center());
    const QPoint inTop = view->mapTo(top, local.toPoint());
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, inTop);
    QCoreApplication::processEvents();
}
