#pragma once

// The X server's pointer and keyboard as the real-app benchmarks drive them:
// xdotool kept running, reading its commands from its input, so a command runs
// as soon as it is written, without the tool's own start in what is measured.
// Each command is followed by a question whose answer says it has run (a
// click's answer comes after xdotool's pause after a click, some 100 ms): the
// pointer's place, which the X server gives only after every request before
// it, so a move has been made when its answer comes.

#include "real_app.h"

#include <QList>
#include <QProcess>
#include <QRegularExpression>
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
            lastAnswer_ = QString::fromUtf8(tool_.readLine()).trimmed();
            --pending_;
        }
        return pending_ <= 0;
    }

    // Where the pointer was after the last command that has run (x, y), as
    // xdotool said ("x:12 y:34 screen:0 window:56"); empty before any.
    QList<int> lastPlace() const {
        static const QRegularExpression place(QStringLiteral("^x:(-?\\d+) y:(-?\\d+)"));
        const QRegularExpressionMatch match = place.match(lastAnswer_);
        if (!match.hasMatch())
            return {};
        return {match.captured(1).toInt(), match.captured(2).toInt()};
    }

    // Runs `command` and waits until it has.
    void run(const QString& command) {
        send(command);
        if (!spinUntil([&] { return done() || tool_.state() != QProcess::Running; }, 20000) || !done())
            fail_(QStringLiteral("xdotool did not run \"%1\"").arg(command));
    }

    // Puts the pointer at `at` (x, y). Not with --sync: that waits for the
    // pointer to move, and a move to where it already is never ends. The
    // place that comes back says where it went; a move that did not land
    // there (a point off the screen, put at its edge) is tried again, a few
    // times, and then ends the run.
    void moveTo(const QList<int>& at) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            run(QStringLiteral("mousemove %1 %2").arg(at[0]).arg(at[1]));
            if (lastPlace() == at)
                return;
            spinFor(100);
        }
        fail_(QStringLiteral("the pointer did not go to %1, %2; xdotool says \"%3\"")
                  .arg(at[0])
                  .arg(at[1])
                  .arg(lastAnswer_));
    }

private:
    std::function<void(const QString&)> fail_;
    QProcess tool_;
    int pending_ = 0;
    QString lastAnswer_;
};

} // namespace bench
