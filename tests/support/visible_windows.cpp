/*
 * Asks the X server about windows by running command-line tools and parsing what they print.
 * Window ids found by process id can be passed on to get each window's rectangle.
 */
#include "support/visible_windows.h"

#include <QProcess>
#include <QRegularExpression>

QString runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // This also returns false when the program could not start, so a tool that is not installed
    // gives an empty string too.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QStringList visibleWindowsOf(qint64 pid) {
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                              QStringLiteral("--pid"), QString::number(pid)})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QRect screenRectOf(const QString& window) {
    const QString said = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    int values[4];
    const char* const fields[4] = {"Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"};
    for (int i = 0; i < 4; ++i) {
        // The match is case-sensitive, so "Width" does not hit the "Border width" line. The
        // optional minus keeps positions left of or above the screen, such as -8.
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(fields[i]))).match(said);
        // One missing field gives a default QRect, which is invalid, rather than a partly filled
        // one.
        if (!match.hasMatch()) return {};
        values[i] = match.captured(1).toInt();
    }
    return {values[0], values[1], values[2], values[3]};
}
