#include "account/setting_main_vc.h"

#include <gtest/gtest.h>

#include "api/defaults_fixture.h"
#include "history/saved_session_list.h"
#include "history/views/subtitle_export_vc.h"
#include "platform/appkit/window.h"
#include "support/wait_until.h"

namespace {

class SettingMainVCTest : public DefaultsFixture {};

TEST_F(SettingMainVCTest, TheSettingsWindowShowsTheSubtitleExportPageWithTheSavedSessions) {
    SavedSessionList list;
    VtHistoryListModel session;
    session.title = QStringLiteral("同声传译");
    session.time = QStringLiteral("2026-12-12 10:00:00");
    session.fileName = QStringLiteral("1765533600");
    list.sessions = {session};
    list.save();

    ui::Window window(ui::Rect(0, 0, 900, 500), ui::StyleMask::titled);
    window.setReleasedWhenClosed(false);
    auto* page = new SettingMainVC;
    window.setContentViewController(page);
    window.orderFront();
    SubtitleExportVC* exportPage = page->subtitleExportPage();
    ASSERT_TRUE(exportPage);
    ASSERT_TRUE(waitUntil([&] { return exportPage->contentView()->dataArr.size() == 1; }));
    EXPECT_EQ(exportPage->view()->superview(), page->view()) << "its popups cover the window's content";
    EXPECT_EQ(exportPage->view()->frame().size, ui::Size(600, 500));
    window.close();
}

}  // namespace
