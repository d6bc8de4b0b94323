#pragma once

#include "support/test_window_manager.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

// A test with a window manager (openbox) of its own on the X display, so that
// windows are framed and stacked as on a desktop. Skips without an X display
// or openbox; ends only the process it started.
class OwnWindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
        if (!TestWindowManager::isInstalled()) GTEST_SKIP() << "needs openbox";
        const QString failed = manager.start();
        ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    }
    void TearDown() override { manager.stop(); }

    TestWindowManager manager;
};
