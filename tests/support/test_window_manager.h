#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <string>

// openbox on the test's X display, started by one test and ended with it, so
// that windows are framed and stacked as on a desktop.
//
// openbox puts up its check window on the root early in its start, but a
// window mapped after that and before its start has ended is never managed:
// it stays unmapped. So start() waits for the command openbox runs once it
// has started (--startup), not for the root window's properties.
class TestWindowManager {
public:
    TestWindowManager() = default;
    TestWindowManager(const TestWindowManager&) = delete;
    TestWindowManager& operator=(const TestWindowManager&) = delete;
    ~TestWindowManager() { stop(); }

    static bool isInstalled();

    // Starts openbox and waits until it manages new windows. Empty when it
    // does; otherwise why not, with what windowManagerState() says. When
    // another window manager already holds the display, this one leaves at
    // once and that one serves.
    QString start(int timeoutMs = 30000);
    // Ends the process start() started, and only that.
    void stop();

    // For a failure's message: whether this openbox runs and what it said,
    // every openbox on the machine, and what the root window says of the
    // window manager and its windows.
    std::string windowManagerState();

    QProcess process;

private:
    QTemporaryDir markerDir_;
    QByteArray said_;
};
