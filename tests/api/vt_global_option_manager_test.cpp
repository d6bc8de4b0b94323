/*
 * Drives the shared VtGlobalOptionManager through its option setters, its floating translate
 * window and its settings window. A setter writes the full option record to Defaults and then, for
 * all options but the background colour, posts a notification; the fixture's observer copies the
 * stored record at that moment, which lets the tests check the order. Showing the translate window
 * runs the stored record back through the options. The manager outlives a single test, so TearDown
 * has to remove what the fixture put into it.
 */
#include "store/defaults_fixture.h"

#include "api/translate_setting_model.h"
#include "api/vt_global_option_manager.h"
#include "platform/appkit/notification_center.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

// Counts teardowns through a pointer to the fixture's counter, so the count can still be read
// after the page has been deleted.
class FakePage : public ui::ViewController, public TranslateWindowPage {
public:
    explicit FakePage(int* teardowns) : m_teardowns(teardowns) {}
    void teardown() override { ++*m_teardowns; }

private:
    int* m_teardowns;
};

// The index starts at 0, so a later 1 shows that the manager selected the page.
class FakeHome : public ui::ViewController, public HomePageSelection {
public:
    void setSelectIndex(int index) override { selectIndex = index; }
    int selectIndex = 0;
};

// What was posted, and the record stored at the moment of each post.
struct Posted {
    QString name;
    std::optional<TranslateSettingModel> stored;
};

class OptionManagerTest : public DefaultsFixture {
protected:
    void SetUp() override {
        DefaultsFixture::SetUp();
        manager().setTranslatePageFactory([this] { return new FakePage(&teardowns); });
        for (const QString& name : {VtGlobalOptionManager::changTranslateSetting,
                                    VtGlobalOptionManager::changTranslateSettingMic}) {
            tokens.push_back(ui::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const ui::Notification& n) {
                    // Reads the store inside the observer, so each entry holds what a listener
                    // would find on being notified. A record saved only after the post would be
                    // missing or out of date here.
                    posted.push_back({n.name, Defaults::shared().get(Defaults::translateSettingKey())});
                }));
        }
    }
    void TearDown() override {
        // Observers go first: they capture this fixture, and must neither record what the closing
        // below posts nor outlive the test.
        for (auto token : tokens)
            ui::NotificationCenter::defaultCenter().removeObserver(token);
        manager().closeTranslateWindow();
        // Deferred deletions normally wait for an event loop, which is not running here, so they
        // are delivered by hand while the fixture still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The factory captures this fixture, so it must not stay in the shared manager.
        manager().setTranslatePageFactory(nullptr);
        DefaultsFixture::TearDown();
    }
    static VtGlobalOptionManager& manager() { return VtGlobalOptionManager::shared(); }
    int count(const QString& name) const {
        return int(std::count_if(posted.begin(), posted.end(), [&](const Posted& p) { return p.name == name; }));
    }

    int teardowns = 0;
    std::vector<Posted> posted;
    std::vector<ui::NotificationCenter::Token> tokens;
};

} // namespace

TEST_F(OptionManagerTest, EachOptionIsStoredBeforeItIsAnnounced) {
    // Pairs each setter with a check of the field it should change. The check runs on the stored
    // record and again on the copy taken when the notification arrived.
    struct Case {
        const char* option;
        std::function<void()> assign;
        std::function<bool(const TranslateSettingModel&)> stored;
        QString notification; // empty: nothing is posted
    };
    auto& m = manager();
    const Case cases[] = {
        {"fontSize", [&] { m.setFontSize(20); }, [](auto& r) { return r.fontSize == 20; },
         VtGlobalOptionManager::changTranslateSetting},
        {"isMicRelay", [&] { m.setIsMicRelay(true); }, [](auto& r) { return r.isMicRelay; },
         VtGlobalOptionManager::changTranslateSettingMic},
        {"isShowBilingual", [&] { m.setIsShowBilingual(0); }, [](auto& r) { return r.isShowBilingual == 0; },
         VtGlobalOptionManager::changTranslateSetting},
        {"subtitleLines", [&] { m.setSubtitleLines(3); }, [](auto& r) { return r.subtitleLines == 3; },
         VtGlobalOptionManager::changTranslateSetting},
        {"originalTextColor", [&] { m.setOriginalTextColor("#77B971"); },
         [](auto& r) { return r.originalTextColor == "#77B971"; }, VtGlobalOptionManager::changTranslateSetting},
        {"translationTextColor", [&] { m.setTranslationTextColor("#6CBAF6"); },
         [](auto& r) { return r.translationTextColor == "#6CBAF6"; }, VtGlobalOptionManager::changTranslateSetting},
        {"backgroundColor", [&] { m.setBackgroundColor("#E8E8E8"); },
         [](auto& r) { return r.backgroundColor == "#E8E8E8"; }, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        // Cleared for each row, so the size check below counts only this setter's posts.
        posted.clear();
        c.assign();
        const auto record = defaults().get(Defaults::translateSettingKey());
        ASSERT_TRUE(record);
        EXPECT_TRUE(c.stored(*record));
        if (c.notification.isEmpty()) {
            EXPECT_TRUE(posted.empty());
        } else {
            // Fatal because the lines after it index posted[0].
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_EQ(posted[0].name, c.notification);
            ASSERT_TRUE(posted[0].stored) << "stored before the post";
            EXPECT_TRUE(c.stored(*posted[0].stored));
        }
    }
}

TEST_F(OptionManagerTest, FirstChangeStoresTheDefaultRecordWithThatOneField) {
    manager().setFontSize(20);
    // The whole record is compared, so a setter that also changed another field would fail here.
    TranslateSettingModel expected;
    expected.fontSize = 20;
    EXPECT_EQ(defaults().get(Defaults::translateSettingKey()), expected);
    EXPECT_EQ(count(VtGlobalOptionManager::changTranslateSetting), 1);

    // The current value again still rewrites the record and posts.
    defaults().set(Defaults::translateSettingKey(), std::optional<TranslateSettingModel>());
    // The stored record was just emptied while the manager already holds 20, so the expected
    // record can only return if an unchanged value is written as well.
    manager().setFontSize(20);
    EXPECT_EQ(defaults().get(Defaults::translateSettingKey()), expected);
    EXPECT_EQ(count(VtGlobalOptionManager::changTranslateSetting), 2);
}

TEST_F(OptionManagerTest, ShowingAppliesTheStoredRecordAndReusesTheWindow) {
    // Leaves the colour in the manager but empties the store, so the first showing has to take its
    // colour from the manager.
    manager().setBackgroundColor("#1D1E1F");
    defaults().set(Defaults::translateSettingKey(), std::optional<TranslateSettingModel>());
    posted.clear();

    manager().showTranslateWindow();
    ui::Window* window = manager().translateWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(posted.empty()) << "no stored record: nothing is copied or posted";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->styleMask(), 11u);
    EXPECT_FALSE(window->isOpaque());
    EXPECT_NE(dynamic_cast<FakePage*>(window->contentViewController()), nullptr);
    // Each pair of hex digits is one channel out of 255: 1D is 29, so red is 29 / 255, about
    // 0.114. The 0.7 alpha is not part of the colour text.
    EXPECT_EQ(window->backgroundColor(), ui::Color::rgb(0x1D / 255.0, 0x1E / 255.0, 0x1F / 255.0, 0.7));

    TranslateSettingModel stored;
    stored.fontSize = 24;
    stored.isMicRelay = true;
    stored.backgroundColor = "#E8E8E8";
    defaults().set(Defaults::translateSettingKey(), stored);
    manager().showTranslateWindow();
    EXPECT_EQ(manager().translateWindow(), window) << "one window";
    // Only three fields were changed in the record, yet all the options are assigned again: font
    // size, bilingual, subtitle lines and two text colours make 5 posts, the microphone makes 1
    // and the background none.
    EXPECT_EQ(count(VtGlobalOptionManager::changTranslateSetting), 5);
    EXPECT_EQ(count(VtGlobalOptionManager::changTranslateSettingMic), 1);
    EXPECT_EQ(manager().fontSize(), 24);
    EXPECT_TRUE(manager().isMicRelay());
    EXPECT_EQ(window->backgroundColor(), ui::Color::rgb(0xE8 / 255.0, 0xE8 / 255.0, 0xE8 / 255.0, 0.7));
    // Every assignment rewrites the record while it is being applied. The result must still equal
    // what was loaded, with no field lost to a half-applied state.
    EXPECT_EQ(defaults().get(Defaults::translateSettingKey()), stored);

    // An unreadable colour text leaves the window's colour alone.
    manager().setBackgroundColor("not a colour");
    EXPECT_EQ(window->backgroundColor(), ui::Color::rgb(0xE8 / 255.0, 0xE8 / 255.0, 0xE8 / 255.0, 0.7));
}

TEST_F(OptionManagerTest, BackgroundWithoutAWindowIsOnlyStored) {
    // Depends on TearDown having closed the window of any earlier test.
    ASSERT_FALSE(manager().translateWindow());
    manager().setBackgroundColor("#E8E8E8");
    EXPECT_EQ(defaults().get(Defaults::translateSettingKey())->backgroundColor, "#E8E8E8");
    EXPECT_TRUE(posted.empty());
}

TEST_F(OptionManagerTest, TeardownRunsOnceOnEitherClosePath) {
    // The close button asks the delegate first.
    manager().showTranslateWindow();
    // A QPointer turns null when its window is deleted, so the test can look at it after the close
    // without a dangling pointer.
    QPointer<ui::Window> first = manager().translateWindow();
    first->performClose();
    EXPECT_EQ(teardowns, 1);
    EXPECT_FALSE(manager().translateWindow());
    manager().closeTranslateWindow();
    EXPECT_EQ(teardowns, 1) << "a later close only clears the empty field";
    // Deletion is deferred, so the pointer is expected to be null only after these events are
    // delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first) << "the closed window is released";

    // closeTranslateWindow does not pass through windowShouldClose.
    manager().showTranslateWindow();
    QPointer<ui::Window> second = manager().translateWindow();
    EXPECT_NE(second, nullptr);
    manager().closeTranslateWindow();
    EXPECT_EQ(teardowns, 2);
    EXPECT_FALSE(manager().translateWindow());
    EXPECT_FALSE(second->isVisible());

    // Another window closing is none of the manager's business.
    ui::Window other(ui::Rect(0, 0, 100, 100), ui::StyleMask::titled | ui::StyleMask::closable);
    // For a window it does not own, the manager answers true, so the close goes ahead, and the
    // page's teardown is not run again.
    EXPECT_TRUE(manager().windowShouldClose(&other));
    EXPECT_EQ(teardowns, 2);
}

TEST_F(OptionManagerTest, FloatingWindowIsCentredAtTheBottomOfTheMainScreen) {
    const ui::Rect frame = VtGlobalOptionManager::translateWindowFrame(1440);
    // Centred across the width: (1440 - 900) / 2 = 270. The frame sits 100 above the bottom edge
    // and measures 900 by 200.
    EXPECT_EQ(frame, ui::Rect(270, 100, 900, 200));
}

TEST_F(OptionManagerTest, SettingWindowIsBuiltOnceAndShowMePageHidesIt) {
    ui::Window* settings = manager().settingWindow();
    EXPECT_EQ(manager().settingWindow(), settings);
    EXPECT_EQ(settings->styleMask(), 15u);
    EXPECT_EQ(settings->title(), "");
    EXPECT_EQ(settings->frame().size, ui::Size(900, 500));
    settings->makeKeyAndOrderFront();
    settings->close();
    EXPECT_EQ(manager().settingWindow(), settings) << "closing only hides it";

    ui::Window mainWindow(ui::Rect(0, 0, 1000, 500), ui::StyleMask::titled);
    // This window lives on the stack, so it must not be deleted on closing.
    mainWindow.setReleasedWhenClosed(false);
    auto* home = new FakeHome;
    mainWindow.setContentViewController(home);
    manager().setMainWindowProvider([&] { return &mainWindow; });
    // It was closed above, so it is shown again; otherwise the hidden check below would pass
    // without showMePage doing anything.
    settings->makeKeyAndOrderFront();
    manager().showMePage();
    EXPECT_FALSE(settings->isVisible());
    EXPECT_EQ(home->selectIndex, 1);
    EXPECT_TRUE(mainWindow.isVisible());
    // The provider refers to the local mainWindow, so it is cleared before that window goes out of
    // scope.
    manager().setMainWindowProvider(nullptr);
}
