#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QOpenGLWidget>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include "support/own_window_manager.h"
#include "support/software_gl_kept.h"

#include <cstdlib>

#include "platform/appkit/graphics_context.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

namespace {

void settle(int ms = 300) { QTest::qWait(ms); }

// A view that fills itself with one grey and counts its draws.
class GreyView : public ui::View {
public:
    using ui::View::View;
    int grey = 0;
    int draws = 0;
    void draw(ui::GraphicsContext& context, const ui::Rect&) override {
        ++draws;
        context.fillRect(bounds(), ui::Color::grey(grey / 255.0));
    }
};

// Where the window's outer frame lies on the screen (decorations included).
QRect outer(const ui::Window& window) { return window.widget()->frameGeometry(); }

// A window manager of this test's own, so windows get frames as on a desktop.
class WindowX11 : public OwnWindowManagerTest {
protected:
    void SetUp() override {
        OwnWindowManagerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        settle(1500);
    }
};

}  // namespace

// The sign-in and home pages restyle and resize the main window at every
// sign-in and sign-out: the window must stay where it is, not creep by the
// size of its decorations each time.
TEST_F(WindowX11, RestylingAndResizingKeepsThePlace) {
    ui::Window window(ui::Rect(0, 0, 1000, 500), ui::StyleMask::closable);
    window.makeKeyAndOrderFront();
    window.setStyleMask(15);
    window.center();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.widget()));
    // The window manager frames the window in its own time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return outer(window) != window.widget()->geometry(); }, 20000));
    settle();
    const QRect start = outer(window);
    // True once the window manager has given the window `size` around the
    // first centre; a window that creeps never gets there.
    const auto placed = [&](QSize size) {
        return QTest::qWaitFor(
            [&] {
                const QPoint centre = outer(window).center();
                return window.widget()->size() == size && std::abs(centre.x() - start.center().x()) <= 2 &&
                       std::abs(centre.y() - start.center().y()) <= 2;
            },
            5000);
    };
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Sign-out: the login page's 800 x 550 around the same centre.
        const ui::Rect f = window.frame();
        window.setStyleMask(ui::StyleMask::titled);
        window.setStyleMask(15);
        window.setFrame(ui::Rect(f.origin.x + (f.size.width - 800) / 2, f.origin.y + (f.size.height - 550) / 2, 800, 550));
        ASSERT_TRUE(placed(QSize(800, 550))) << "outer frame at " << outer(window).center().x() << ","
                                              << outer(window).center().y();
        // Sign-in: back to the first size around the same centre.
        const ui::Rect g = window.frame();
        window.setFrame(ui::Rect(g.origin.x + (g.size.width - 1000) / 2, g.origin.y + (g.size.height - 500) / 2, 1000,
                                 500));
        ASSERT_TRUE(placed(QSize(1000, 500))) << "outer frame at " << outer(window).center().x() << ","
                                               << outer(window).center().y();
    }
}

TEST_F(WindowX11, CenterPutsTheWholeWindowInTheMiddle) {
    ui::Window window(ui::Rect(0, 0, 800, 550), ui::StyleMask::titled | ui::StyleMask::closable);
    window.makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.widget()));
    settle();
    window.center();
    settle();
    const QRect area = window.widget()->screen()->availableGeometry();
    EXPECT_NEAR(outer(window).center().x(), area.center().x(), 2);
    EXPECT_NEAR(outer(window).center().y(), area.center().y(), 2);
}

// A window opened from a floating one (the settings of the floating
// subtitles) stays above it, also when the floating one is brought to the
// front again: what shows where both overlap is the child.
TEST_F(WindowX11, AChildWindowStaysAboveItsFloatingParent) {
    ui::Window parent(ui::Rect(0, 0, 700, 300), ui::StyleMask::titled);
    parent.setLevel(ui::WindowLevel::forKey(15));
    parent.setBackgroundColor(ui::Color::rgb(1, 0, 0, 1));
    parent.makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.widget()));
    settle();
    ui::Window child(ui::Rect(0, 0, 500, 400), ui::StyleMask::titled | ui::StyleMask::closable);
    child.setBackgroundColor(ui::Color::rgb(0, 1, 0, 1));
    parent.addChildWindow(&child);
    child.makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(child.widget()));
    settle();
    EXPECT_EQ(child.parentWindow(), &parent);
    const QRect overlap = parent.widget()->geometry() & child.widget()->geometry();
    ASSERT_FALSE(overlap.isEmpty());
    const auto shown = [&] {
        const QImage image =
            QGuiApplication::primaryScreen()->grabWindow(0, overlap.center().x(), overlap.center().y(), 1, 1).toImage();
        return image.isNull() ? QColor() : image.pixelColor(0, 0);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == QColor(0, 255, 0); }, 5000))
        << "the overlap shows " << shown().name().toStdString();
    parent.makeKeyAndOrderFront();
    settle();
    EXPECT_EQ(shown(), QColor(0, 255, 0)) << "the floating parent came over its child";

    // Another parent takes the child over; once that one is gone the child
    // is a plain window again.
    auto* other = new ui::Window(ui::Rect(0, 0, 300, 200), ui::StyleMask::titled);
    other->addChildWindow(&child);
    EXPECT_EQ(child.parentWindow(), other);
    EXPECT_EQ(child.widget()->windowType(), Qt::Dialog);
    delete other;
    EXPECT_EQ(child.parentWindow(), nullptr);
    EXPECT_EQ(child.widget()->windowType(), Qt::Window);
}

// A window holding a view drawn through OpenGL (as a web view is) composes
// and presents its whole image at every flush. Asked to repaint faster than
// the screen's frames (a wheel spun over a list), it flushes once a frame at
// most, and the last change still reaches the screen.
TEST_F(WindowX11, RepaintsAskedFasterThanFramesFlushAtTheirPaceAndTheLastOneShows) {
    keepSoftwareGlDriverLoaded();
    ui::Window window(ui::Rect(0, 0, 600, 400), ui::StyleMask::titled);
    auto* content = new GreyView(ui::Rect(0, 0, 600, 400));
    window.setContentView(content);
    // Before the window exists on the screen: it is made to compose through OpenGL.
    auto* drawnThroughOpenGL = new QOpenGLWidget(window.widget());
    drawnThroughOpenGL->setGeometry(560, 360, 40, 40);
    window.makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.widget()));
    if (window.widget()->windowHandle()->surfaceType() != QSurface::OpenGLSurface)
        GTEST_SKIP() << "this X server composes no window through OpenGL";
    drawnThroughOpenGL->raise();
    settle();
    const QPoint middle = window.widget()->mapToGlobal(QPoint(300, 200));
    const auto shown = [&] {
        return qGray(QGuiApplication::primaryScreen()->grabWindow(0, middle.x(), middle.y(), 1, 1).toImage().pixel(0, 0));
    };

    constexpr int asked = 40;
    content->draws = 0;
    for (int i = 1; i <= asked; ++i) {
        content->grey = 100 + i;
        content->setNeedsDisplay(true);
        QCoreApplication::processEvents();
    }
    const int drawnWhileAsked = content->draws;
    EXPECT_LE(drawnWhileAsked, asked / 2) << "each repaint asked was flushed at once";
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(shown() - (100 + asked)) <= 2; }, 5000))
        << "the last change did not reach the screen: it shows grey " << shown();
    window.close();
}
