#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "app/app_delegate.h"
#include "app/main_menu.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/view.h"

namespace {

struct Launched {
    AppDelegate delegate;
    Launched() {
        ui::Application::shared().setMainMenu(makeMainMenu());
        ui::Application::shared().setDelegate(&delegate);
        delegate.applicationDidFinishLaunching();
    }
    ~Launched() {
        ui::Application::shared().setDelegate(nullptr);
        delete delegate.window();
    }
};

}  // namespace

TEST(AppDelegate, LaunchOpensTheCentredMainWindowWithAPage) {
    Launched app;
    ui::Window* window = app.delegate.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->widget()->size(), QSize(1000, 500));
    EXPECT_EQ(window->styleMask(), 15u);
    EXPECT_FALSE(window->isOpaque());
    EXPECT_FALSE(window->isReleasedWhenClosed());
    EXPECT_TRUE(window->isMovableByWindowBackground());
    ASSERT_NE(window->contentViewController(), nullptr);
    EXPECT_EQ(window->contentView(), window->contentViewController()->view());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = window->widget()->geometry();
    EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(frame.center().y() - area.center().y()), 1);
}

TEST(AppDelegate, WindowMenuGetsOneSeparatorAndShowMainWindow) {
    Launched app;
    ui::Menu* windowMenu = ui::Application::shared().mainMenu()->itemWithTitle("Window")->submenu();
    const int count = windowMenu->numberOfItems();
    ASSERT_GE(count, 2);
    EXPECT_TRUE(windowMenu->itemAt(count - 2)->isSeparatorItem());
    ui::MenuItem* show = windowMenu->itemAt(count - 1);
    EXPECT_EQ(show->title(), "Show Main Window");
    EXPECT_EQ(show->keyEquivalent(), "0");
    EXPECT_EQ(show->keyEquivalentModifierMask(), ui::ModifierFlag::command);
}

TEST(AppDelegate, ClosingHidesWithoutQuittingAndReopenBringsItBack) {
    Launched app;
    QPointer<ui::Window> window = app.delegate.window();
    bool quit = false;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { quit = true; });
    window->performClose();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(window.isNull());
    EXPECT_FALSE(window->isVisible());
    QTest::qWait(20);
    EXPECT_FALSE(quit);
    ui::Application::shared().reopen();
    EXPECT_TRUE(window->isVisible());
    window->performClose();
    ui::Menu* windowMenu = ui::Application::shared().mainMenu()->itemWithTitle("Window")->submenu();
    windowMenu->itemWithTitle("Show Main Window")->perform();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(app.delegate.window(), window.data());
}
