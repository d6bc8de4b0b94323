#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

// Runs a command-line tool (xdotool and the like) and returns what it printed,
// trimmed; empty when it did not end within 10 s.
QString runTool(const QString& program, const QStringList& arguments);

// The process's viewable top-level windows on the X server, by their
// _NET_WM_PID, as xdotool names them (window ids in decimal).
QStringList visibleWindowsOf(qint64 pid);

// Where the X server has the window (its id in decimal) on screen, inside the
// window manager's frame; an invalid rectangle when it cannot say.
QRect screenRectOf(const QString& window);
