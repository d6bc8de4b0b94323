#include "page_test_fixture.h"

namespace {

class SettingsIconTest : public PageTest {};

} // namespace

TEST_F(SettingsIconTest, TheSettingsIconShowsTheSettingsWindowEachTime) {
    openPage();
    ui::Window* settings = VtGlobalOptionManager::shared().settingWindow();
    ASSERT_TRUE(settings);
    settings->close();
    EXPECT_FALSE(settings->isVisible());
    page->handleOptionBarItem(TranslateOptionView::kSettingsTag);
    EXPECT_TRUE(settings->isVisible());
    // Opened from the floating subtitles, it stays above them.
    EXPECT_EQ(settings->parentWindow(), page->view()->window());
    settings->close();
    page->handleOptionBarItem(TranslateOptionView::kSettingsTag);
    EXPECT_TRUE(settings->isVisible()) << "closing only takes it off screen";
    settings->close();
}
