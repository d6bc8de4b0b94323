// A session notice told in the floating subtitle window while the session
// runs, on a real X server with a window manager: the user's click on 结束,
// and then on 开始, at the middle of the button, reaches the button while the
// notice is up, whatever the notice's place.

#include "../live_window_test_fixture.h"

#include "session/session_notice.h"
#include "support/test_window_manager.h"
#include "support/visible_windows.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStandardPaths>
#include <QWindow>

namespace {

class NoticeBesideControlsX11 : public LiveWindowTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
        if (!TestWindowManager::isInstalled()) GTEST_SKIP() << "needs openbox";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "needs xdotool";
        const QString failed = manager.start();
        ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
        LiveWindowTest::SetUp();
    }
    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(widget)) widget->close();
        LiveWindowTest::TearDown();
        manager.stop();
    }

    // The floating page as the app makes it, in the middle of the screen,
    // its notices the app's boxes.
    void open() {
        window = std::make_unique<ui::Window>(ui::Rect{0, 0, 900, 200}, ui::StyleMask::borderless);
        VtTranslatePagerVC::Services s = services();
        s.noticeIn = nullptr;
        s.sessionNoticeIn = [](const QString& message, const QString& detail, ui::View* where, const QObject* session) {
            showSessionNotice(where, message, detail, session);
        };
        page = new VtTranslatePagerVC(s);
        window->setContentViewController(page);
        window->setLevel(ui::WindowLevel::forKey(15)); // kept above, as the app keeps it
        window->center();
        window->makeKeyAndOrderFront();
        ASSERT_TRUE(waitUntil([&] { return page->leftModel() && page->rightModel(); }));
        ASSERT_TRUE(waitUntil([&] { return window->widget()->windowHandle()->isExposed(); }, 10000));
    }

    // The shown notice saying `part`, once the window manager has framed it
    // and the X server shows it.
    static QMessageBox* framedNotice(const QString& part) {
        QMessageBox* found = nullptr;
        (void)waitUntil(
            [&] {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (auto* box = qobject_cast<QMessageBox*>(widget);
                        box && box->isVisible() && box->text().contains(part) && box->windowHandle() &&
                        box->windowHandle()->isExposed() &&
                        runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(box->winId()),
                                                          QStringLiteral("_NET_FRAME_EXTENTS")})
                            .contains(QStringLiteral(" = ")))
                        found = box;
                return found != nullptr;
            },
            10000);
        return found;
    }

    // Ready as a user finds it: nothing of the page itself lies over the
    // button (the languages' loading view has gone).
    bool pageReady() {
        return waitUntil(
            [&] {
                CustomButton* button = page->optionView()->startBtn();
                QWidget* there = QApplication::widgetAt(button->mapToGlobal(button->rect().center()));
                return there && (there == button || button->isAncestorOf(there) || qobject_cast<QMessageBox*>(there->window()));
            },
            10000);
    }

    // The user's click (XTEST) at the middle of the start button, on
    // whatever the screen shows there.
    void clickStart() {
        CustomButton* button = page->optionView()->startBtn();
        const QPoint middle = button->mapToGlobal(button->rect().center());
        runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(middle.x()),
                                            QString::number(middle.y()), QStringLiteral("click"), QStringLiteral("1")});
    }

    TestWindowManager manager;
};

} // namespace

TEST_F(NoticeBesideControlsX11, TheStartButtonTakesTheClickWhileANoticeIsUp) {
    defaults().set(DefaultsKeys::tcTranslationType(), 1);
    ASSERT_NO_FATAL_FAILURE(open());
    const int before = backend->recognizersCreated();
    pressStart();
    ASSERT_TRUE(waitCapturing());
    ASSERT_TRUE(waitUntil([&] { return backend->recognizersCreated() == before + 1; }));
    ASSERT_TRUE(pageReady());
    deliver(before, Step::audioLost(1.5, 10));
    QMessageBox* notice = framedNotice(QStringLiteral("识别仍在继续"));
    ASSERT_TRUE(notice) << "the notice never showed";
    const QPointer<QMessageBox> shown(notice);

    const auto where = [&] {
        CustomButton* button = page->optionView()->startBtn();
        const QRect b(button->mapToGlobal(QPoint(0, 0)), button->size());
        const QRect n = shown ? shown->frameGeometry() : QRect();
        const QRect w = window->widget()->frameGeometry();
        return QStringLiteral("button %1,%2 %3x%4; notice %5,%6 %7x%8; window %9,%10 %11x%12")
            .arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height())
            .arg(n.x()).arg(n.y()).arg(n.width()).arg(n.height())
            .arg(w.x()).arg(w.y()).arg(w.width()).arg(w.height()).toStdString();
    };
    clickStart();
    EXPECT_TRUE(waitUntil([&] { return !page->isPlaying(); }, 5000)) << "结束 did not take the click; " << where();
    ASSERT_TRUE(shown && shown->isVisible()) << "the notice stays until read";
    ASSERT_TRUE(pageReady());
    clickStart();
    EXPECT_TRUE(waitUntil([&] { return page->isPlaying(); }, 5000)) << "开始 did not take the click; " << where();
    EXPECT_TRUE(shown && shown->isVisible());
    pressStart();
}
