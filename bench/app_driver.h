#pragma once

// The real app driven from outside as a user drives it: its window map
// (TOLKARO_UI_PROBE) asked where a text or a view is, the X server's pointer
// and keyboard (xdotool) moved there. The map is asked before a click, never
// while one is measured: it answers on the main thread.

#include "support/ui_probe.h"
#include "support/visible_windows.h"

#include "real_app.h"
#include "x_pointer.h"

#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>

#include <functional>
#include <utility>

namespace bench {

class AppDriver {
public:
    // `fail` is told what went wrong and does not return.
    AppDriver(QProcess& app, const QString& probePath, std::function<void(const QString&)> fail)
        : app_(app), fail_(std::move(fail)), probe_(probePath, [this] { return running(); }, 20000),
          pointer_(fail_) {}

    bool running() const { return app_.state() == QProcess::Running; }

    QList<int> ask(const QString& request) { return UiProbe::numbers(probe_.ask(request)); }
    QString answer(const QString& request) { return probe_.ask(request); }

    QList<int> whereIs(const QString& text, int ms = 60000) {
        QList<int> at;
        if (!spinUntil([&] { return (at = ask(QStringLiteral("find ") + text)).size() == 2 || !running(); }, ms) ||
            at.size() != 2)
            fail_(QStringLiteral("the app did not show \"%1\"; pages: %2, views: %3")
                      .arg(text, probe_.ask(QStringLiteral("pages")), probe_.ask(QStringLiteral("views"))));
        return at;
    }

    void moveTo(const QList<int>& at) { pointer_.moveTo(at); }

    void clickAt(const QList<int>& at) {
        pointer_.moveTo(at);
        pointer_.run(QStringLiteral("click 1"));
    }

    // Clicks `text` until `shown` answers a rectangle (a click the window
    // takes before it is ready goes nowhere); returns that rectangle.
    QRect clickUntil(const QString& text, const QString& shown) {
        QList<int> rect;
        for (int attempt = 0; attempt < 5 && rect.size() != 4; ++attempt) {
            clickAt(whereIs(text));
            spinUntil([&] { return (rect = ask(shown)).size() == 4 || !running(); }, 5000);
        }
        if (rect.size() != 4)
            fail_(QStringLiteral("\"%1\" did not show after five clicks on %2; views: %3")
                      .arg(shown, text, probe_.ask(QStringLiteral("views"))));
        return QRect(rect[0], rect[1], rect[2], rect[3]);
    }

    void key(const QString& keys) { pointer_.run(QStringLiteral("key ") + keys); }

    // Writes an xdotool command and returns at once; `pointerDone` says when
    // every command written has run.
    void send(const QString& command) { pointer_.send(command); }
    bool pointerDone() { return pointer_.done(); }
    void run(const QString& command) { pointer_.run(command); }

    // Escape until `shown` no longer answers a rectangle.
    void escapeUntilGone(const QString& shown) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (ask(shown).size() != 4)
                return;
            key(QStringLiteral("Escape"));
            if (spinUntil([&] { return ask(shown).size() != 4 || !running(); }, 3000))
                return;
        }
        fail_(QStringLiteral("\"%1\" stayed after five presses of Escape").arg(shown));
    }

    // Closes every window of the app but `mainWindow`, through the window
    // manager, as a user closes them.
    void closeOtherWindows(const QString& mainWindow) {
        for (const QString& window : visibleWindowsOf(app_.processId())) {
            if (window == mainWindow)
                continue;
            run(QStringLiteral("windowactivate --sync %1").arg(window));
            key(QStringLiteral("alt+F4"));
        }
        if (!spinUntil([&] { return visibleWindowsOf(app_.processId()).size() == 1 || !running(); }, 10000))
            fail_(QStringLiteral("windows other than the main one stayed open"));
    }

    // The tools page's 屏幕实时翻译, a window of its own; returns where its
    // two modes are (标准模式 the left half).
    QRect openScreenPage() {
        clickUntil(QStringLiteral("工具"), QStringLiteral("rect HomeMainView"));
        return clickUntil(QStringLiteral("屏幕实时翻译"), QStringLiteral("rect CustomSegmentedView"));
    }

    // The account page opened and where its 历史记录 tile is.
    QList<int> historyTile() {
        const QRect page = clickUntil(QStringLiteral("我的中心"), QStringLiteral("rect MeMainView"));
        QList<int> tile;
        if (!spinUntil(
                [&] {
                    tile = ask(QStringLiteral("find 历史记录"));
                    return (tile.size() == 2 && page.contains(tile[0], tile[1])) || !running();
                },
                30000))
            fail_(QStringLiteral("the account page showed no 历史记录 tile"));
        return tile;
    }

protected:
    qint64 processId() const { return app_.processId(); }

private:
    QProcess& app_;
    std::function<void(const QString&)> fail_;
    UiProbe probe_;
    Pointer pointer_;
};

} // namespace bench
