#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "support/own_window_manager.h"

#include "history/views/subtitle_detail_alert_view.h"
#include "platform/appkit/window.h"
#include "platform/audio/fake_audio_player.h"
#include "platform/audio/fake_input_queue.h"
#include "shell/custom_tip_view.h"
#include "shell/tip_alert_view.h"
#include "voice/recording_tool.h"

namespace {

// A view's place on the screen.
QRect onScreen(const QWidget* view) { return QRect(view->mapToGlobal(QPoint(0, 0)), view->size()); }

QColor pixelAt(QPoint point) {
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0, point.x(), point.y(), 1, 1).toImage();
    return image.isNull() ? QColor() : image.pixelColor(0, 0);
}

// The export chooser and the success popup of a session's detail, in a
// window framed by a window manager of this test's own.
class ExportPopupsX11 : public OwnWindowManagerTest {};

}  // namespace

// The chooser opens against the share icon that opened it, inside the
// detail's box and so on its window, wide enough for its labels, and opens
// again after it was closed; the success popup opens inside the window it
// belongs to, in front of the detail.
TEST_F(ExportPopupsX11, TheChooserAndTheSuccessPopupOpenOnTheirWindow) {
    QTemporaryDir dir;
    audio::FakeInputQueueFactory queues;
    audio::FakeAudioPlayerFactory players;
    RecordingTool tool(dir.path(), queues, players);
    // The settings window: drawn for 900 x 600, shown at 900 x 500.
    ui::Window window(ui::Rect(0, 0, 900, 500), ui::StyleMask::titled | ui::StyleMask::closable);
    window.center();
    window.makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.widget()));
    // Framed once the window manager has taken it (one started after the
    // window was shown takes it as well): only then is its place final.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.widget()->windowHandle()->frameMargins().top() > 0; }, 10000))
        << "the window manager never framed the window";
    VtHistoryListModel session;
    session.fileName = QStringLiteral("1765533600");
    auto* detail = openSessionDetail(window.contentView(), session, &tool, {});
    ASSERT_TRUE(detail);
    // The client area of the window, as the screen shows it.
    const QRect content = window.widget()->geometry();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first opening" : "second opening");
        detail->didTap();
        SubtitleDetailAlertShareView* chooser = nullptr;
        for (ui::View* v : window.contentView()->subviews())
            if (auto* c = qobject_cast<SubtitleDetailAlertShareView*>(v)) chooser = c;
        ASSERT_TRUE(chooser);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return chooser->contentView()->isVisible() && !chooser->hasPendingLayoutPass(); }, 3000));
        const QRect box = onScreen(chooser->contentView());
        const QRect detailBox = onScreen(detail->contentView());
        const QRect icon = onScreen(detail->iconImg());
        EXPECT_TRUE(detailBox.contains(box)) << "box at " << box.x() << "," << box.y() << " " << box.width()
                                             << "x" << box.height();
        EXPECT_TRUE(content.contains(box));
        EXPECT_GE(box.top(), icon.bottom()) << "below the icon that opened it";
        EXPECT_LE(box.top() - icon.bottom(), 20);
        EXPECT_NEAR(box.right(), icon.right(), 40) << "under the icon";
        for (ui::View* label : {static_cast<ui::View*>(chooser->titleLab()), static_cast<ui::View*>(chooser->selectLab()),
                                static_cast<ui::View*>(chooser->select1Lab())})
            EXPECT_TRUE(box.contains(onScreen(label))) << "a label is cut off";
        // What the screen shows there is the chooser's white box.
        EXPECT_TRUE(QTest::qWaitFor([&] { return pixelAt(box.center() + QPoint(0, box.height() / 2 - 4)) == Qt::white; },
                                    3000));
        const QPointer<SubtitleDetailAlertShareView> closed(chooser);
        chooser->didTap1();
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed.isNull(); }, 3000)) << "the chooser is freed";
    }

    TipAlertView::showSuccess(window.contentView(), QStringLiteral("导出成功"), QStringLiteral("确定"));
    CustomSuccessTipView* success = TipAlertView::shared().suceessView();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return success->bgView()->isVisible() && !success->hasPendingLayoutPass(); }, 3000));
    EXPECT_EQ(success->window(), detail->window());
    EXPECT_TRUE(content.contains(onScreen(success->bgView()))) << "the popup lies inside its window";
    const QPoint middle = onScreen(success->bgView()).center();
    QWidget* top = QApplication::widgetAt(middle);
    ASSERT_TRUE(top);
    EXPECT_TRUE(success->isAncestorOf(top) || top == success) << "the popup is in front of the detail";
    TipAlertView::shared().sureTip1();
}
