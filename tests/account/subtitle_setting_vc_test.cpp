#include "settings_fixture.h"

#include "account/subtitle_setting_vc.h"

#include <QStringList>

namespace {

// The subtitle page, loaded inside a window.
class SubtitlePageTest : public SettingsTest {
protected:
    SubtitleSettingVC* loadPage() {
        host = std::make_unique<SettingsTestWindow>(700, 600);
        page = new SubtitleSettingVC;
        host->window->setContentViewController(page);
        page->view()->layoutSubtreeIfNeeded();
        return page;
    }
    void TearDown() override {
        host.reset();
        SettingsTest::TearDown();
    }
    // Positions of the tiles that look chosen.
    static std::vector<int> chosen(const SubtitleTilePanel* panel) {
        std::vector<int> list;
        for (size_t i = 0; i < panel->tiles().size(); ++i)
            if (panel->tiles()[i]->isSelect())
                list.push_back(int(i));
        return list;
    }
    static std::vector<int> checked(const SubtitleColorPanel* panel) {
        std::vector<int> list;
        for (size_t i = 0; i < panel->swatches().size(); ++i)
            if (!panel->swatches()[i]->iconImg()->isHidden())
                list.push_back(int(i));
        return list;
    }

    std::unique_ptr<SettingsTestWindow> host;
    SubtitleSettingVC* page = nullptr;
};

TEST_F(SubtitlePageTest, PanelsAreSeededFromTheLiveOptionsAndWrittenBack) {
    struct Case {
        const char* what;
        int fontSize;
        int bilingual;
        int lines;
        QString background;
        std::optional<std::pair<QString, QString>> storedColors; // none: no record stored
        // expected
        std::vector<int> font, show, line, bg, original, translation;
        int storedFont;
        QString storedBackground;
        QString storedOriginal, storedTranslation;
    };
    const QString dark = QStringLiteral("#1D1E1F"), light = QStringLiteral("#E8E8E8");
    const QString grey = QStringLiteral("#DEDEDE"), green = QStringLiteral("#77B971"),
                  purple = QStringLiteral("#785FE2");
    const Case cases[] = {
        {"defaults, no record", 12, 2, 1, dark, std::nullopt, {0}, {2}, {0}, {0}, {0}, {0}, 12, dark, grey, grey},
        {"18 starts on 16", 18, 0, 2, dark, std::pair{green, purple}, {1}, {0}, {1}, {0}, {1}, {4}, 16, dark, green,
         purple},
        {"8 starts on 12", 8, 1, 3, dark, std::pair{grey, grey}, {0}, {1}, {2}, {0}, {0}, {0}, 12, dark, grey, grey},
        {"30 starts on 24", 30, 2, 1, dark, std::pair{grey, grey}, {3}, {2}, {0}, {0}, {0}, {0}, 24, dark, grey, grey},
        {"display 5, five lines", 16, 5, 5, dark, std::pair{grey, grey}, {1}, {}, {}, {0}, {0}, {0}, 16, dark, grey,
         grey},
        {"lower-case dark gives light", 12, 2, 1, QStringLiteral("#1d1e1f"), std::pair{grey, grey}, {0}, {2}, {0},
         {1}, {0}, {0}, 12, light, grey, grey},
        {"lower case and unknown colours", 12, 2, 1, dark,
         std::pair{QStringLiteral("#77b971"), QStringLiteral("#123456")}, {0}, {2}, {0}, {0}, {0}, {0}, 12, dark,
         grey, grey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetOptions();
        options().setFontSize(c.fontSize);
        options().setIsShowBilingual(c.bilingual);
        options().setSubtitleLines(c.lines);
        options().setBackgroundColor(c.background);
        if (c.storedColors) {
            TranslateSettingModel record = stored().value_or(TranslateSettingModel());
            record.originalTextColor = c.storedColors->first;
            record.translationTextColor = c.storedColors->second;
            Defaults::shared().set(Defaults::translateSettingKey(), record);
        } else {
            Defaults::shared().removeObject(Defaults::translateSettingKey().name);
        }
        posted.clear();

        loadPage();
        EXPECT_EQ(chosen(page->fontView()), c.font);
        EXPECT_EQ(chosen(page->showView()), c.show);
        EXPECT_EQ(chosen(page->lineView()), c.line);
        EXPECT_EQ(checked(page->bgView()), c.bg);
        EXPECT_EQ(checked(page->oldView()), c.original);
        EXPECT_EQ(checked(page->newView()), c.translation);

        const auto record = stored();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->fontSize, c.storedFont);
        EXPECT_EQ(record->subtitleLines, c.lines) << "stored again unchanged";
        EXPECT_EQ(record->backgroundColor, c.storedBackground);
        EXPECT_EQ(record->originalTextColor, c.storedOriginal);
        EXPECT_EQ(record->translationTextColor, c.storedTranslation);
        EXPECT_EQ(count(VtGlobalOptionManager::changTranslateSetting), 4);
        EXPECT_EQ(count(VtGlobalOptionManager::changTranslateSettingMic), 0);
        host.reset();
    }
}

TEST_F(SubtitlePageTest, PanelsAreStackedUnderTheHeading) {
    loadPage();
    ui::View* root = page->view();
    EXPECT_EQ(page->tipLab()->stringValue(), QStringLiteral("字幕设置"));
    EXPECT_EQ(page->oldView()->tipLab()->stringValue(), QStringLiteral("原文颜色"));
    EXPECT_EQ(page->newView()->tipLab()->stringValue(), QStringLiteral("译文颜色"));
    EXPECT_EQ(page->bgView()->tipLab()->stringValue(), QStringLiteral("背景颜色"));
    EXPECT_EQ(page->lineView()->tipLab()->stringValue(), QStringLiteral("字幕显示"));
    const double top = root->bounds().size.height;
    const ui::Rect heading = page->tipLab()->frame();
    EXPECT_EQ(heading.origin.x, 40);
    EXPECT_EQ(top - (heading.origin.y + heading.size.height), 30);
    double y = heading.origin.y;
    const std::pair<ui::View*, double> rows[] = {{page->fontView(), 90}, {page->showView(), 90},
                                                 {page->lineView(), 90}, {page->bgView(), 70},
                                                 {page->oldView(), 70},  {page->newView(), 70}};
    for (const auto& [panel, height] : rows) {
        EXPECT_EQ(panel->frame(), ui::Rect(0, y - height, root->bounds().size.width, height));
        y -= height;
    }
    // Tiles: 40 in, 10 apart; swatches 20 apart.
    const auto* font = page->fontView();
    EXPECT_EQ(font->font1Btn()->frame().origin.x, 40);
    EXPECT_EQ(font->font2Btn()->frame().origin.x, 130);
    EXPECT_EQ(font->font1Btn()->frame().size, ui::Size(80, 40));
    EXPECT_EQ(page->showView()->doubleBtn()->frame(), ui::Rect(360, page->showView()->translatBtn()->frame().origin.y,
                                                                150, 40));
    EXPECT_EQ(page->oldView()->color4Btn()->frame().origin.x, 40 + 4 * 65);
    EXPECT_EQ(page->bgView()->bg1Btn()->frame().size, ui::Size(45, 30));
}

TEST_F(SubtitlePageTest, TapsWriteTheirOptionEvenWhenAlreadyChosen) {
    loadPage();
    struct Case {
        const char* what;
        ui::View* target;
        std::function<bool()> written;
        int notifications;
    };
    const Case cases[] = {
        {"size 20", page->fontView()->font3Btn(), [] { return options().fontSize() == 20; }, 1},
        {"size 20 again", page->fontView()->font3Btn(), [] { return options().fontSize() == 20; }, 1},
        {"original only", page->showView()->oldBtn(), [] { return options().isShowBilingual() == 1; }, 1},
        {"three lines", page->lineView()->line2Btn(), [] { return options().subtitleLines() == 3; }, 1},
        {"translation purple", page->newView()->color4Btn(),
         [] { return options().translationTextColor() == "#785FE2" && options().originalTextColor() == "#DEDEDE"; },
         1},
        {"light background", page->bgView()->bg1Btn(), [] { return options().backgroundColor() == "#E8E8E8"; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        posted.clear();
        clickView(c.target);
        EXPECT_TRUE(c.written());
        EXPECT_EQ(count(VtGlobalOptionManager::changTranslateSetting), c.notifications);
    }
    EXPECT_EQ(checked(page->oldView()), std::vector<int>{0}) << "the other colour panel is unaffected";
    const auto record = stored();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->fontSize, 20);
    EXPECT_EQ(record->isShowBilingual, 1);
    EXPECT_EQ(record->subtitleLines, 3);
    EXPECT_EQ(record->translationTextColor, "#785FE2");
    EXPECT_EQ(record->backgroundColor, "#E8E8E8");

    // A click on a panel's empty area changes nothing.
    posted.clear();
    clickView(page->fontView(), ui::Point(560, 20));
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(chosen(page->fontView()), std::vector<int>{2});
}

TEST_F(SubtitlePageTest, IndexesOffTheTablesChooseAndWriteNothing) {
    loadPage();
    posted.clear();
    page->fontView()->setSelectIndex(4);
    page->fontView()->setSelectIndex(-1);
    page->oldView()->setSelectIndex(5);
    page->showView()->setSelectIndex(3);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(options().fontSize(), 12);
    EXPECT_TRUE(chosen(page->fontView()).empty());
    EXPECT_TRUE(checked(page->oldView()).empty());
    EXPECT_TRUE(chosen(page->showView()).empty());

    page->lineView()->setSelectIndex(6);
    EXPECT_EQ(options().subtitleLines(), 7) << "the line panel writes index + 1 for any index";
    EXPECT_TRUE(chosen(page->lineView()).empty());
}

TEST_F(SubtitlePageTest, TextColourPanelWithoutStoredSettingsWritesNothing) {
    SubtitleTextColorSettingView panel;
    posted.clear();
    panel.setType(1);
    EXPECT_FALSE(stored());
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(checked(&panel), std::vector<int>{0});
}

// The panels drive the floating subtitle window that is open.
TEST_F(SubtitlePageTest, ChangesReachTheOpenFloatingWindowStoredFirst) {
    options().showTranslateWindow();
    ASSERT_TRUE(options().translateWindow());
    loadPage();
    posted.clear();

    clickView(page->fontView()->font3Btn());
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, VtGlobalOptionManager::changTranslateSetting);
    ASSERT_TRUE(posted[0].stored);
    EXPECT_EQ(posted[0].stored->fontSize, 20) << "stored before it was announced";
    EXPECT_TRUE(prefsBytes().contains("translateSetting42"));

    posted.clear();
    clickView(page->bgView()->bg1Btn());
    EXPECT_TRUE(posted.empty());
    const ui::Color background = options().translateWindow()->backgroundColor();
    EXPECT_EQ(background, ui::Color::rgb(0xE8 / 255.0, 0xE8 / 255.0, 0xE8 / 255.0, 0.7));
    EXPECT_EQ(stored()->backgroundColor, "#E8E8E8");
}

} // namespace
