#pragma once

#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

// A shown window whose content is width x height, and mouse input on it
// given in y-up content coordinates.
struct TestWindow {
    double height;
    std::unique_ptr<ui::Window> window;

    explicit TestWindow(double width = 200, double h = 100)
        : height(h), window(std::make_unique<ui::Window>(ui::Rect(100, 100, width, h), ui::StyleMask::titled)) {
        window->setReleasedWhenClosed(false);
        window->orderFront();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window->widget()));
    }

    ui::View* content() const { return window->contentView(); }
    QWindow* handle() const { return window->widget()->windowHandle(); }
    QPoint qtPoint(ui::Point inWindow) const { return QPoint(int(inWindow.x), int(height - inWindow.y)); }

    void click(ui::Point inWindow) { QTest::mouseClick(handle(), Qt::LeftButton, {}, qtPoint(inWindow)); }
    void move(ui::Point inWindow) { QTest::mouseMove(handle(), qtPoint(inWindow)); }
    // A key pressed and released with the window's widgets as they are
    // focused, as the window system delivers it.
    void press(Qt::Key key) { QTest::keyClick(handle(), key); }
};
