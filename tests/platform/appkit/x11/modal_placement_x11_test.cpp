// Alerts, file panels and windows opened from a window kept above others
// (the interview, the floating subtitles, a pinned meeting) must show above
// it on a real X server with a window manager: what the screen shows where
// each one is must be its own picture, not the window it was opened from.

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include "support/own_window_manager.h"
#include "support/visible_windows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "platform/appkit/alert.h"
#include "platform/appkit/open_panel.h"
#include "platform/appkit/save_panel.h"
#include "platform/appkit/window.h"

namespace {

bool sameColour(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) <= 30;
}

// Whether the screen, read from the root window where `widget` is, shows the
// widget's own picture (nearly all of it: a caret may blink between the
// two grabs).
bool screenShows(QWidget* widget) {
    const QImage own = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect rect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    const QImage now = QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
    if (own.isNull() || own.size() != now.size()) return false;
    qsizetype same = 0;
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x)
            if (sameColour(own.pixel(x, y), now.pixel(x, y))) ++same;
    return same >= qsizetype(own.width()) * own.height() * 97 / 100;
}

// A window manager of this test's own, so that windows are stacked as on a
// desktop.
class ModalPlacementX11 : public OwnWindowManagerTest {
protected:
    // A window in one colour, in the middle of the screen, framed by the
    // window manager and holding the keyboard.
    static std::unique_ptr<ui::Window> openWindow(QSize size, const ui::Color& colour, int level) {
        auto window = std::make_unique<ui::Window>(ui::Rect(0, 0, size.width(), size.height()),
                                                   ui::StyleMask::titled | ui::StyleMask::closable);
        window->setReleasedWhenClosed(false);
        window->setBackgroundColor(colour);
        window->setLevel(level);
        window->center();
        window->makeKeyAndOrderFront();
        return window;
    }
    // Framed by the window manager as the X server has it (the frame's
    // extents on the window): Qt's own frame of a window stays the bare
    // window when the extents came after it first asked, seen at load 20
    // with the window framed, viewable and active.
    static bool framedAndKey(ui::Window& window) {
        return QTest::qWaitFor(
            [&] {
                QWidget* w = window.widget();
                return w->isVisible() && w->isActiveWindow() &&
                       (w->frameGeometry() != w->geometry() ||
                        runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(w->winId()),
                                                          QStringLiteral("_NET_FRAME_EXTENTS")})
                            .contains(QStringLiteral(" = ")));
            },
            10000);
    }
    // Tells news that asks nothing (shown, no modal loop); the box once it is
    // shown by the program (nullptr when it never is).
    static QWidget* tellNews(const QString& text) {
        auto news = ui::Alert::alert();
        news->messageText = text;
        news->addButtonWithTitle(QStringLiteral("确定"));
        news->show();
        QWidget* box = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (widget->isVisible() && qobject_cast<QDialog*>(widget)) box = widget;
                return box != nullptr;
            },
            10000);
        return box;
    }

};

enum class Shown { alert, alertSheet, openPanel, savePanel, window };

struct Case {
    const char* name;
    int level;              // of the window kept above
    bool fromChildWindow;   // opened from a window that belongs to the one kept above
    Shown shown;
};

// The interview floats; the floating subtitles and a pinned meeting sit at
// the overlay level.
const Case kCases[] = {
    {"the interview's error alert", ui::WindowLevel::floating, false, Shown::alert},
    {"an alert shown as a sheet of the interview", ui::WindowLevel::floating, false, Shown::alertSheet},
    {"a file chooser of the floating subtitles' settings window", ui::WindowLevel::forKey(15), true, Shown::openPanel},
    {"a save panel of the floating subtitles' settings window", ui::WindowLevel::forKey(15), true, Shown::savePanel},
    {"an alert of a pinned meeting", ui::WindowLevel::forKey(15), false, Shown::alert},
    {"the settings window of a pinned meeting", ui::WindowLevel::forKey(15), false, Shown::window},
};

}  // namespace

TEST_F(ModalPlacementX11, WhatAWindowKeptAboveOpensShowsAboveIt) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto above = openWindow(QSize(1000, 600), ui::Color::rgb(1, 0, 0, 1), c.level);
        ASSERT_TRUE(framedAndKey(*above));
        std::unique_ptr<ui::Window> child;
        if (c.fromChildWindow) {
            child = std::make_unique<ui::Window>(ui::Rect(0, 0, 900, 500), ui::StyleMask::titled | ui::StyleMask::closable);
            child->setReleasedWhenClosed(false);
            child->setBackgroundColor(ui::Color::rgb(0, 0, 1, 1));
            above->addChildWindow(child.get());
            child->center();
            child->makeKeyAndOrderFront();
            ASSERT_TRUE(framedAndKey(*child));
        }
        ui::Window* opener = child ? child.get() : above.get();

        if (c.shown == Shown::window) {
            // Opened by a click in the window kept above (its settings icon).
            QTest::mouseClick(opener->widget(), Qt::LeftButton, {}, QPoint(20, 20));
            auto settings = openWindow(QSize(650, 520), ui::Color::rgb(0, 1, 0, 1), ui::WindowLevel::normal);
            EXPECT_TRUE(QTest::qWaitFor([&] { return screenShows(settings->widget()); }, 10000))
                << "the window it opened is not on screen";
            // Once the pin is off (as the meeting's button turns it off), the
            // window it opened still shows above it.
            above->setLevel(ui::WindowLevel::normal);
            above->makeKeyAndOrderFront();
            EXPECT_TRUE(QTest::qWaitFor([&] { return screenShows(settings->widget()); }, 10000))
                << "the window it opened went under it";
            continue;
        }

        // The dialog is modal: it is looked at, and closed, from inside its
        // own event loop, once it is there.
        std::optional<bool> seen;
        QTimer look;
        look.setInterval(20);
        QObject::connect(&look, &QTimer::timeout, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog) return;
            look.stop();
            seen = QTest::qWaitFor([&] { return screenShows(dialog); }, 10000);
            if (auto* box = qobject_cast<QDialog*>(dialog)) box->reject();
        });
        look.start();
        bool answered = false;
        const auto done = [&](int) { answered = true; };
        switch (c.shown) {
        case Shown::alert: {
            auto alert = ui::Alert::alert();
            alert->messageText = QStringLiteral("错误");
            alert->informativeText = QStringLiteral("无法连接语音服务");
            alert->addButtonWithTitle(QStringLiteral("确定"));
            alert->runModal();
            answered = true;
            break;
        }
        case Shown::alertSheet: {
            auto alert = ui::Alert::alert();
            alert->messageText = QStringLiteral("错误");
            alert->beginSheetModalForWindow(opener, done);
            break;
        }
        case Shown::openPanel:
            ui::OpenPanel::openPanel()->beginWithCompletionHandler(done);
            break;
        case Shown::savePanel:
            ui::SavePanel::savePanel()->beginWithCompletionHandler(done);
            break;
        case Shown::window:
            break;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 30000)) << "the dialog never closed";
        ASSERT_TRUE(seen.has_value());
        EXPECT_TRUE(*seen) << "the screen does not show the dialog where it is";
    }
}

// Windows opened from a window at the normal level (the home window's
// feature windows) stay plain windows of their own.
TEST_F(ModalPlacementX11, AWindowOpenedFromAPlainWindowStaysItsOwn) {
    auto home = openWindow(QSize(1000, 600), ui::Color::rgb(1, 0, 0, 1), ui::WindowLevel::normal);
    ASSERT_TRUE(framedAndKey(*home));
    auto feature = openWindow(QSize(650, 520), ui::Color::rgb(0, 1, 0, 1), ui::WindowLevel::normal);
    ASSERT_TRUE(framedAndKey(*feature));
    EXPECT_EQ(feature->parentWindow(), nullptr);
    EXPECT_EQ(feature->widget()->windowType(), Qt::Window);
}

// News that asks nothing (a notice of the start) stays in sight, above every
// window of the program, until the user closes it: above a window kept above
// others (the floating subtitles) and above what opens after that, also when
// the user goes back to a plain window while the one kept above is on screen.
TEST_F(ModalPlacementX11, NewsThatAsksNothingStaysAboveEveryWindowUntilClosed) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "needs xdotool";
    // The user goes to a window with a click where nothing covers it (its
    // corner: the windows are centred, each wider or taller than the next),
    // as the window manager then gives it the keyboard.
    const auto clickCorner = [](ui::Window& window) {
        const QPoint corner = window.widget()->mapToGlobal(QPoint(8, 8));
        runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(corner.x()),
                                            QString::number(corner.y()), QStringLiteral("click"), QStringLiteral("1")});
    };
    auto home = openWindow(QSize(1000, 600), ui::Color::rgb(1, 0, 0, 1), ui::WindowLevel::normal);
    ASSERT_TRUE(framedAndKey(*home));
    QWidget* box = tellNews(QStringLiteral("部分设置未能恢复"));
    ASSERT_NE(box, nullptr) << "the news never showed";
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenShows(box); }, 10000)) << "the news is not on screen";
    const QPointer<QWidget> watched(box);

    // Each step ends with a window the news must stay above.
    std::unique_ptr<ui::Window> floating, feature;
    const struct {
        const char* step;
        std::function<ui::Window*()> take;
    } steps[] = {
        {"the floating subtitles open",
         [&] {
             floating = openWindow(QSize(900, 200), ui::Color::rgb(0, 0, 1, 1), ui::WindowLevel::forKey(15));
             return floating.get();
         }},
        {"the user goes back to the home window",
         [&] {
             clickCorner(*home);
             return home.get();
         }},
        {"a feature window opens from it",
         [&] {
             feature = openWindow(QSize(1200, 350), ui::Color::rgb(0, 1, 0, 1), ui::WindowLevel::normal);
             return feature.get();
         }},
        {"the user goes to the feature window",
         [&] {
             clickCorner(*feature);
             return feature.get();
         }},
    };
    // Whether the window manager keeps the news above depends on how it takes
    // the news mapped again: the user goes between the windows a few times.
    for (int turn = 0; turn < 12; ++turn) {
        const auto& s = steps[turn < 3 ? turn : (turn % 2 ? 3 : 1)];
        SCOPED_TRACE(s.step);
        SCOPED_TRACE(turn);
        ui::Window* window = s.take();
        ASSERT_TRUE(framedAndKey(*window));
        ASSERT_TRUE(watched) << "the news closed by itself";
        // Once it follows that window (it is mapped again for it), the
        // screen must show it whole.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return box->windowHandle() && box->windowHandle()->transientParent() == window->widget()->windowHandle(); },
            10000))
            << "the news does not follow the window";
        EXPECT_TRUE(QTest::qWaitFor([&] { return screenShows(box); }, 5000))
            << "the news is under a window of the program";
    }
    box->close();
}

// News told while the floating subtitles are on screen and the user is in a
// plain window (a full disk during a session): it shows above both.
TEST_F(ModalPlacementX11, NewsToldWhileAWindowIsKeptAboveShowsAboveIt) {
    auto floating = openWindow(QSize(900, 200), ui::Color::rgb(0, 0, 1, 1), ui::WindowLevel::forKey(15));
    ASSERT_TRUE(framedAndKey(*floating));
    auto home = openWindow(QSize(1000, 600), ui::Color::rgb(1, 0, 0, 1), ui::WindowLevel::normal);
    ASSERT_TRUE(framedAndKey(*home));
    QWidget* box = tellNews(QStringLiteral("磁盘已满"));
    ASSERT_NE(box, nullptr) << "the news never showed";
    EXPECT_TRUE(QTest::qWaitFor([&] { return screenShows(box); }, 5000)) << "the news is under the floating subtitles";
    box->close();
}

// News that follows the window in front is that window's for the window
// manager too: when the user comes back to the window it follows from
// another program's window, the program does nothing (the news already
// follows it), and the window manager raises the news with the window, as
// it does a window's dialogs.
TEST_F(ModalPlacementX11, NewsComesBackWithTheWindowItFollows) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "needs xdotool";
    const auto clickAt = [](QPoint point) {
        runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(point.x()),
                                            QString::number(point.y()), QStringLiteral("click"), QStringLiteral("1")});
    };
    auto home = openWindow(QSize(1000, 600), ui::Color::rgb(1, 0, 0, 1), ui::WindowLevel::normal);
    ASSERT_TRUE(framedAndKey(*home));
    QWidget* box = tellNews(QStringLiteral("部分设置未能恢复"));
    ASSERT_NE(box, nullptr) << "the news never showed";
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenShows(box); }, 10000)) << "the news is not on screen";
    // A feature window opens: the news follows it, on screen.
    auto feature = openWindow(QSize(1200, 350), ui::Color::rgb(0, 1, 0, 1), ui::WindowLevel::normal);
    ASSERT_TRUE(framedAndKey(*feature));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return box->windowHandle() && box->windowHandle()->transientParent() == feature->widget()->windowHandle(); },
        10000))
        << "the news does not follow the feature window";
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenShows(box); }, 10000)) << "the news is under the feature window";

    // Once the news stands where it stays: clear of the program's windows.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QRect at = box->frameGeometry();
            return !at.intersects(home->widget()->frameGeometry()) && !at.intersects(feature->widget()->frameGeometry());
        },
        10000))
        << "the news stands over a window of the program";
    // Another program's window (a window that is none of the program's
    // windows) over the news, which stands beside the feature window; the
    // feature window's left end stays clear of it.
    QWidget other;
    other.setWindowTitle(QStringLiteral("another program"));
    other.setAutoFillBackground(true);
    QPalette palette = other.palette();
    palette.setColor(QPalette::Window, Qt::blue);
    other.setPalette(palette);
    const QRect news(box->mapToGlobal(QPoint(0, 0)), box->size());
    other.setGeometry(news.adjusted(-40, -40, 40, 40));
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    ASSERT_TRUE(other.geometry().intersects(news)) << "the other window covers the news";
    const QPoint featureCorner = feature->widget()->mapToGlobal(QPoint(8, 8));
    ASSERT_FALSE(other.frameGeometry().contains(featureCorner)) << "the feature window's corner stays clear";
    clickAt(other.mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.isActiveWindow() && !screenShows(box); }, 10000))
        << "the other program's window is not above the news";

    // The user comes back to the feature window.
    clickAt(featureCorner);
    ASSERT_TRUE(framedAndKey(*feature));
    EXPECT_TRUE(QTest::qWaitFor([&] { return screenShows(box); }, 5000))
        << "the news stays under the other program's window";
    box->close();
}

// News that follows a window the program shows is handed to that window
// while it stays on screen: never withdrawn and mapped again, which openbox
// may take in the wrong order (the news left unmapped while the program
// counts it shown, or mapped again without its kept-above state). A
// connection of the test's own hears from the X server of every unmapping
// of the news' window, up to the moment the server names the new window as
// the news' owner.
TEST_F(ModalPlacementX11, NewsFollowsAWindowWithoutLeavingTheScreen) {
    auto home = openWindow(QSize(1000, 600), ui::Color::rgb(1, 0, 0, 1), ui::WindowLevel::normal);
    ASSERT_TRUE(framedAndKey(*home));
    QWidget* box = tellNews(QStringLiteral("部分设置未能恢复"));
    ASSERT_NE(box, nullptr) << "the news never showed";
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenShows(box); }, 10000)) << "the news is not on screen";

    xcb_connection_t* watcher = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(watcher));
    const xcb_window_t news = xcb_window_t(box->windowHandle()->winId());
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(watcher, news, XCB_CW_EVENT_MASK, &mask);
    // The owner the X server names for the news (0: none); a reply also
    // means every event the server made before it is queued here.
    const auto ownerOnServer = [&] {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            watcher, xcb_get_property(watcher, 0, news, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1), nullptr);
        xcb_window_t owner = 0;
        if (reply && xcb_get_property_value_length(reply) == 4)
            owner = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return owner;
    };
    (void)ownerOnServer(); // watched from here on

    auto feature = openWindow(QSize(1200, 350), ui::Color::rgb(0, 1, 0, 1), ui::WindowLevel::normal);
    ASSERT_TRUE(framedAndKey(*feature));
    const xcb_window_t featureWindow = xcb_window_t(feature->widget()->windowHandle()->winId());
    const bool follows = QTest::qWaitFor([&] { return ownerOnServer() == featureWindow; }, 10000);
    int unmapped = 0;
    while (xcb_generic_event_t* event = xcb_poll_for_event(watcher)) {
        if ((event->response_type & 0x7f) == XCB_UNMAP_NOTIFY)
            ++unmapped;
        std::free(event);
    }
    xcb_disconnect(watcher);
    ASSERT_TRUE(follows) << "the X server does not name the feature window as the news' owner";
    EXPECT_EQ(unmapped, 0) << "the news left the screen to follow the window";
    EXPECT_TRUE(QTest::qWaitFor([&] { return screenShows(box); }, 5000)) << "the news is under the feature window";
    box->close();
}

namespace {

// Where the X server has `window`'s frame: the window's place on the root
// with the borders the window manager says it put around it.
QRect frameOnServer(const QWidget* window) {
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    QRect frame;
    if (!xcb_connection_has_error(x)) {
        const xcb_window_t id = xcb_window_t(window->winId());
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
        xcb_get_geometry_reply_t* size = xcb_get_geometry_reply(x, xcb_get_geometry(x, id), nullptr);
        xcb_translate_coordinates_reply_t* at =
            xcb_translate_coordinates_reply(x, xcb_translate_coordinates(x, id, screen->root, 0, 0), nullptr);
        const char name[] = "_NET_FRAME_EXTENTS";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, sizeof(name) - 1, name), nullptr);
        xcb_get_property_reply_t* extents =
            atom ? xcb_get_property_reply(x, xcb_get_property(x, 0, id, atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr)
                 : nullptr;
        if (size && at && extents && xcb_get_property_value_length(extents) == 16) {
            const auto* e = static_cast<const uint32_t*>(xcb_get_property_value(extents));
            frame = QRect(at->dst_x, at->dst_y, size->width, size->height)
                        .marginsAdded(QMargins(int(e[0]), int(e[2]), int(e[1]), int(e[3])));
        }
        std::free(size);
        std::free(at);
        std::free(atom);
        std::free(extents);
    }
    xcb_disconnect(x);
    return frame;
}

enum class Onto { moved, grown };

struct OntoCase {
    const char* name;
    bool itsOwnWindow; // the window the notice is about, or another of the program's
    Onto how;
};

const OntoCase kOntoCases[] = {
    {"its own window moved onto it", true, Onto::moved},
    {"its own window grown onto it", true, Onto::grown},
    {"another window moved onto it", false, Onto::moved},
    {"another window grown onto it", false, Onto::grown},
};

}  // namespace

// A notice over a window (a page's session notice) stands clear of the
// program's windows; when the window manager moves or grows one of them
// onto it (the user drags it, or makes it larger), the notice steps aside.
// Frames as the X server has them.
TEST_F(ModalPlacementX11, ANoticeStepsAsideFromAWindowMovedOrGrownOntoIt) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "needs xdotool";
    for (const OntoCase& c : kOntoCases) {
        SCOPED_TRACE(c.name);
        // Windows the user can make larger.
        const auto open = [](QSize size, const ui::Color& colour) {
            auto window = std::make_unique<ui::Window>(
                ui::Rect(0, 0, size.width(), size.height()),
                ui::StyleMask::titled | ui::StyleMask::closable | ui::StyleMask::resizable);
            window->setReleasedWhenClosed(false);
            window->setBackgroundColor(colour);
            window->center();
            window->makeKeyAndOrderFront();
            return window;
        };
        auto page = open(QSize(600, 300), ui::Color::rgb(1, 0, 0, 1));
        ASSERT_TRUE(framedAndKey(*page));
        std::unique_ptr<ui::Window> other;
        if (!c.itsOwnWindow) {
            other = open(QSize(500, 250), ui::Color::rgb(0, 0, 1, 1));
            ASSERT_TRUE(framedAndKey(*other));
            runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("windowmove"), QStringLiteral("--sync"), QString::number(other->widget()->winId()),
                     QStringLiteral("20"), QStringLiteral("20")});
        }
        auto news = ui::Alert::alert();
        news->messageText = QStringLiteral("与语音服务的连接已断开");
        news->addButtonWithTitle(QStringLiteral("确定"));
        news->show(page.get());
        QWidget* box = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (widget->isVisible() && qobject_cast<QDialog*>(widget)) box = widget;
                return box && !frameOnServer(box).isEmpty();
            },
            10000));
        const QPointer<QWidget> shown(box);
        const auto windows = [&] {
            std::vector<QWidget*> all{page->widget()};
            if (other) all.push_back(other->widget());
            return all;
        };
        const auto clear = [&] {
            const QRect notice = frameOnServer(box);
            for (QWidget* window : windows())
                if (notice.isEmpty() || notice.intersects(frameOnServer(window))) return false;
            return true;
        };
        const auto where = [&] {
            std::string said;
            for (QWidget* w : std::vector<QWidget*>{box, page->widget(), other ? other->widget() : nullptr}) {
                if (!w) continue;
                const QRect r = frameOnServer(w);
                said += " " + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
                        "x" + std::to_string(r.height()) + ";";
            }
            return said;
        };
        ASSERT_TRUE(QTest::qWaitFor(clear, 5000)) << "the notice opened over a window (notice, windows):" << where();

        QWidget* mover = c.itsOwnWindow ? page->widget() : other->widget();
        const QRect notice = frameOnServer(box);
        const QRect window = frameOnServer(mover);
        const QString id = QString::number(mover->winId());
        if (c.how == Onto::moved) {
            // Its centre onto the notice's centre.
            const QPoint to = notice.center() - QPoint(window.width() / 2, window.height() / 2);
            runTool(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QStringLiteral("--sync"), id,
                                                QString::number(std::max(0, to.x())), QString::number(std::max(0, to.y()))});
        } else {
            // From where it stands to past the notice's far corner.
            const QRect grown = window.united(notice);
            runTool(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QStringLiteral("--sync"), id,
                                                QString::number(grown.x()), QString::number(grown.y())});
            runTool(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QStringLiteral("--sync"), id,
                                                QString::number(grown.width()), QString::number(grown.height())});
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return frameOnServer(mover).intersects(notice); }, 5000))
            << "the window did not come onto the notice:" << where();
        EXPECT_TRUE(QTest::qWaitFor(clear, 5000)) << "the notice stays under the window (notice, windows):" << where();
        ASSERT_TRUE(shown);
        box->close();
    }
}
