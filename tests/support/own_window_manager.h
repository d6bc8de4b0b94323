#pragma once

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

// A test with a window manager (openbox) of its own on the X display, so that
// windows are framed and stacked as on a desktop. Skips without an X display
// or openbox; ends only the process it started.
class OwnWindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty()) GTEST_SKIP() << "needs openbox";
        manager.setProgram(openbox);
        manager.setArguments({QStringLiteral("--sm-disable")});
        manager.start();
        ASSERT_TRUE(manager.waitForStarted());
    }
    void TearDown() override {
        if (manager.state() == QProcess::NotRunning) return;
        manager.terminate();
        if (!manager.waitForFinished(5000)) manager.kill();
        manager.waitForFinished(2000);
    }
    QProcess manager;
};
