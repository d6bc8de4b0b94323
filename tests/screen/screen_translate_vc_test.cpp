/*
 * Runs the settings page for screen translation in a real window and follows what a choice sets
 * off. A pick or swap in the pop-ups is written to the preferences and handed to the shared
 * translation engine, and each mode has its own stored pair. The hot-key sheet writes its two keys
 * to the same preferences, has the application delegate grab the combination and updates the
 * page's tip. Tests mostly call the page's tap methods directly, and anything the page should find
 * stored must be set before it is opened.
 */
#include "screen/screen_translate_vc.h"

#include "store/defaults_fixture.h"
#include "api/preference_keys.h"
#include "api/user_base_model.h"
#include "platform/appkit/window.h"
#include "platform/hotkey/test_hot_key_backend.h"
#include "screen/screen_tool.h"
#include "shell/app_delegate.h"
#include "support/wait_until.h"

#include <QTest>

namespace {

// A grab is recorded as a pair of key code and modifier, so Alt+K is expected as {0x28, 0x800} and
// Super+T as {0x11, 0x100}.
constexpr std::uint32_t kCommand = 0x100, kOption = 0x800;
constexpr std::uint32_t kT = 0x11, kK = 0x28;

// The page in a window of its own over a temporary preferences store, with a
// signed-in user, an application delegate and test hot-key grabs.
class ScreenTranslateVCTest : public DefaultsFixture {
protected:
    // The test backend goes in before the delegate is made, so that hot keys are grabbed there and
    // not on the desktop. Its raw pointer is kept because ownership moves to the shared slot. The
    // engine's mode is set by hand, since the engine is shared and another test may have left it
    // at 0.
    void SetUp() override {
        DefaultsFixture::SetUp();
        auto backend = std::make_unique<platform::TestHotKeyBackend>();
        keys = backend.get();
        platform::HotKeyBackend::setShared(std::move(backend));
        UserBaseModel profile;
        profile.userId = QStringLiteral("7");
        defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), profile);
        delegate = std::make_unique<AppDelegate>();
        ScreenTool::shared().modeType = 1;
    }
    // Takes things down in reverse: the window with its page, then the delegate, then the backend
    // that held its grabs, and the preferences last. The keys pointer must not be used after this.
    void TearDown() override {
        window.reset();
        delegate.reset();
        platform::HotKeyBackend::setShared(nullptr);
        DefaultsFixture::TearDown();
    }
    // The window belongs to the fixture's unique_ptr, so it must not release itself on closing as
    // well. Tests borrow the returned page and may use it while the window stands. A failed
    // exposure is only an EXPECT, because the function returns a value.
    ScreenTranslateVC* open() {
        window = std::make_unique<ui::Window>(ui::Rect(0, 0, 800, 350), ui::StyleMask::titled);
        window->setReleasedWhenClosed(false);
        auto* page = new ScreenTranslateVC;
        window->setContentViewController(page);
        window->orderFront();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window->widget()));
        return page;
    }
    static QString shown(ui::PopUpButton* button) { return button->titleOfSelectedItem().value_or(QString()); }
    static QString storedName(const DefaultsKeys::LanguageKey& key) {
        auto entry = Defaults::shared().get(key);
        return entry ? entry->name : QStringLiteral("<none>");
    }
    // Selecting by title only changes what the pop-up shows, so the page's handler is called by
    // hand: toSelct for the source, toSelct1 for the target. A failed ASSERT leaves this helper,
    // not the calling test.
    static void pick(ui::PopUpButton* button, const QString& name, ScreenTranslateVC* page, bool source) {
        ASSERT_TRUE(button->selectItemWithTitle(name)) << name.toStdString();
        source ? page->toSelct() : page->toSelct1();
    }

    platform::TestHotKeyBackend* keys = nullptr;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<ui::Window> window;
};

// Nothing is stored beforehand, so the page has to fall back on its defaults. It must also write
// them to the preferences and pass them to the engine, not just show them.
TEST_F(ScreenTranslateVCTest, ANewPageShowsTheServerModeDefaultsAndHandsThemToTheEngine) {
    auto* page = open();
    EXPECT_EQ(page->mode(), 1);
    EXPECT_EQ(shown(page->sourceBtn()), QStringLiteral("自动检测"));
    EXPECT_EQ(shown(page->targetBtn()), QStringLiteral("中文"));
    // The source list is one entry longer than the target list; "自动检测" makes sense as a source but
    // cannot be a target.
    EXPECT_EQ(page->sourceBtn()->numberOfItems(), 21);
    EXPECT_EQ(page->targetBtn()->numberOfItems(), 20);
    EXPECT_EQ(storedName(DefaultsKeys::leftVipModel()), QStringLiteral("自动检测"));
    EXPECT_EQ(storedName(DefaultsKeys::rightVipModel()), QStringLiteral("中文"));
    EXPECT_EQ(ScreenTool::shared().leftModel().originalKey, QStringLiteral("auto"));
    EXPECT_EQ(ScreenTool::shared().rightModel.translationKey, QStringLiteral("zh"));
    EXPECT_TRUE(page->tip1Lab()->isHidden());
    EXPECT_EQ(ScreenTool::shared().modeType, 1) << "loading does not run the mode change";
}

// One long walk on a single page, where each step starts from the state the last one left.
// Inserting or moving a pick changes what the later checks should find.
TEST_F(ScreenTranslateVCTest, PickingAndSwappingPerMode) {
    auto* page = open();
    pick(page->sourceBtn(), QStringLiteral("日语"), page, true);
    EXPECT_EQ(Defaults::shared().get(DefaultsKeys::leftVipModel())->originalKey, QStringLiteral("jp"));
    EXPECT_EQ(ScreenTool::shared().leftModel().originalKey, QStringLiteral("jp"));

    // Server mode: English to Japanese swaps to Japanese to English.
    pick(page->sourceBtn(), QStringLiteral("英文"), page, true);
    pick(page->targetBtn(), QStringLiteral("日语"), page, false);
    page->didTap1();
    EXPECT_EQ(shown(page->sourceBtn()), QStringLiteral("日语"));
    EXPECT_EQ(shown(page->targetBtn()), QStringLiteral("英文"));
    EXPECT_EQ(storedName(DefaultsKeys::leftVipModel()), QStringLiteral("日语"));
    EXPECT_EQ(storedName(DefaultsKeys::rightVipModel()), QStringLiteral("英文"));
    // "自动检测" cannot become a target.
    pick(page->sourceBtn(), QStringLiteral("自动检测"), page, true);
    // The swap is refused as a whole: the target does not move to the source side either, so both
    // pop-ups keep their choice.
    page->didTap1();
    EXPECT_EQ(shown(page->sourceBtn()), QStringLiteral("自动检测"));
    EXPECT_EQ(shown(page->targetBtn()), QStringLiteral("英文"));

    // On the device: the size note shows, the engine's mode follows, the
    // mode's own defaults appear.
    page->segmentView()->setSelectedIndex(0);
    EXPECT_FALSE(page->tip1Lab()->isHidden());
    EXPECT_EQ(ScreenTool::shared().modeType, 0);
    // The on-device source list is shorter, 14 entries against 21, and has its own stored pair, so
    // the server mode's "自动检测" and "英文" do not carry over.
    EXPECT_EQ(page->sourceBtn()->numberOfItems(), 14);
    EXPECT_EQ(shown(page->sourceBtn()), QStringLiteral("英文"));
    EXPECT_EQ(shown(page->targetBtn()), QStringLiteral("中文"));
    page->didTap1();
    EXPECT_EQ(shown(page->sourceBtn()), QStringLiteral("中文"));
    // After the swap each side has the code for its new role: the source is known by "zh-Hans",
    // the target by the translation code "en".
    EXPECT_EQ(ScreenTool::shared().leftModel().originalKey, QStringLiteral("zh-Hans"));
    EXPECT_EQ(ScreenTool::shared().rightModel.translationKey, QStringLiteral("en"));
    EXPECT_EQ(Defaults::shared().get(DefaultsKeys::rightModel())->name, QStringLiteral("英文"));
    // A name only one list holds does not swap.
    pick(page->sourceBtn(), QStringLiteral("粤语"), page, true);
    page->didTap1();
    EXPECT_EQ(shown(page->sourceBtn()), QStringLiteral("粤语"));
    EXPECT_EQ(shown(page->targetBtn()), QStringLiteral("英文"));
    // Leaves the on-device source at a value the server mode does not have at this point, so the
    // last check can tell that switching modes did not overwrite it.
    pick(page->sourceBtn(), QStringLiteral("法语"), page, true);

    // Each mode keeps its own pair.
    page->segmentView()->setSelectedIndex(1);
    EXPECT_TRUE(page->tip1Lab()->isHidden());
    // The pair the server mode had before the switch, after its refused swap.
    EXPECT_EQ(shown(page->sourceBtn()), QStringLiteral("自动检测"));
    EXPECT_EQ(shown(page->targetBtn()), QStringLiteral("英文"));
    EXPECT_EQ(storedName(DefaultsKeys::leftModel()), QStringLiteral("法语"));
}

TEST_F(ScreenTranslateVCTest, AStoredNameMissingFromTheListSelectsTheModeDefault) {
    // Both entries are stored before the page opens, because that is when it reads them. Just the
    // source is unknown to the list, so the valid target must survive while the source falls back.
    defaults().set(DefaultsKeys::leftVipModel(), LanguageListModel{"Q", "克林贡语", "tlh", "tlh"});
    defaults().set(DefaultsKeys::rightVipModel(), LanguageListModel{"Y", "英文", "en", "en"});
    auto* page = open();
    EXPECT_EQ(shown(page->sourceBtn()), QStringLiteral("自动检测"));
    EXPECT_EQ(shown(page->targetBtn()), QStringLiteral("英文"));
    // The unknown entry is also replaced in the preferences, not merely hidden by the default in
    // the pop-up.
    EXPECT_EQ(storedName(DefaultsKeys::leftVipModel()), QStringLiteral("自动检测"));
}

TEST(CustomSegmentedViewTest, SegmentsShareTheWidthAndEveryClickReports) {
    CustomSegmentedView control({QStringLiteral("标准模式"), QStringLiteral("VIP模式")});
    // The odd width checks that segments are not rounded to whole points: 291 / 2 is 145.5, which
    // is also where the second one starts.
    control.setFrame(ui::Rect(0, 0, 291, 40));
    control.layoutSubtreeIfNeeded();
    control.layout();
    EXPECT_DOUBLE_EQ(control.segmentWidth(), 145.5);
    EXPECT_DOUBLE_EQ(control.buttons()[1]->frame().origin.x, 145.5);
    EXPECT_DOUBLE_EQ(control.selectionBackgroundView()->frame().size.width, 145.5);

    control.setSelectedIndex(1);  // no closure yet: nothing reported
    // The highlight reaches its new place over time, so its position is waited for, while the
    // tints are checked directly afterwards.
    ASSERT_TRUE(waitUntil([&] { return control.selectionBackgroundView()->frame().origin.x == 145.5; }, 2000));
    EXPECT_EQ(control.buttons()[1]->contentTintColor(), ui::Color::white());
    EXPECT_EQ(control.buttons()[0]->contentTintColor(), ui::Color::black());

    std::vector<int> reports;
    control.onValueChanged = [&](int index) { reports.push_back(index); };
    control.buttons()[1]->performClick();
    control.buttons()[1]->performClick();
    control.buttons()[0]->performClick();
    // The second click on the segment already selected reports again, so whoever listens must cope
    // with a repeated value.
    EXPECT_EQ(reports, (std::vector<int>{1, 1, 0}));
    ASSERT_TRUE(waitUntil([&] { return control.selectionBackgroundView()->frame().origin.x == 0; }, 2000));

    CustomSegmentedView empty(QStringList{});
    EXPECT_EQ(empty.segmentWidth(), 0) << "no titles, no segments";
    EXPECT_TRUE(empty.buttons().empty());
}

// Follows one sheet through opening, saving, restoring and closing. The tip and the grabs must
// change with each accepted tap, and the waits in between are part of the test.
TEST_F(ScreenTranslateVCTest, HotKeySheetSavesRegistersAndUpdatesTheTip) {
    auto* page = open();
    page->viewWillAppear();
    EXPECT_TRUE(page->tipLab()->stringValue().endsWith(QStringLiteral("Super+T")));

    defaults().setValue(QStringLiteral("screen_key_one"), QStringLiteral("option"));
    defaults().setValue(QStringLiteral("screen_key_two"), QStringLiteral("K"));
    page->settingTap();
    ScreenTranslateSettingView* sheet = page->settingView();
    EXPECT_EQ(sheet->superview(), page->view());
    EXPECT_EQ(sheet->leftBtn()->numberOfItems(), 0) << "filled 0.25 s later";

    // A click before the pop-ups fill is ignored.
    defaults().setValue(QStringLiteral("screen_key_one"), QStringLiteral("option"));
    sheet->saveTap();
    sheet->look1Tap();
    // Had the restore been accepted, the stored letter would now be T. K shows that neither tap
    // did anything while the pop-ups were empty.
    EXPECT_EQ(defaults().string("screen_key_two"), QStringLiteral("K"));
    EXPECT_TRUE(keys->grabs().empty());

    ASSERT_TRUE(waitUntil([&] { return sheet->leftBtn()->numberOfItems() == 3; }, 2000));
    EXPECT_EQ(shown(sheet->leftBtn()), QStringLiteral("Alt")) << "the key label, not the stored name";
    EXPECT_EQ(shown(sheet->rightBtn()), QStringLiteral("K"));
    EXPECT_EQ(sheet->rightBtn()->numberOfItems(), 26);

    sheet->saveTap();
    // The whole set is compared, so a grab left over from an earlier combination would fail here,
    // and again after the restore below.
    EXPECT_EQ(keys->grabs(), (std::set<platform::TestHotKeyBackend::Combination>{{kK, kOption}}));
    EXPECT_TRUE(page->tipLab()->stringValue().endsWith(QStringLiteral("Alt+K"))) << page->tipLab()->stringValue().toStdString();
    EXPECT_EQ(defaults().string("screen_key_one"), QStringLiteral("option"));
    // The tip also contains a fixed example, "Super+J", which is why the current combination is
    // looked for at its end.
    EXPECT_TRUE(page->tipLab()->stringValue().contains(QStringLiteral("设置快捷键为:Super+J")));
    EXPECT_EQ(sheet->errorView()->superview(), sheet);
    EXPECT_EQ(sheet->errorView()->tipLab()->stringValue(), QStringLiteral("设置成功"));

    // Restoring 1 s later: the first toast's timer leaves the second showing.
    runEventLoopFor(1000);
    sheet->look1Tap();
    EXPECT_EQ(defaults().string("screen_key_one"), QStringLiteral("command"));
    EXPECT_EQ(defaults().string("screen_key_two"), QStringLiteral("T"));
    EXPECT_EQ(keys->grabs(), (std::set<platform::TestHotKeyBackend::Combination>{{kT, kCommand}}));
    EXPECT_TRUE(page->tipLab()->stringValue().endsWith(QStringLiteral("Super+T")));
    // Now 1.7 s after the save but 0.7 s after the restore. The toast still has to be up, although
    // the removal timed by the save has fallen due in between.
    runEventLoopFor(700);
    EXPECT_EQ(sheet->errorView()->superview(), sheet) << "the first removal took only its own showing";
    EXPECT_EQ(shown(sheet->leftBtn()), QStringLiteral("Super"));
    EXPECT_EQ(shown(sheet->rightBtn()), QStringLiteral("T"));
    ASSERT_TRUE(waitUntil([&] { return sheet->errorView()->superview() == nullptr; }, 2000));

    sheet->didTap1();
    EXPECT_EQ(sheet->superview(), nullptr);
    page->settingTap();
    // Closing takes the sheet out of the page without destroying it, so the pointer stays good and
    // settingTap puts the same object back.
    EXPECT_EQ(page->settingView(), sheet) << "the same sheet shows again";
}

// A combination another program holds cannot be grabbed: the sheet says so,
// and says it worked once the combination is free.
TEST_F(ScreenTranslateVCTest, HotKeySheetSaysWhenTheGrabFailed) {
    auto* page = open();
    defaults().setValue(QStringLiteral("screen_key_one"), QStringLiteral("option"));
    defaults().setValue(QStringLiteral("screen_key_two"), QStringLiteral("K"));
    page->settingTap();
    ScreenTranslateSettingView* sheet = page->settingView();
    ASSERT_TRUE(waitUntil([&] { return sheet->leftBtn()->numberOfItems() == 3; }, 2000));
    struct Case {
        const char* name;
        bool taken;
        std::function<void()> tap;
        QString toast;
    };
    // The two save cases have to come first: save takes the combination from the pop-ups, still
    // Alt and K then, and a restore sets them to Super and T.
    const Case cases[] = {
        {"save, held elsewhere", true, [&] { sheet->saveTap(); }, ScreenTranslateSettingView::failedText},
        {"save, free", false, [&] { sheet->saveTap(); }, QStringLiteral("设置成功")},
        {"restore, held elsewhere", true, [&] { sheet->look1Tap(); }, ScreenTranslateSettingView::failedText},
        {"restore, free", false, [&] { sheet->look1Tap(); }, QStringLiteral("设置成功")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both combinations are set for each case, because saving asks for Alt+K and restoring for
        // Super+T.
        keys->setTakenElsewhere(kK, kOption, c.taken);
        keys->setTakenElsewhere(kT, kCommand, c.taken);
        // Each case grabs anew: the sheet's hot key is released first.
        defaults().setValue(QStringLiteral("screen_key_two"), QStringLiteral("A"));
        // With A stored, the delegate holds a combination none of the cases asks for. The tap must
        // then make a new grab of its own and cannot pass on one left from the case before.
        delegate->registerScreenTranslateHotKey();
        c.tap();
        EXPECT_EQ(sheet->errorView()->superview(), sheet);
        EXPECT_EQ(sheet->errorView()->tipLab()->stringValue(), c.toast);
        // The toast alone could be wrong, so the delegate's hot key is checked too. The null test
        // covers a failed grab that leaves no hot key at all.
        EXPECT_EQ(delegate->captureHotkey1() && delegate->captureHotkey1()->isActive(), !c.taken);
    }
}

TEST_F(ScreenTranslateVCTest, HoverHelpShowsAboveTheIconUnderThePointer) {
    auto* page = open();
    page->view()->layoutSubtreeIfNeeded();
    QWindow* handle = window->widget()->windowHandle();
    // Mouse moves are sent to the native window, so a view's centre is first mapped to the
    // window's coordinates.
    auto centreOf = [&](ui::View* view) { return view->mapTo(window->widget(), view->rect().center()); };
    QTest::mouseMove(handle, centreOf(page->settingImg()));
    ASSERT_TRUE(waitUntil([&] { return !page->tipHoverLab()->isHidden(); }, 2000));
    EXPECT_EQ(page->tipHoverLab()->stringValue(), QStringLiteral("快捷键设置"));
    // The label has just got its text, so the layout is brought up to date before its geometry is
    // read.
    page->view()->layoutSubtreeIfNeeded();
    const QRect help = page->tipHoverLab()->geometry(), icon = page->settingImg()->geometry();
    EXPECT_NEAR(help.center().x(), icon.center().x(), 1);
    // QRect's bottom() is the last row inside, so 1 is added to reach the edge and 2 more for the
    // gap.
    EXPECT_EQ(help.bottom() + 1 + 2, icon.top()) << "2 points above the icon";
    QTest::mouseMove(handle, centreOf(page->lookImg()));
    ASSERT_TRUE(waitUntil([&] { return page->tipHoverLab()->stringValue() == QStringLiteral("操作说明"); }, 2000));
    // A point away from both icons, so the help has to hide and not just change its text.
    QTest::mouseMove(handle, QPoint(400, 300));
    EXPECT_TRUE(waitUntil([&] { return page->tipHoverLab()->isHidden(); }, 2000));
}

TEST_F(ScreenTranslateVCTest, HowToPanelOpensOverThePageAndClosesItself) {
    auto* page = open();
    page->lookTap();
    ScreenTranslateUsrView* panel = page->useView();
    EXPECT_EQ(panel->superview(), page->view());
    // The content is 360 high and the window from open() is 350, so the text has to sit in a
    // scroll view to be read to its end.
    EXPECT_EQ(panel->scrollView()->documentView()->frame().size.height, 360);
    panel->didTap1();
    // The panel is taken off the page but not destroyed, so it can still be asked for its
    // superview.
    EXPECT_EQ(panel->superview(), nullptr);
}

}  // namespace
