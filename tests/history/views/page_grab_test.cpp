/*
 * Saves sessions through the fixture, puts the real export page and the history popup into a test
 * window, and compares single pixels of the grabbed window with the colours expected there. Rows
 * arrive through the event loop after loading starts, so each test waits for the listing before it
 * grabs. The grabs also pass through keep(), which writes a picture only when a folder is given.
 */
#include <QDir>
#include <QPointer>

#include "history/views/history_view.h"
#include "history/views/subtitle_detail_alert_view.h"
#include "history/views/subtitle_export_vc.h"
#include "history_views_fixture.h"
#include "shell/setting_select_btn_view.h"
#include "platform/appkit/constraint_maker.h"
#include "shell/shell_test_support.h"

namespace {

// The pages drawn offscreen and checked by their pixels; with
// TOLKARO_GRAB_DIR set the pictures are kept there to look at.
class HistoryGrabTest : public HistoryViewsFixture {
protected:
    void keep(const QImage& image, const QString& name) {
        const QString folder = qEnvironmentVariable("TOLKARO_GRAB_DIR");
        if (!folder.isEmpty()) image.save(QDir(folder).filePath(name));
    }
    // Each channel may be off by at most 11: against white, 244 passes and 243 does not.
    static bool near(QColor c, QColor expected) {
        return std::abs(c.red() - expected.red()) < 12 && std::abs(c.green() - expected.green()) < 12 &&
               std::abs(c.blue() - expected.blue()) < 12;
    }
};

TEST_F(HistoryGrabTest, ExportPageWithItsDetailPopup) {
    saveList({session("1765533600", 1765533600, "2026-12-12 10:00:00", 3),
              session("1765447200", 1765447200, "2026-12-11 10:00:00", 0)});
    TestWindow host(900, 500);
    // Declared after the window, so the page is destroyed first.
    SubtitleExportVC page(tool.get());
    host.content()->addSubview(page.view());
    page.view()->setFrame(ui::Rect(300, 0, 600, 500));
    page.loadData();
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); })) << "the listing never came";
    QImage list = grabView(host.content());
    keep(list, "subtitle-export-page.png");
    EXPECT_TRUE(near(pixelAt(list, host.content(), {310, 250}), Qt::white));

    auto* cell = qobject_cast<SubtitleExportCell*>(page.contentView()->mTableView()->viewAtColumn(0, 0, true));
    ASSERT_TRUE(cell);
    clickView(cell->lookBtn());
    QImage detail = grabView(host.content());
    keep(detail, "session-detail-popup.png");
    // The white box sits centred over a darkened page.
    EXPECT_TRUE(near(pixelAt(detail, host.content(), {450, 120}), Qt::white));
    // (20, 20) is left of the page, which starts at x 300, so this holds only if the popup darkens
    // the whole window content.
    EXPECT_LT(pixelAt(detail, host.content(), {20, 20}).red(), 100);
}

TEST_F(HistoryGrabTest, HistoryPopupOverItsOwner) {
    saveList({session("1765533600", 1765533600, "2026-12-12 10:00:00", 1)});
    insertDbSession("1765447200", 1765447200, 22, {{1, 1.0}});
    TestWindow host(900, 600);
    auto* popup = new HistoryView(ui::Rect(), store.get(), tool.get());
    host.content()->addSubview(popup);
    // The popup is built with an empty rectangle; the pinned edges give it the window's size.
    ui::snp(popup).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    ASSERT_TRUE(waitUntil([&] { return !popup->isLoading(); }));
    QImage image = grabView(host.content());
    keep(image, "history-popup.png");
    EXPECT_TRUE(near(pixelAt(image, host.content(), {450, 80}), QColor(0xF9, 0xF9, 0xF9)));
}

}  // namespace
