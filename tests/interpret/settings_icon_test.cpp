#include "page_test_fixture.h"

#include "shell/loading_view.h"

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

// The window shows its controls while the language lists are still on their
// way (a slow service here: the lists are held). A click on the gear then,
// routed by the window to whatever lies at that spot, opens the settings;
// the languages' loading hint over the page takes no click of its own.
TEST_F(SettingsIconTest, TheGearOpensTheSettingsWhileTheLanguagesLoad) {
    holdLanguages();
    openPage(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->widget()));
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 2; }));
    ASSERT_TRUE(page->tipView() && page->tipView()->superview() == page->view()) << "the loading hint shows";
    ui::Window* settings = VtGlobalOptionManager::shared().settingWindow();
    ASSERT_TRUE(settings);
    settings->close();

    page->view()->layoutSubtreeIfNeeded();
    clickThroughWindow(page->optionView()->settingImg());
    EXPECT_TRUE(settings->isVisible()) << "the first click on the gear opened nothing";
    settings->close();
    service.releaseHeld();
}
