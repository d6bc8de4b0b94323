#pragma once

// The X server's pointer and keyboard as the real-app benchmarks drive them:
// xdotool kept running, reading its commands from its input, so a command runs
// as soon as it is written, without the tool's own start in what is measured.
// Each command is followed by a question whose answer says it has run (a
// click's answer comes after xdotool's pause after a click, some 100 ms).

#include "real_app.h"

#include <QList>
#include <QProcess>
#include <QString>

#include <functional>
#include <utility>

namespace bench {

class Pointer {
public:
    // `fail` is told what went wrong and does not return.
    explicit Pointer(std::function<void(const QString&)> fail) : fail_(std::move(fail)) {
        tool_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tool_.start(QStringLiteral("xdotool"), {QStringLiteral("-")});
        if (!tool_.waitForStarted())
            fail_(QStringLiteral("cannot start xdotool"));
    }
    ~Pointer() {
        tool_.closeWriteChannel();
        if (!tool_.waitForFinished(5000)) {
            tool_.kill();
            tool_.waitForFinished();
        }
    }

    // Writes `command` and returns at once.
    void send(const QString& command) {
        tool_.write(command.toUtf8() + "\ngetmouselocation\n");
        tool_.waitForBytesWritten();
        ++pending_;
    }

    // Whether every command sent has run.
    bool done() {
        while (tool_.canReadLine()) {
            tool_.readLine();
            --pending_;
        }
        return pending_ <= 0;
    }

    // Runs `command` and waits until it has.
    void run(const QString& command) {
        send(command);
        if (!spinUntil([&] { return done() || tool_.state() != QProcess::Running; }, 20000) || !done())
            fail_(QStringLiteral("xdotool did not run \"%1\"").arg(command));
    }

    void moveTo(const QList<int>& at) { run(QStringLiteral("mousemove --sync %1 %2").arg(at[0]).arg(at[1])); }

private:
    std::function<void(const QString&)> fail_;
    QProcess tool_;
    int pending_ = 0;
};

} // namespace bench
