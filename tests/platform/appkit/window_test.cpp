#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QPushButton>
#include <QScreen>
#include <QMouseEvent>
#include <QTest>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThread>
#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/appkit/application.h"
#include "platform/appkit/flush_pacing.h"
#include "platform/appkit/notification_center.h"
#include "platform/appkit/panel.h"
#include "platform/appkit/termination_signals.h"
#include "platform/appkit/view.h"
#include "platform/appkit/view_controller.h"
#include "platform/appkit/window.h"
#include "platform/appkit/window_background_move.h"
#include "platform/appkit/window_controller.h"

using ui::Rect;
using ui::Window;

namespace {

class Delegate : public QObject, public ui::WindowDelegate {
public:
    bool allow = false;
    std::vector<QString> log;
    bool windowShouldClose(Window*) override {
        log.push_back("should");
        return allow;
    }
    void windowWillClose(Window* w) override {
        log.push_back(w->isVisible() ? "will(visible)" : "will(hidden)");
    }
};

class Page : public ui::ViewController {
public:
    std::vector<QString>* log;
    explicit Page(std::vector<QString>* l) : log(l) {}
    ~Page() override { log->push_back("gone"); }

protected:
    void loadView() override {
        log->push_back("loadView");
        setView(new ui::View(Rect(0, 0, 10, 10)));
    }
    void viewDidLoad() override { log->push_back("didLoad"); }
    void viewWillAppear() override { log->push_back("willAppear"); }
    void viewDidAppear() override { log->push_back("didAppear"); }
    void viewWillDisappear() override { log->push_back("willDisappear"); }
    void viewDidDisappear() override { log->push_back("didDisappear"); }
};

}  // namespace

TEST(Window, RefusingDelegateKeepsTheWindowOpen) {
    QPointer<Window> window = new Window(Rect(0, 0, 300, 200), ui::StyleMask::titled | ui::StyleMask::closable);
    Delegate delegate;
    window->setDelegate(&delegate);
    int notified = 0;
    QObject observer;
    ui::NotificationCenter::defaultCenter().addObserver(&observer, Window::willCloseNotification, window,
                                                        [&](const ui::Notification&) { ++notified; });
    window->makeKeyAndOrderFront();
    window->performClose();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(delegate.log, (std::vector<QString>{"should"}));
    EXPECT_EQ(notified, 0);
    // The window manager's close button takes the same road.
    window->widget()->close();
    EXPECT_TRUE(window->isVisible());

    delegate.allow = true;
    delegate.log.clear();
    window->performClose();
    EXPECT_EQ(delegate.log, (std::vector<QString>{"should", "will(visible)"}));
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(window->isVisible());
    // Released when closed (the default): gone once deferred deletes run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST(Window, CloseDoesNotAskAndKeptWindowsStay) {
    QPointer<Window> window = new Window(Rect(0, 0, 300, 200), ui::StyleMask::titled);
    window->setReleasedWhenClosed(false);
    Delegate delegate;
    window->setDelegate(&delegate);
    window->orderFront();
    window->close();
    EXPECT_EQ(delegate.log, (std::vector<QString>{"will(visible)"}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(window.isNull());
    window->makeKeyAndOrderFront();
    EXPECT_TRUE(window->isVisible());
    delete window.data();
}

TEST(Window, StyleLevelAndGeometry) {
    Window window(Rect(0, 0, 400, 300), ui::StyleMask::borderless);
    window.setReleasedWhenClosed(false);
    EXPECT_TRUE(window.widget()->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(window.hasStandardButton(ui::WindowButton::close));
    window.setStyleMask(15);
    EXPECT_FALSE(window.widget()->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window.hasStandardButton(ui::WindowButton::zoom));
    window.setLevel(ui::WindowLevel::floating);
    EXPECT_TRUE(window.widget()->windowFlags() & Qt::WindowStaysOnTopHint);
    window.setLevel(ui::WindowLevel::normal);
    EXPECT_FALSE(window.widget()->windowFlags() & Qt::WindowStaysOnTopHint);

    window.setContentSize({500, 250});
    EXPECT_EQ(window.contentView()->frame(), Rect(0, 0, 500, 250));
    window.center();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(std::abs(window.widget()->geometry().center().x() - area.center().x()), 1);
    // Frames are global, y up from the bottom of the primary screen.
    window.setFrameOrigin({10, 20});
    const double screenHeight = QGuiApplication::primaryScreen()->geometry().height();
    EXPECT_EQ(window.widget()->geometry().bottom() + 1, int(screenHeight - 20));
    EXPECT_EQ(window.frame().origin, ui::Point(10, 20));
}

TEST(Window, ContentViewControllerAppearsAndIsReplaced) {
    std::vector<QString> log;
    Window window(Rect(0, 0, 300, 200), ui::StyleMask::titled);
    window.setReleasedWhenClosed(false);
    auto* first = new Page(&log);
    window.setContentViewController(first);
    EXPECT_EQ(log, (std::vector<QString>{"loadView", "didLoad"}));
    EXPECT_EQ(window.contentView(), first->view());
    EXPECT_EQ(first->view()->frame(), Rect(0, 0, 300, 200));  // fills the window
    log.clear();
    window.orderFront();
    EXPECT_EQ(log, (std::vector<QString>{"willAppear", "didAppear"}));
    log.clear();
    window.orderOut();
    EXPECT_EQ(log, (std::vector<QString>{"willDisappear", "didDisappear"}));
    window.orderFront();
    log.clear();
    window.setContentViewController(new Page(&log));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(log, (std::vector<QString>{"loadView", "didLoad", "willDisappear", "didDisappear", "willAppear",
                                         "didAppear", "gone"}));
}

TEST(ViewController, ChildViewAppearsWhenAddedToAShownWindow) {
    std::vector<QString> log;
    Window window(Rect(0, 0, 300, 200), ui::StyleMask::titled);
    window.setReleasedWhenClosed(false);
    window.orderFront();
    ui::ViewController parent;
    auto* child = new Page(&log);
    parent.addChild(child);
    EXPECT_EQ(parent.children(), (std::vector<ui::ViewController*>{child}));
    window.contentView()->addSubview(child->view());
    EXPECT_EQ(log, (std::vector<QString>{"loadView", "didLoad", "willAppear", "didAppear"}));
    child->view()->removeFromSuperview();
    EXPECT_EQ(log.back(), "didDisappear");
    child->removeFromParent();
    EXPECT_TRUE(parent.children().empty());
    delete child;
}

TEST(Window, KeyEquivalentsOfTheMainMenuWorkInWindows) {
    auto* menu = new ui::Menu("Main");
    auto* windowItem = new ui::MenuItem("Window");
    windowItem->setSubmenu(new ui::Menu("Window"));
    menu->addItem(windowItem);
    ui::Application::shared().setMainMenu(menu);
    int shown = 0;
    windowItem->submenu()->addItem(new ui::MenuItem("Show Main Window", [&](ui::MenuItem*) { ++shown; }, "0"));
    Window window(Rect(0, 0, 200, 100), ui::StyleMask::titled);
    window.setReleasedWhenClosed(false);
    window.makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));
    QTest::keyClick(window.widget(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(shown, 1);
    QTest::keyClick(window.widget(), Qt::Key_0);
    EXPECT_EQ(shown, 1);
    ui::Application::shared().setMainMenu(nullptr);
}

// A click that changes the page (a new content view, often a new window
// style) must not leave the key equivalents dead until the next click.
TEST(Window, KeyEquivalentsWorkRightAfterAPageChange) {
    auto* menu = new ui::Menu("Main");
    int quits = 0;
    menu->addItem(new ui::MenuItem("Quit", [&](ui::MenuItem*) { ++quits; }, "q"));
    ui::Application::shared().setMainMenu(menu);
    Window window(Rect(0, 0, 300, 200), ui::StyleMask::borderless);
    window.setReleasedWhenClosed(false);
    window.makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));
    // The control the user clicked has the focus and goes with its page.
    auto* page = new ui::View(Rect(0, 0, 300, 200));
    auto* button = new QPushButton(page);
    window.setContentView(page);
    button->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), button);
    window.setContentView(new ui::View(Rect(0, 0, 300, 200)));
    window.setStyleMask(ui::StyleMask::titled | ui::StyleMask::closable);
    // The event loop runs on, as it does for the user, but nobody clicks.
    (void)QTest::qWaitForWindowActive(window.widget(), 500);
    QWidget* receiver = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    ASSERT_TRUE(receiver) << "no window is active after the page change";
    QTest::keyClick(receiver, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    ui::Application::shared().setMainMenu(nullptr);
}

TEST(Panel, FloatingToolWindow) {
    ui::Panel panel(Rect(0, 0, 100, 100), ui::StyleMask::titled | ui::StyleMask::utilityWindow);
    EXPECT_FALSE(panel.isReleasedWhenClosed());
    panel.setFloatingPanel(true);
    EXPECT_EQ(panel.level(), ui::WindowLevel::floating);
    EXPECT_TRUE(panel.widget()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(panel.widget()->windowFlags() & Qt::Tool, Qt::Tool);
}

TEST(WindowController, ShowsAndOwnsItsWindow) {
    QPointer<Window> window = new Window(Rect(0, 0, 100, 100), ui::StyleMask::borderless);
    {
        ui::WindowController controller(window);
        EXPECT_FALSE(window->isReleasedWhenClosed());
        controller.showWindow();
        EXPECT_TRUE(window->isVisible());
        controller.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(window.isNull());
        EXPECT_FALSE(window->isVisible());
    }
    EXPECT_TRUE(window.isNull());
}

TEST(Application, StartingASecondCopyReopensTheFirst) {
    struct Reopen : ui::ApplicationDelegate {
        int asked = 0;
        bool lastVisible = true;
        bool applicationShouldHandleReopen(bool hasVisibleWindows) override {
            ++asked;
            lastVisible = hasVisibleWindows;
            return false;
        }
    } delegate;
    auto& app = ui::Application::shared();
    app.setDelegate(&delegate);
    const QString key = QString("tolkaro-test-%1").arg(QCoreApplication::applicationPid());
    using Role = ui::Application::InstanceRole;
    EXPECT_EQ(app.becomePrimaryInstance(key), Role::primary);
    // What a second copy does: finds the first, asks it to reopen and waits
    // for its answer.
    Role secondRole = Role::primary;
    std::unique_ptr<QThread> second(QThread::create([&] { secondRole = ui::Application::shared().becomePrimaryInstance(key); }));
    second->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return second->isFinished(); }, 3000));
    EXPECT_EQ(secondRole, Role::reopenedOther);
    EXPECT_EQ(delegate.asked, 1) << "the first copy had reopened before the second one ended";
    EXPECT_FALSE(delegate.lastVisible);
    app.setDelegate(nullptr);
}

// Sets environment variables for a test's life and puts them back after.
class ScopedEnvironment {
public:
    void set(const char* name, const QByteArray& value) {
        remember(name);
        qputenv(name, value);
    }
    void unset(const char* name) {
        remember(name);
        qunsetenv(name);
    }
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second.isNull())
                qunsetenv(it->first.constData());
            else
                qputenv(it->first.constData(), it->second);
        }
    }

private:
    void remember(const char* name) { saved_.emplace_back(name, qgetenv(name)); }
    std::vector<std::pair<QByteArray, QByteArray>> saved_;
};

// What fd 2 receives while it lives.
class CapturedStandardError {
public:
    CapturedStandardError() {
        file_.open();
        std::fflush(stderr);
        saved_ = ::dup(2);
        ::dup2(file_.handle(), 2);
    }
    QString text() {
        std::fflush(stderr);
        QFile read(file_.fileName());
        return read.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(read.readAll()) : QString();
    }
    ~CapturedStandardError() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }

private:
    QTemporaryFile file_;
    int saved_ = -1;
};

// The key belongs to one numeric user id, whatever USER says, in the user's
// runtime folder or else in a private folder of the user's own in the temp
// folder.
TEST(Application, TheInstanceKeyIsTheUserIdInTheRuntimeFolder) {
    ScopedEnvironment env;
    QTemporaryDir folder, temp;
    ASSERT_TRUE(folder.isValid() && temp.isValid());
    env.unset("USER");
    env.set("TMPDIR", temp.path().toLocal8Bit());
    const QString id = QString::number(::getuid());
    const QString own = temp.filePath("tolkaro-runtime-" + id);
    env.set("XDG_RUNTIME_DIR", folder.path().toLocal8Bit());
    EXPECT_EQ(ui::Application::instancePath("tolkaro"), folder.filePath("tolkaro-" + id));
    EXPECT_FALSE(QFileInfo::exists(own));
    env.unset("XDG_RUNTIME_DIR");
    EXPECT_EQ(ui::Application::instancePath("tolkaro"), QDir(own).filePath("tolkaro-" + id));
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(own).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
    env.set("XDG_RUNTIME_DIR", "/nonexistent-runtime-folder");
    EXPECT_EQ(ui::Application::instancePath("tolkaro"), QDir(own).filePath("tolkaro-" + id));
}

// Without a runtime folder, a place in the shared temp folder that another
// account made first (or that others may enter) is refused: the start says
// so and runs without the single-copy check, and puts nothing there.
TEST(Application, APrivateFolderThatIsNotPrivateIsRefused) {
    ScopedEnvironment env;
    env.unset("XDG_RUNTIME_DIR");
    const QString id = QString::number(::getuid());
    struct Case {
        const char* name;
        std::function<bool(const QString& path)> make;  // false: cannot be made by this account
    };
    const Case cases[] = {
        {"a folder others may enter",
         [](const QString& path) { return QDir().mkdir(path) && ::chmod(QFile::encodeName(path).constData(), 0777) == 0; }},
        {"a folder of another account",
         [](const QString& path) {
             return ::getuid() == 0 && QDir().mkdir(path) && ::chmod(QFile::encodeName(path).constData(), 0700) == 0 &&
                    ::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0;
         }},
        {"a link to a folder elsewhere",
         [](const QString& path) {
             const QString target = path + ".target";
             return QDir().mkdir(target) && ::chmod(QFile::encodeName(target).constData(), 0700) == 0 &&
                    QFile::link(target, path);
         }},
        {"a file", [](const QString& path) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        env.set("TMPDIR", temp.path().toLocal8Bit());
        const QString own = temp.filePath("tolkaro-runtime-" + id);
        if (!c.make(own)) {
            std::printf("skipped (this account cannot make it): %s\n", c.name);
            continue;
        }
        QString problem;
        EXPECT_TRUE(ui::Application::instancePath("tolkaro", &problem).isEmpty());
        EXPECT_TRUE(problem.contains(own)) << problem.toStdString();
        CapturedStandardError said;
        const QString key = QString("tolkaro-refused-%1").arg(QCoreApplication::applicationPid());
        EXPECT_EQ(ui::Application::shared().becomePrimaryInstance(key), ui::Application::InstanceRole::primary);
        EXPECT_TRUE(said.text().contains("running without the single-copy check")) << said.text().toStdString();
        EXPECT_TRUE(QDir(own).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
    }
}

// A copy that holds the key but never answers (stuck, or quitting) is waited
// for; a start either takes over once it has gone or says why it cannot run,
// naming the process that holds the key (never a process 0, whatever the lock
// file holds) so that the user can end it.
TEST(Application, ACopyThatDoesNotAnswerIsWaitedForAndNamed) {
    using Role = ui::Application::InstanceRole;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ScopedEnvironment env;
    env.set("XDG_RUNTIME_DIR", folder.path().toLocal8Bit());
    struct Case {
        const char* name;
        int holdSeconds;
        const char* written;  // what the lock file holds
        Role expected;
    };
    // A copy that stays holds the key well past the wait for it, which is
    // the quit deadline's.
    const int stays = ui::kQuitDeadlineMs / 1000 + 6;
    const Case cases[] = {
        {"a copy that ends after a second", 1, "", Role::primary},
        {"a copy that stays and wrote nothing", stays, "", Role::otherNotAnswering},
        {"a copy that stays under a number of a copy long gone", stays, "999999999\n", Role::otherNotAnswering},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = QString("tolkaro-silent-%1-%2").arg(QCoreApplication::applicationPid()).arg(&c - cases);
        const QString lock = ui::Application::instancePath(key) + ".lock";
        {
            QFile file(lock);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.written);
        }
        // Another process holds the lock, and nothing listens on the socket.
        QProcess holder;
        holder.start("flock", {"--exclusive", "--no-fork", lock, "sleep", QString::number(c.holdSeconds)});
        ASSERT_TRUE(holder.waitForStarted());
        QTest::qWait(300);
        QElapsedTimer clock;
        clock.start();
        CapturedStandardError said;
        EXPECT_EQ(ui::Application::shared().becomePrimaryInstance(key), c.expected);
        EXPECT_LT(clock.elapsed(), ui::kQuitDeadlineMs + 2500) << "a wait bound, not a benchmark";
        const QString text = said.text();
        EXPECT_FALSE(text.contains(QRegularExpression("process(es)? 0\\b|kill 0\\b"))) << text.toStdString();
        if (c.expected == Role::otherNotAnswering) {
            EXPECT_TRUE(text.contains(QString("End it (kill %1)").arg(holder.processId()))) << text.toStdString();
            EXPECT_FALSE(text.contains("999999999")) << text.toStdString();
        }
        holder.kill();
        holder.waitForFinished();
    }
}

TEST(Window, LevelsByKeyAndFirstResponder) {
    EXPECT_EQ(ui::WindowLevel::forKey(15), ui::WindowLevel::overlay);
    EXPECT_EQ(ui::WindowLevel::forKey(4), ui::WindowLevel::normal);
    EXPECT_EQ(ui::WindowLevel::forKey(21), ui::WindowLevel::normal);  // the count of keys names no level
    Window window(Rect(0, 0, 200, 100), ui::StyleMask::titled);
    window.setReleasedWhenClosed(false);
    auto* field = new ui::View(Rect(0, 0, 50, 20));
    window.contentView()->addSubview(field);
    window.makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));
    EXPECT_TRUE(window.makeFirstResponder(field));
    EXPECT_EQ(window.firstResponder(), field);
    EXPECT_TRUE(window.makeFirstResponder(nullptr));
    EXPECT_NE(window.firstResponder(), field);
    ui::View stranger;
    EXPECT_FALSE(window.makeFirstResponder(&stranger));
}

// A click on the background moves nothing; only a drag with the button held
// starts a move, once. A press whose release went elsewhere leaves nothing
// armed for later clicks.
TEST(Window, BackgroundMovesOnlyOnADragNeverOnAClick) {
    ui::Window window(ui::Rect(100, 100, 300, 200), ui::StyleMask::titled);
    window.setMovableByWindowBackground(true);
    int moves = 0;
    ui::setBackgroundMoveHandler(window, [&] { ++moves; });
    window.makeKeyAndOrderFront();
    QWidget* widget = window.widget();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
    const int far = QApplication::startDragDistance() + 10;

    // Plain clicks, far apart: no move.
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(250, 150));
    QTest::mouseMove(widget, QPoint(20 + far, 20));
    EXPECT_EQ(moves, 0);

    // A press whose release never arrives, then moves without a button
    // (delivered as to a window that tracks the pointer), then a button
    // held again without a new press.
    widget->setMouseTracking(true);
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(30, 30));
    QMouseEvent buttonless(QEvent::MouseMove, QPointF(30 + far, 30), widget->mapToGlobal(QPointF(30 + far, 30)),
                           Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &buttonless);
    QMouseEvent later(QEvent::MouseMove, QPointF(30 + 2 * far, 30), widget->mapToGlobal(QPointF(30 + 2 * far, 30)),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &later);
    EXPECT_EQ(moves, 0) << "a lost release leaves no move armed";

    // A real drag: one move.
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(40, 40));
    QMouseEvent drag(QEvent::MouseMove, QPointF(40 + far, 40), widget->mapToGlobal(QPointF(40 + far, 40)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drag);
    QApplication::sendEvent(widget, &drag);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(40 + far, 40));
    EXPECT_EQ(moves, 1);
}

// Slow work kept out of a window's first frame runs once that frame is on
// screen: never before, once only, and not at all when its context is gone.
TEST(Window, WorkAfterTheFirstFrameWaitsForIt) {
    Window window(Rect(0, 0, 300, 200), ui::StyleMask::titled);
    window.setReleasedWhenClosed(false);
    int ran = 0;
    int dropped = 0;
    window.afterFirstFrame(nullptr, [&] { ++ran; });
    {
        QObject gone;
        window.afterFirstFrame(&gone, [&] { ++dropped; });
    }
    QTest::qWait(20);
    EXPECT_FALSE(window.hasDrawnFirstFrame());
    EXPECT_EQ(ran, 0) << "ran before the window was shown";

    window.makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.widget()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran == 1; }, 5000));
    EXPECT_TRUE(window.hasDrawnFirstFrame());
    EXPECT_EQ(dropped, 0);

    // Once drawn, later work still goes through the event loop, then runs.
    int later = 0;
    window.afterFirstFrame(nullptr, [&] { ++later; });
    EXPECT_EQ(later, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return later == 1; }, 5000));
    window.widget()->update();
    QTest::qWait(50);
    EXPECT_EQ(ran, 1);
    window.close();
}

// A window composed through OpenGL flushes once a frame at most, and after a
// flush leaves the thread free as long as the flush took, up to two frames.
TEST(FlushPacing, WaitsForTheFrameAndForAsLongAsTheLastFlushTook) {
    constexpr double frame = 16;
    struct Case {
        const char* what;
        double lastStart, lastEnd;  // the last flush; a negative start: none yet
        double now;
        double wait;
    };
    const Case cases[] = {
        {"the first flush", -1, -1, 0, 0},
        {"a cheap flush: the rest of its frame", 100, 101, 105, 11},
        {"a cheap flush, a frame later", 100, 101, 116, 0},
        {"a cheap flush, long after", 100, 101, 500, 0},
        {"a 10 ms flush: as long again after it", 100, 110, 110, 10},
        {"a 10 ms flush, asked later", 100, 110, 117, 3},
        {"a 10 ms flush, its free spell over", 100, 110, 120, 0},
        {"a 100 ms turn: two frames after it, not 100 ms", 100, 200, 200, 32},
        {"a 100 ms turn, two frames passed", 100, 200, 232, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui::FlushPacing pacing(frame);
        if (c.lastStart >= 0) pacing.flushed(c.lastStart, c.lastEnd);
        EXPECT_DOUBLE_EQ(pacing.waitMs(c.now), c.wait);
    }
}
