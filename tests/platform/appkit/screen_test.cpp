#include "platform/appkit/screen.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QTest>

#include <memory>

namespace {

// An observer hears, from the event loop, each time a screen says its size
// or its scale changed, and nothing once its owner is gone. (The screens
// themselves are as the platform made them: the signals are the ones the
// platform sends with a change.)
TEST(ScreenTest, ObserversHearOfChangedScreensWhileTheirOwnerLives) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    auto owner = std::make_unique<QObject>();
    int told = 0;
    ui::Screen::observeChanges(owner.get(), [&told] { ++told; });

    emit screen->geometryChanged(screen->geometry());
    EXPECT_EQ(told, 0) << "told later, not while the screen says it";
    ASSERT_TRUE(QTest::qWaitFor([&] { return told == 1; }, 5000));
    emit screen->logicalDotsPerInchChanged(screen->logicalDotsPerInch());
    ASSERT_TRUE(QTest::qWaitFor([&] { return told == 2; }, 5000));

    owner.reset();
    emit screen->geometryChanged(screen->geometry());
    QTest::qWait(50);
    EXPECT_EQ(told, 2);
}

}  // namespace
