#include "settings_fixture.h"

#include "account/voice_setting_vc.h"
#include "common/color_from_hex.h"
#include "platform/appkit/layer.h"

namespace {

const ui::Color kChosenBackground = *colorFromHexString(QStringLiteral("#F3FCF2"), 1);
const ui::Color kChosenTitle = *colorFromHexString(QStringLiteral("#77B971"), 1);

class VoicePageTest : public SettingsTest {
protected:
    void loadPage() {
        host = std::make_unique<SettingsTestWindow>(600, 500);
        page = new VoiceSettingVC;
        host->window->setContentViewController(page);
        page->view()->layoutSubtreeIfNeeded();
    }
    void TearDown() override {
        host.reset();
        SettingsTest::TearDown();
    }
    // Which tile has the chosen look; -1 when neither or both do.
    int chosenTile() const {
        auto looksChosen = [](SettingSelectBtnView* tile) {
            const bool chosen = tile->layer()->backgroundColor() == kChosenBackground &&
                                tile->titleLab()->textColor() == kChosenTitle && !tile->iconImg()->isHidden() &&
                                tile->layer()->borderWidth() == 0;
            const bool other = tile->layer()->backgroundColor() == ui::Color::clear() &&
                               tile->titleLab()->textColor() == ui::Color::black() && tile->iconImg()->isHidden() &&
                               tile->layer()->borderWidth() == 1;
            EXPECT_TRUE(chosen || other);
            return chosen;
        };
        const bool system = looksChosen(page->systemBtn());
        const bool mic = looksChosen(page->micBtn());
        return system == mic ? -1 : (system ? 0 : 1);
    }

    std::unique_ptr<SettingsTestWindow> host;
    VoiceSettingVC* page = nullptr;
};

TEST_F(VoicePageTest, OpensOnTheLiveSourceAndAClickStoresAndAnnouncesIt) {
    loadPage();
    EXPECT_EQ(page->tip1Lab()->stringValue(), QStringLiteral("输入设备"));
    EXPECT_EQ(page->systemBtn()->titleLab()->stringValue(), QStringLiteral("系统声音"));
    EXPECT_EQ(page->micBtn()->titleLab()->stringValue(), QStringLiteral("麦克风声音"));
    EXPECT_EQ(page->selectIndex(), 0);
    EXPECT_EQ(chosenTile(), 0);
    EXPECT_EQ(page->systemBtn()->frame(), ui::Rect(40, page->systemBtn()->frame().origin.y, 130, 40));
    EXPECT_EQ(page->micBtn()->frame().origin.x, 180);
    EXPECT_FALSE(stored()) << "opening writes nothing";

    clickView(page->micBtn());
    EXPECT_EQ(chosenTile(), 1);
    EXPECT_TRUE(options().isMicRelay());
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, VtGlobalOptionManager::changTranslateSettingMic);
    ASSERT_TRUE(posted[0].stored);
    EXPECT_TRUE(posted[0].stored->isMicRelay);

    clickView(page->micBtn()); // the chosen tile again: stored and announced once more
    EXPECT_EQ(count(VtGlobalOptionManager::changTranslateSettingMic), 2);
    EXPECT_EQ(chosenTile(), 1);

    clickView(page->systemBtn());
    EXPECT_EQ(chosenTile(), 0);
    EXPECT_FALSE(stored()->isMicRelay);
}

TEST_F(VoicePageTest, ClicksDuringATranslationChangeNothing) {
    options().showTranslateWindow();
    loadPage();
    options().isTranslate = true;
    posted.clear();
    clickView(page->micBtn());
    EXPECT_EQ(chosenTile(), 0);
    EXPECT_FALSE(options().isMicRelay());
    EXPECT_TRUE(posted.empty());
    EXPECT_FALSE(stored());
}

TEST_F(VoicePageTest, FollowsTheSourceChangedElsewhere) {
    options().setIsMicRelay(true);
    loadPage();
    EXPECT_EQ(chosenTile(), 1);
    options().setIsMicRelay(false);
    EXPECT_EQ(page->selectIndex(), 0);
    EXPECT_EQ(chosenTile(), 0);
}

} // namespace
