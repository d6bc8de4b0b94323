#include "settings_fixture.h"

#include "account/setting_main_vc.h"
#include "account/subtitle_setting_vc.h"
#include "account/translate_setting_vc.h"
#include "account/voice_setting_vc.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/layer.h"

namespace {

const ui::Color kAccent = ui::Color::rgb(15 / 255.0, 227 / 255.0, 189 / 255.0, 1);
const QString kNodeList = QStringLiteral("/api/SecretKey/GetList");

// The settings window's content in a 900 x 500 window, as the options make it.
class SettingMainTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        host = std::make_unique<SettingsTestWindow>(900, 500);
        vc = new SettingMainVC;
        host->window->setContentViewController(vc);
        host->window->contentView()->layoutSubtreeIfNeeded();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        host.reset();
        SettingsTest::TearDown();
    }

    // Which tab is lit, judged by the tabs' own look; -1 for none.
    int litTab() const {
        int lit = -1;
        SettingMainCustomView* tabs[] = {vc->leftView()->viceoBtn(), vc->leftView()->subtitleBtn(),
                                         vc->leftView()->historyBtn()};
        for (int i = 0; i < 3; ++i) {
            const bool on = tabs[i]->layer()->backgroundColor() == kAccent &&
                            tabs[i]->titleLab()->textColor() == ui::Color::white();
            if (on) {
                EXPECT_EQ(lit, -1) << "two tabs lit";
                lit = i;
            }
        }
        return lit;
    }
    // The page whose view is shown in the window, or none.
    ui::ViewController* shownPage() const {
        std::vector<ui::ViewController*> shown;
        for (ui::ViewController* child : vc->children())
            if (child->view()->superview() == vc->view())
                shown.push_back(child);
        EXPECT_LE(shown.size(), 1u);
        return shown.empty() ? nullptr : shown.front();
    }

    std::unique_ptr<SettingsTestWindow> host;
    SettingMainVC* vc = nullptr;
};

TEST_F(SettingMainTest, FirstOpeningShowsTheVoicePageAndAsksNothing) {
    EXPECT_EQ(vc->selectIndex(), 0);
    EXPECT_EQ(litTab(), 0);
    EXPECT_TRUE(vc->hasVoiceVC());
    EXPECT_EQ(shownPage(), vc->voiceVC());
    EXPECT_FALSE(vc->hasSubtitleVC());
    EXPECT_FALSE(vc->hasSubtitleExportVC());
    EXPECT_FALSE(vc->hasTranslateSettingVC());
    QTest::qWait(50);
    EXPECT_TRUE(service.requestsTo(kNodeList).isEmpty());
    EXPECT_EQ(vc->titleLab()->stringValue(), QStringLiteral("设置"));
    EXPECT_EQ(vc->leftView()->viceoBtn()->titleLab()->stringValue(), QStringLiteral("声音设置"));
    EXPECT_EQ(vc->leftView()->subtitleBtn()->titleLab()->stringValue(), QStringLiteral("字幕设置"));
    EXPECT_EQ(vc->leftView()->historyBtn()->titleLab()->stringValue(), QStringLiteral("字幕导出"));
}

TEST_F(SettingMainTest, FirstTabClickMakesEveryPageAndAsksForTheNodesOnce) {
    clickView(vc->leftView()->viceoBtn()); // the tab already lit
    EXPECT_EQ(litTab(), 0);
    EXPECT_EQ(shownPage(), vc->voiceVC());
    EXPECT_TRUE(vc->hasSubtitleVC());
    EXPECT_TRUE(vc->hasSubtitleExportVC());
    EXPECT_TRUE(vc->hasTranslateSettingVC());
    EXPECT_TRUE(vc->subtitleVC()->isViewLoaded());
    EXPECT_TRUE(vc->translateSettingVC()->isViewLoaded());
    ASSERT_TRUE(service.waitForRequests(1));
    EXPECT_EQ(count(VtGlobalOptionManager::changTranslateSetting), 4) << "the subtitle page wrote its options back";

    clickView(vc->leftView()->subtitleBtn());
    clickView(vc->leftView()->historyBtn());
    clickView(vc->leftView()->subtitleBtn());
    QTest::qWait(50);
    ASSERT_EQ(service.requestsTo(kNodeList).size(), 1);
    EXPECT_EQ(service.requestsTo(kNodeList).front().method, "GET");
}

TEST_F(SettingMainTest, TabsSwitchPagesAndEachPageKeepsItsObjectAndState) {
    clickView(vc->leftView()->subtitleBtn());
    EXPECT_EQ(litTab(), 1);
    SubtitleSettingVC* subtitle = vc->subtitleVC();
    ASSERT_EQ(shownPage(), subtitle);
    clickView(subtitle->fontView()->font3Btn());
    EXPECT_EQ(options().fontSize(), 20);

    clickView(vc->leftView()->historyBtn());
    EXPECT_EQ(litTab(), 2);
    EXPECT_EQ(shownPage(), vc->subtitleExportVC());

    clickView(vc->leftView()->subtitleBtn());
    clickView(vc->leftView()->subtitleBtn()); // the lit tab again
    EXPECT_EQ(vc->subtitleVC(), subtitle);
    EXPECT_EQ(shownPage(), subtitle);
    EXPECT_EQ(subtitle->fontView()->selectIndex(), 2);
    EXPECT_TRUE(subtitle->fontView()->font3Btn()->isSelect());

    clickView(vc->leftView()->viceoBtn());
    EXPECT_EQ(shownPage(), vc->voiceVC());
}

TEST_F(SettingMainTest, NodePageOnlyFromCodeAndOtherIndexesShowNothing) {
    vc->setSelectIndex(3);
    EXPECT_EQ(shownPage(), vc->translateSettingVC());
    EXPECT_EQ(litTab(), -1);
    vc->setSelectIndex(4);
    EXPECT_EQ(shownPage(), nullptr);
    EXPECT_EQ(litTab(), -1);
    vc->setSelectIndex(-1);
    EXPECT_EQ(shownPage(), nullptr);
    vc->setSelectIndex(1);
    EXPECT_EQ(shownPage(), vc->subtitleVC());
    EXPECT_EQ(litTab(), 1);

    SettingMainVC unloaded; // switched before its view was ever asked for
    unloaded.setSelectIndex(3);
    EXPECT_EQ(unloaded.leftView()->selectIndex(), 3);
    EXPECT_EQ(unloaded.translateSettingVC()->view()->superview(), unloaded.view());
}

TEST_F(SettingMainTest, PageFillsTheAreaRightOfTheMenuBelowTheBar) {
    for (int index : {0, 1, 2, 3}) {
        SCOPED_TRACE(index);
        vc->setSelectIndex(index);
        ui::View* root = vc->view();
        root->layoutSubtreeIfNeeded();
        const ui::Rect bounds = root->bounds();
        EXPECT_EQ(vc->bgView()->frame(), ui::Rect(0, bounds.size.height - 40, bounds.size.width, 40));
        EXPECT_EQ(vc->leftView()->frame(), ui::Rect(0, 0, 200, bounds.size.height - 40));
        EXPECT_EQ(shownPage()->view()->frame(), ui::Rect(200, 0, 700, bounds.size.height - 40));
    }
    // The window grows once so that a whole page fits below the bar.
    EXPECT_GE(vc->view()->bounds().size.height, 640);
}

TEST_F(SettingMainTest, ClicksOnTheMenuReachNothingBeneath) {
    int beneath = 0;
    vc->view()->addGestureRecognizer(new ui::ClickGestureRecognizer([&](ui::GestureRecognizer*) { ++beneath; }));
    int reported = 0;
    vc->leftView()->didSelectItem = [&](int) { ++reported; };
    SettingMainLeftView* menu = vc->leftView();
    const double top = menu->bounds().size.height;
    clickView(menu, ui::Point(100, top - 68)); // between the first two tabs
    clickView(menu, ui::Point(100, 20));       // below the tabs
    EXPECT_EQ(reported, 0);
    EXPECT_EQ(beneath, 0);
    EXPECT_EQ(litTab(), 0);

    clickView(menu->historyBtn());
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(beneath, 0);
    EXPECT_EQ(litTab(), 0) << "the highlight follows only the owner";
}

TEST_F(SettingMainTest, ExportPageComesFromTheInstalledMaker) {
    int made = 0;
    SettingMainVC::setSubtitleExportFactory([&] {
        ++made;
        return new ui::ViewController;
    });
    auto* other = new SettingMainVC;
    SettingsTestWindow second(900, 500);
    second.window->setContentViewController(other);
    other->setSelectIndex(2);
    other->setSelectIndex(2);
    SettingMainVC::setSubtitleExportFactory(nullptr);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(other->view()->subviews().back(), other->subtitleExportVC()->view());
}

} // namespace

#include "history/saved_session_list.h"
#include "history/views/subtitle_export_vc.h"

namespace {

// The export page as the application installs it.
TEST_F(SettingsTest, ExportTabShowsTheSavedSessionsOverTheWindowContent) {
    SavedSessionList list;
    VtHistoryListModel session;
    session.title = QStringLiteral("同声传译");
    session.time = QStringLiteral("2026-12-12 10:00:00");
    session.fileName = QStringLiteral("1765533600");
    list.sessions = {session};
    list.save();

    SettingMainVC::setSubtitleExportFactory([] { return new SubtitleExportVC; });
    SettingsTestWindow host(900, 500);
    auto* vc = new SettingMainVC;
    host.window->setContentViewController(vc);
    clickView(vc->leftView()->historyBtn());
    SettingMainVC::setSubtitleExportFactory(nullptr);

    auto* exportPage = qobject_cast<SubtitleExportVC*>(vc->subtitleExportVC());
    ASSERT_TRUE(exportPage);
    ASSERT_TRUE(waitUntil([&] { return exportPage->contentView()->dataArr.size() == 1; }));
    EXPECT_EQ(exportPage->view()->superview(), vc->view()) << "its popups cover the window's content";
    EXPECT_EQ(exportPage->view()->frame().origin.x, 200);
}

} // namespace
