/*
 * Drives the meeting views inside test windows and checks what a user would see or set off: the
 * option bar, the subtitle list, the party panel, the settings window and the share window. Clicks
 * go in through clickView, and results are read from closures, stored defaults, the pasteboard or
 * the drawn pixels. Frames and cells are settled by layout, so tests lay out or grab a view before
 * reading them. The party panel just reports what was clicked; the settings window saves it and
 * configures the panels again, which is why the two are tested apart.
 */
#include "store/defaults_fixture.h"
#include "api/preference_keys.h"
#include "meeting/meeting_option_view.h"
#include "meeting/meeting_party_setting_panel.h"
#include "meeting/meeting_setting_vc.h"
#include "meeting/meeting_subtitle_list_view.h"
#include "meeting/meeting_subtitle_share_vc.h"
#include "platform/appkit/clip_view.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/pasteboard.h"
#include "platform/qr/qr_code_generator.h"
#include "platform/qr/qr_decode.h"
#include "shell/custom_button.h"
#include "shell/shell_test_support.h"
#include "support/table_scroll_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// --- option bar --------------------------------------------------------------

TEST(MeetingOptionViewTest, EachControlSendsItsOneIndex) {
    TestWindow host(840, 100);
    auto* bar = new MeetingOptionView(ui::Rect(0, 10, 820, 76));
    host.content()->addSubview(bar);
    std::vector<int> sent;
    bar->didSelectItem = [&](int index) { sent.push_back(index); };
    // These numbers are the contract with whoever sets didSelectItem, so a control that changes
    // its index breaks its owner without a compile error.
    const std::pair<ui::View*, int> controls[] = {
        {bar->changeImg(), 2},  {bar->otherChangeImg(), 3}, {bar->startBtn(), 5},
        {bar->settingImg(), 8}, {bar->topImg(), 9},         {bar->shareImg(), 10},
    };
    for (const auto& [control, index] : controls) {
        // Emptied before each click so that the comparison also catches a control that sends its
        // index twice or sets off a neighbour.
        sent.clear();
        clickView(control);
        EXPECT_EQ(sent, std::vector<int>{index});
    }
    sent.clear();
    clickView(bar->bgView(), ui::Point(470, 70)); // the panel's empty corner
    clickView(bar->timeLab());
    EXPECT_TRUE(sent.empty());
}

TEST(MeetingOptionViewTest, PinFlipsWithoutClosuresAndTwoClicksReturnIt) {
    TestWindow host(840, 100);
    auto* bar = new MeetingOptionView(ui::Rect(0, 10, 820, 76));
    host.content()->addSubview(bar);
    // The image is kept as a bitmap for comparison. The first click comes before any closure is
    // set, so the bar must flip its own state and picture without an owner.
    const QImage unpinned = bar->topImg()->image()->bitmap();
    clickView(bar->topImg());
    EXPECT_TRUE(bar->isTop());
    EXPECT_NE(bar->topImg()->image()->bitmap(), unpinned);
    std::vector<QString> log;
    bar->didChangeTop = [&](bool top) { log.push_back(top ? "top" : "untop"); };
    bar->didSelectItem = [&](int index) { log.push_back(QString::number(index)); };
    clickView(bar->topImg());
    clickView(bar->topImg());
    EXPECT_TRUE(bar->isTop());
    // The bar is pinned when logging starts, so the first click unpins it. Within a click the new
    // state is reported before index 9, so an owner handling 9 already knows it.
    EXPECT_EQ(log, (std::vector<QString>{"untop", "9", "top", "9"}));
}

TEST(MeetingOptionViewTest, LayoutAndRunningLook) {
    TestWindow host(840, 100);
    auto* bar = new MeetingOptionView(ui::Rect(0, 10, 820, 76));
    host.content()->addSubview(bar);
    bar->layoutSubtreeIfNeeded();
    EXPECT_EQ(bar->timeLab()->stringValue(), "00:00:00s");
    // With the bar 820 points wide, the panel covers x 140 to 620 and the start button begins at
    // 630, 10 points further on.
    EXPECT_EQ(bar->bgView()->frame().size, ui::Size(480, 76));
    EXPECT_EQ(bar->bgView()->frame().origin.x, 140);
    EXPECT_EQ(bar->startBtn()->frame().origin.x, 630);
    EXPECT_EQ(bar->topImg()->frame().origin.x + 26, 802);
    EXPECT_EQ(bar->otherTargetBgView()->frame().origin.x, bar->targetBgView()->frame().origin.x);

    // While a meeting runs the languages are locked: the pop-ups are disabled and the swap images
    // hidden, so the pair cannot change under a running translation.
    bar->setRunningLook(true);
    EXPECT_EQ(bar->startBtn()->titleLab()->stringValue(), "结束");
    EXPECT_EQ(bar->startBtn()->layer()->backgroundColor(), ui::Color::rgb(236 / 255.0, 122 / 255.0, 39 / 255.0));
    EXPECT_FALSE(bar->sourceBtn()->isEnabled());
    EXPECT_TRUE(bar->changeImg()->isHidden());
    const QImage grab = grabView(bar);
    // The button starts at x 630, so this point lies 10 points inside it. It checks that the
    // colour is really painted, which the layer's property alone does not show.
    const QColor pixel = pixelAt(grab, bar, ui::Point(640, 38));
    EXPECT_EQ(pixel.red(), 236);
    EXPECT_EQ(pixel.green(), 122);
    EXPECT_EQ(pixel.blue(), 39);
    // The way back must undo the whole look. The other party's controls are checked here, so both
    // halves of the bar are covered between the two calls.
    bar->setRunningLook(false);
    EXPECT_EQ(bar->startBtn()->titleLab()->stringValue(), "开始");
    EXPECT_TRUE(bar->otherTargetBtn()->isEnabled());
    EXPECT_FALSE(bar->otherChangeImg()->isHidden());
}

TEST(MeetingOptionViewTest, AClickOnAPopUpsArrowReachesThePopUp) {
    TestWindow host(840, 100);
    auto* bar = new MeetingOptionView(ui::Rect(0, 10, 820, 76));
    host.content()->addSubview(bar);
    bar->layoutSubtreeIfNeeded();
    for (ui::ImageView* arrow : {bar->down1Img(), bar->down2Img(), bar->otherDown1Img(), bar->otherDown2Img()}) {
        const ui::Rect frame = arrow->frame();
        const ui::Point centre(frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2);
        // The arrow lies on top of the pop-up and must let the click through; if it answered the
        // hit test itself, clicking the arrow would open nothing.
        EXPECT_EQ(arrow->hitTest(centre), nullptr);
        // hitTest takes a point in the coordinates of the receiver's superview. The centre is in
        // those of the arrow's superview, so it is converted one level up before that superview is
        // asked.
        ui::View* hit = arrow->superview()->hitTest(arrow->superview()->convertPointToView(centre, arrow->superview()->superview()));
        EXPECT_TRUE(hit && (qobject_cast<ui::PopUpButton*>(hit) || hit->isDescendantOf(arrow->superview())));
        EXPECT_NE(hit, arrow);
    }
}

// 3661 seconds are 1 hour, 1 minute and 1 second. Hours neither wrap after a day nor stop at two
// digits: 360000 / 3600 gives 100.
TEST(MeetingOptionViewTest, ClockTexts) {
    EXPECT_EQ(MeetingOptionView::clockText(0), "00:00:00s");
    EXPECT_EQ(MeetingOptionView::clockText(3661), "01:01:01s");
    EXPECT_EQ(MeetingOptionView::clockText(360000), "100:00:00s");
}

// --- subtitle list -----------------------------------------------------------

std::vector<MeetingSubtitleItem> rows(int count, const QString& result = QStringLiteral("translation")) {
    // Rows differ by their number alone, so rows(31) is rows(30) with one more at the end, just as
    // a running meeting grows. Rows of equal height also keep the scroll sums simple.
    std::vector<MeetingSubtitleItem> items;
    for (int i = 0; i < count; ++i)
        items.push_back({MeetingSide::mine, QStringLiteral("source %1").arg(i), result});
    return items;
}

// Gives each test a fresh 400 by 300 list that has been laid out once, so widths, row heights and
// scroll offsets are real before the first update.
class MeetingListTest : public ::testing::Test {
protected:
    void SetUp() override {
        list = new MeetingSubtitleListView(MeetingPartySettings{});
        list->setFrame(ui::Rect(0, 0, 400, 300));
        host.content()->addSubview(list);
        list->layoutSubtreeIfNeeded();
    }
    ui::ClipView* clip() const { return list->scrollView()->contentView(); }
    // The largest offset is the table's height less the visible height: a 1000-point table in a
    // 300-point clip gives 700. A table shorter than the clip gives 0, not a negative offset.
    double maxOffset() const {
        return std::max(list->tableView()->bounds().size.height - clip()->bounds().size.height, 0.0);
    }
    // Stands in for the user's scrolling: it moves the clip view, tells the scroll view about it,
    // then runs pending events so that the list can react, for instance by showing its button.
    void scrollTo(double y) {
        clip()->scrollToPoint(ui::Point(0, y));
        list->scrollView()->reflectScrolledClipView(clip());
        QCoreApplication::processEvents();
    }
    TestWindow host{400, 300};
    MeetingSubtitleListView* list;
};

TEST_F(MeetingListTest, EmptyAndShortListsStayAtTheTopWithoutButton) {
    list->update({}, MeetingPartySettings{});
    EXPECT_EQ(list->tableView()->numberOfRows(), 0);
    EXPECT_TRUE(list->scrollToBottomBtn()->isHidden());
    // Two rows fit into the 300 points, so there is nothing to scroll. The list counts as near the
    // bottom, and that is why it will follow once it grows.
    list->update(rows(2), MeetingPartySettings{});
    EXPECT_EQ(clip()->bounds().origin.y, 0);
    EXPECT_TRUE(list->scrollToBottomBtn()->isHidden());
    EXPECT_TRUE(list->isNearBottom());
}

TEST_F(MeetingListTest, FollowsWithin20PointsOfTheBottomAndKeepsThePositionBeyond) {
    // The limit is inclusive: 20 points above the bottom still follows new rows, 21 does not.
    for (double above : {20.0, 21.0}) {
        list->update(rows(30), MeetingPartySettings{});
        // Makes sure the list is long enough to scroll; on a short one both distances would end at
        // offset 0 and look alike.
        ASSERT_GT(maxOffset(), 100);
        scrollTo(maxOffset() - above);
        const double before = clip()->bounds().origin.y;
        list->update(rows(31), MeetingPartySettings{});
        if (above == 20.0) {
            EXPECT_DOUBLE_EQ(clip()->bounds().origin.y, maxOffset());
            EXPECT_TRUE(list->scrollToBottomBtn()->isHidden());
        } else {
            EXPECT_DOUBLE_EQ(clip()->bounds().origin.y, before);
            // maxOffset() has grown with the new row, so the unchanged offset is now more than 21
            // points from the bottom. This shows that the row was really added.
            EXPECT_LT(clip()->bounds().origin.y, maxOffset() - above);
            EXPECT_FALSE(list->scrollToBottomBtn()->isHidden());
        }
    }
}

TEST_F(MeetingListTest, KeptOffsetIsClampedWhenRowsShrinkAndButtonReturnsToBottom) {
    list->update(rows(40), MeetingPartySettings{});
    // Starts 200 points above the bottom, well outside the 20-point limit, so the list tries to
    // keep its offset and does not follow.
    scrollTo(maxOffset() - 200);
    const double kept = clip()->bounds().origin.y;
    list->update(rows(20), MeetingPartySettings{});
    EXPECT_LE(clip()->bounds().origin.y, maxOffset());
    // Shows that clamping was needed. Each row has at least 26 points of fixed parts and 8 of
    // spacing, so dropping 20 rows removes over 680 points, far more than the 200 scrolled up.
    EXPECT_LT(clip()->bounds().origin.y, kept);
    EXPECT_DOUBLE_EQ(clip()->bounds().origin.y, std::min(kept, maxOffset()));
    scrollTo(0);
    EXPECT_FALSE(list->scrollToBottomBtn()->isHidden());
    clickView(list->scrollToBottomBtn());
    EXPECT_DOUBLE_EQ(clip()->bounds().origin.y, maxOffset());
    EXPECT_TRUE(list->scrollToBottomBtn()->isHidden());
}

TEST_F(MeetingListTest, AResizeMeasuresRowsAgainAndKeepsAListAtTheBottomThere) {
    // Thirty wide characters per row wrap onto more lines when the list gets narrower, so a height
    // measured at the old width would be wrong.
    const std::vector<MeetingSubtitleItem> items(20, {MeetingSide::mine, QString(30, u'字'), "translation"});
    list->update(items, MeetingPartySettings{});
    const double wideRow = list->tableView()->rectOfRow(0).size.height;
    list->setFrame(ui::Rect(0, 0, 240, 150));
    list->layoutSubtreeIfNeeded();
    EXPECT_GT(list->tableView()->rectOfRow(0).size.height, wideRow);
    // The list was at the bottom before the resize. Taller rows and a lower view move the bottom
    // further down, so the offset has to be set again after measuring.
    EXPECT_DOUBLE_EQ(clip()->bounds().origin.y, maxOffset());
    EXPECT_TRUE(list->scrollToBottomBtn()->isHidden());
    scrollTo(0); // the user reads older rows: a resize keeps the place
    list->setFrame(ui::Rect(0, 0, 400, 300));
    list->layoutSubtreeIfNeeded();
    EXPECT_EQ(clip()->bounds().origin.y, 0);
    EXPECT_FALSE(list->scrollToBottomBtn()->isHidden());
}

TEST_F(MeetingListTest, ALiveRowRewrittenOrAddedShowsItsNewText) {
    std::vector<MeetingSubtitleItem> items = rows(3);
    list->update(items, MeetingPartySettings{});
    // The row count stays the same while the text grows, as when a partial sentence is extended.
    // An update that looked for added rows alone would keep the old text and height.
    items.back().sourceText = QString(120, u'长');
    list->update(items, MeetingPartySettings{});
    items.push_back({MeetingSide::mine, "next", ""});
    list->update(items, MeetingPartySettings{});
    list->layoutSubtreeIfNeeded();
    EXPECT_EQ(list->tableView()->numberOfRows(), 4);
    EXPECT_DOUBLE_EQ(list->tableView()->rectOfRow(2).size.height,
                     MeetingSubtitleListView::rowHeight(items[2], {}, list->tableView()->bounds().size.width) + 8)
        << "row height plus the 8-point spacing";
    auto text = [&](int row) {
        // Passing true has the cell made if the row is out of sight. The source label is the
        // cell's first subview.
        auto* cell = list->tableView()->viewAtColumn(0, row, true);
        return cell ? qobject_cast<ui::TextField*>(cell->subviews()[0])->stringValue() : QString();
    };
    EXPECT_EQ(text(2), items[2].sourceText);
    EXPECT_EQ(text(3), "next");
    // The untouched first row is checked as well, since a cell handed to the wrong row would show
    // another row's text.
    EXPECT_EQ(text(0), "source 0");
}

TEST_F(MeetingListTest, RowHeightsPerDisplayMode) {
    const ui::Font font = ui::Font::systemFont(16);
    // Text is measured at the list's 400 points less 20 for the side margins.
    const double w = 380;
    // Heights are rounded up to whole points, so a fraction of the last line is not cut off.
    const double hs = std::ceil(font.boundingHeight("source", w));
    const double hr = std::ceil(font.boundingHeight("result", w));
    struct Case {
        MeetingSubtitleDisplayMode mode;
        const char* result;
        double height;
    };
    // The source takes its height plus 10, the translation its height plus 4, and 12 are left
    // below, with a floor of 34. Without a result its height and the 4 drop out: a source 19
    // points high would give 19 + 10 + 12 = 41.
    const Case cases[] = {
        {MeetingSubtitleDisplayMode::bilingual, "result", hs + 10 + hr + 4 + 12},
        {MeetingSubtitleDisplayMode::bilingual, "", std::max(34.0, hs + 10 + 12)},
        {MeetingSubtitleDisplayMode::sourceOnly, "result", std::max(34.0, hs + 10 + 12)},
        {MeetingSubtitleDisplayMode::translationOnly, "", 34},
        {MeetingSubtitleDisplayMode::translationOnly, "result", std::max(34.0, 10 + hr + 4 + 12)},
    };
    for (const Case& c : cases) {
        MeetingPartySettings settings;
        settings.displayMode = c.mode;
        const MeetingSubtitleItem item{MeetingSide::other, "source", c.result};
        EXPECT_DOUBLE_EQ(MeetingSubtitleListView::rowHeight(item, settings, 400), c.height);
        list->update({item}, settings);
        // The table asks through its delegate method, which has to agree with the static function
        // or the rows would be cut or leave gaps.
        EXPECT_DOUBLE_EQ(list->tableViewHeightOfRow(list->tableView(), 0), c.height);
    }
    // The list holds one row, so row 5 is out of range. It gets a fixed 44 and must not read past
    // the items.
    EXPECT_EQ(list->tableViewHeightOfRow(list->tableView(), 5), 44);
    // A narrow table measures at 200 points.
    const MeetingSubtitleItem longItem{MeetingSide::mine, QString(60, u'字'), ""};
    // Less the 20 points of margin, 120 leaves 100 and 220 leaves 200. The first is raised to 200,
    // so both heights are equal.
    EXPECT_DOUBLE_EQ(MeetingSubtitleListView::rowHeight(longItem, {}, 120),
                     MeetingSubtitleListView::rowHeight(longItem, {}, 220));
}

TEST_F(MeetingListTest, RowsShowTheirPartysColoursAndModes) {
    MeetingPartySettings settings;
    settings.originalTextColor = "#E9C686";
    settings.translationTextColor = "#6CBAF6";
    settings.fontSize = 20;
    list->update({{MeetingSide::mine, "你好世界", "hello world"}}, settings);
    list->layoutSubtreeIfNeeded();
    // Passing false returns a cell only if it exists already, so the layout call above has to come
    // first.
    auto* cell = list->tableView()->viewAtColumn(0, 0, false);
    ASSERT_TRUE(cell);
    std::vector<ui::TextField*> labels;
    for (ui::View* v : cell->subviews())
        if (auto* f = qobject_cast<ui::TextField*>(v))
            labels.push_back(f);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0]->textColor(), ui::Color::rgb(0xE9 / 255.0, 0xC6 / 255.0, 0x86 / 255.0));
    EXPECT_EQ(labels[1]->textColor(), ui::Color::rgb(0x6C / 255.0, 0xBA / 255.0, 0xF6 / 255.0));
    EXPECT_EQ(labels[0]->font().pointSize(), 20);
    // The text is set as a plain string, so the label's own colour and font apply to all of it.
    EXPECT_FALSE(labels[0]->hasAttributedValue());

    // The drawn rows carry those colours.
    const QImage grab = grabView(list);
    bool sawSource = false;
    bool sawResult = false;
    for (int y = 0; y < grab.height(); ++y)
        for (int x = 0; x < grab.width(); ++x) {
            const QColor c = grab.pixelColor(x, y);
            // Glyph edges are blended with the background, so each channel may differ by up to 11
            // from the exact colour. One matching pixel anywhere is enough.
            sawSource |= std::abs(c.red() - 0xE9) < 12 && std::abs(c.green() - 0xC6) < 12 && std::abs(c.blue() - 0x86) < 12;
            sawResult |= std::abs(c.red() - 0x6C) < 12 && std::abs(c.green() - 0xBA) < 12 && std::abs(c.blue() - 0xF6) < 12;
        }
    EXPECT_TRUE(sawSource);
    EXPECT_TRUE(sawResult);

    settings.displayMode = MeetingSubtitleDisplayMode::sourceOnly;
    list->update({{MeetingSide::mine, "a", "b"}}, settings);
    list->layoutSubtreeIfNeeded();
    // The cell is fetched again and its labels collected anew, because an update may give the row
    // another cell.
    cell = list->tableView()->viewAtColumn(0, 0, false);
    labels.clear();
    for (ui::View* v : cell->subviews())
        if (auto* f = qobject_cast<ui::TextField*>(v))
            labels.push_back(f);
    EXPECT_FALSE(labels[0]->isHidden());
    // A cell keeps both labels in each mode and hides the unused one, which lets it be reused for
    // another mode without being rebuilt.
    EXPECT_TRUE(labels[1]->isHidden());
}

// A long meeting scrolled through: the rows keep to the few cells made for
// the first screens, each showing its own row; after a change of settings a
// cell handed out again takes the new colours and mode, nothing of the old.
TEST_F(MeetingListTest, ALongMeetingReusesItsCellsAndAReusedCellTakesNewSettings) {
    const auto labelsOf = [](ui::View* cell) {
        std::vector<ui::TextField*> labels;
        for (ui::View* v : cell->subviews())
            if (auto* f = qobject_cast<ui::TextField*>(v))
                labels.push_back(f);
        return labels;
    };
    const std::vector<MeetingSubtitleItem> items = rows(1000);
    list->update(items, MeetingPartySettings{});
    // Scrolls through all rows, comparing the text expected for a row with the text its cell
    // shows. Source and result are joined with a bar, so a mix-up of the two is noticed as well.
    const TableScroll scroll = scrollThroughTable(
        list->tableView(), [&](int row) { return items[size_t(row)].sourceText + u'|' + items[size_t(row)].resultText; },
        [&](ui::View* cell) {
            const auto labels = labelsOf(cell);
            // A cell without exactly two labels gives an empty text, which matches no row and is
            // therefore listed as wrong.
            return labels.size() == 2 ? labels[0]->stringValue() + u'|' + labels[1]->stringValue() : QString();
        });
    EXPECT_GT(scroll.steps, 100);
    EXPECT_TRUE(scroll.wrongRows.isEmpty()) << scroll.wrongRows.mid(0, 5).join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(scroll.destroyedCells, 0);
    // The number of cells may depend on how many rows are in sight, with two to spare, but not on
    // the 1000 rows.
    EXPECT_LE(scroll.distinctCells, scroll.mostInSight + 2);
    EXPECT_LE(scroll.mostAlive, scroll.mostInSight + 2);

    MeetingPartySettings settings;
    settings.displayMode = MeetingSubtitleDisplayMode::translationOnly;
    // This text is no valid colour, so the label must end up with none. A reused cell that skipped
    // the assignment would still carry the earlier colour.
    settings.translationTextColor = "not a colour";
    // A QPointer turns null when its object is deleted, so the old cells can be checked afterwards
    // without touching freed memory.
    std::vector<QPointer<ui::View>> before;
    for (ui::View* cell : list->tableView()->subviews()) before.emplace_back(cell);
    list->update(items, settings);
    list->layoutSubtreeIfNeeded();
    // Objects released with deleteLater stay alive until this event is delivered. Sending it now
    // exposes cells that were merely waiting to be deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](const QPointer<ui::View>& cell) { return cell; }))
        << "every cell kept";
    const auto [first, count] = list->tableView()->rowsInRect(list->tableView()->visibleRect());
    ASSERT_GT(count, 0);
    int made = 0;
    for (int row = first; row < first + count; ++row) {
        ui::View* cell = list->tableView()->viewAtColumn(0, row, false);
        ASSERT_TRUE(cell);
        // Adds one for each visible cell that was not there before the change of settings.
        made += std::find(before.begin(), before.end(), cell) == before.end();
        const auto labels = labelsOf(cell);
        ASSERT_EQ(labels.size(), 2u);
        EXPECT_TRUE(labels[0]->isHidden()) << "translation only";
        EXPECT_FALSE(labels[1]->isHidden());
        EXPECT_EQ(labels[1]->textColor(), std::nullopt) << "as on a new cell, not the last settings' colour";
        EXPECT_EQ(labels[1]->stringValue(), items[size_t(row)].resultText);
    }
    // Translation-only rows are lower, so more of them may fit. With 8 rows in sight and 6 cells
    // kept, up to 2 new ones are allowed; with 10 kept, none.
    EXPECT_LE(made, std::max(0, count - int(before.size()))) << "new cells only for rows beyond the kept ones";
}

// --- party panel and settings window ----------------------------------------

TEST(MeetingPartyPanelTest, ConfigureMarksExactlyOneTileAndCaseSensitiveSwatches) {
    // One panel serves all cases, so configure must also clear the marks left by the case before.
    MeetingPartySettingPanel panel;
    struct Case {
        MeetingSubtitleDisplayMode mode;
        const char* original;
        int markedSwatch; // -1: none
    };
    // Swatches are compared with the stored text as it is: "#DEDEDE" marks the first, while
    // "#dedede", the same colour in lower case, marks none.
    const Case cases[] = {
        {MeetingSubtitleDisplayMode::sourceOnly, "#DEDEDE", 0},
        {MeetingSubtitleDisplayMode::bilingual, "#dedede", -1},
        {MeetingSubtitleDisplayMode::translationOnly, "#785FE2", 4},
        {MeetingSubtitleDisplayMode::bilingual, "#123456", -1},
    };
    for (const Case& c : cases) {
        MeetingPartySettings settings;
        settings.displayMode = c.mode;
        settings.originalTextColor = c.original;
        panel.configure(settings);
        EXPECT_EQ(panel.sourceOnlyBtn()->isSelect(), c.mode == MeetingSubtitleDisplayMode::sourceOnly);
        EXPECT_EQ(panel.translationOnlyBtn()->isSelect(), c.mode == MeetingSubtitleDisplayMode::translationOnly);
        EXPECT_EQ(panel.bilingualBtn()->isSelect(), c.mode == MeetingSubtitleDisplayMode::bilingual);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(panel.originalColorViews[i]->isSelect, i == c.markedSwatch);
            EXPECT_EQ(panel.originalColorViews[i]->iconImg()->isHidden(), i != c.markedSwatch);
        }
        // The translation colour is left at its default #77B971, which is the second swatch, so a
        // change of the original colour must not move this mark.
        EXPECT_TRUE(panel.translationColorViews[1]->isSelect);
        EXPECT_EQ(panel.fontSizeField()->stringValue(), "16");
    }
}

TEST(MeetingPartyPanelTest, ClicksReportTextsAsTypedAndMarkNothing) {
    TestWindow host(300, 400);
    auto* panel = new MeetingPartySettingPanel;
    panel->setFrame(ui::Rect(0, 0, 260, 400));
    host.content()->addSubview(panel);
    panel->configure({});
    QStringList log;
    panel->onSaveSpeaker = [&](const QString& t) { log << "speaker[" + t + "]"; };
    panel->onSaveFontSize = [&](const QString& t) { log << "size[" + t + "]"; };
    panel->onDisplayModeSelected = [&](MeetingSubtitleDisplayMode m) { log << QString::number(int(m)); };
    panel->onOriginalColorSelected = [&](const QString& c) { log << "o" + c; };
    panel->onTranslationColorSelected = [&](const QString& c) { log << "t" + c; };
    // The spaces and the sign must arrive unchanged: trimming, parsing and clamping belong to the
    // settings store, and the panel passes on what was typed.
    panel->speakerField()->setStringValue("  ");
    panel->fontSizeField()->setStringValue(" +20 ");
    clickView(panel->saveSpeakerBtn());
    clickView(panel->saveFontSizeBtn());
    clickView(panel->sourceOnlyBtn());
    clickView(panel->originalColorViews[2]);
    clickView(panel->translationColorViews[4]);
    EXPECT_EQ(log, (QStringList{"speaker[  ]", "size[ +20 ]", "1", "o#E9C686", "t#785FE2"}));
    // The marks still show what configure set. The panel does not mark a clicked tile itself; it
    // waits to be configured again once the choice has been saved.
    EXPECT_TRUE(panel->bilingualBtn()->isSelect());
    EXPECT_FALSE(panel->sourceOnlyBtn()->isSelect());
}

TEST(MeetingPartyPanelTest, CentredTextRectangle) {
    struct Case {
        ui::Rect bounds;
        double text;
        ui::Rect expected;
    };
    // The text band is inset by 8 on both sides and centred vertically: for 147 by 32 with
    // 16-point text the width is 147 - 16 = 131 and the top (32 - 16) / 2 = 8.
    const Case cases[] = {
        {{0, 0, 147, 32}, 16, {8, 8, 131, 16}},
        {{10, 5, 100, 10}, 16, {18, 5, 84, 10}}, // lower than the text: from the top, cut
        {{0, 0, 50, 16}, 16, {8, 0, 34, 16}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(meetingCenteredTextRect(c.bounds, c.text), c.expected);

    // The panel's fields edit in that band.
    TestWindow host(300, 400);
    auto* panel = new MeetingPartySettingPanel;
    panel->setFrame(ui::Rect(0, 0, 260, 400));
    host.content()->addSubview(panel);
    panel->layoutSubtreeIfNeeded();
    // Runs pending events before the margins are read, so that the editor has taken over the
    // laid-out size.
    QCoreApplication::processEvents();
    const QMargins margins = panel->speakerField()->editor()->textMargins();
    const ui::Rect band = meetingCenteredTextRect(ui::Rect(0, 0, 147, 32), panel->speakerField()->font().lineHeight());
    EXPECT_EQ(margins.left(), 8);
    EXPECT_EQ(margins.right(), 8);
    // Qt's text margins are whole numbers, while half of the space left over by the line height
    // may be a fraction, so the expected value is cut to an integer as well.
    EXPECT_EQ(margins.top(), int(band.origin.y));
    EXPECT_TRUE(panel->speakerField()->usesSingleLineMode());
    EXPECT_EQ(panel->speakerField()->lineBreakMode(), ui::LineBreakMode::byTruncatingTail);
}

class MeetingSettingWindowTest : public DefaultsFixture {};

TEST_F(MeetingSettingWindowTest, OpensWithTheStoredLookAndMigratedBackground) {
    MeetingSettingsModel stored;
    // The old background in upper case, which must be migrated like its lower-case form. The first
    // swatch can only be marked if the new colour has replaced it.
    stored.backgroundColor = "#4A4A4A";
    defaults().set(DefaultsKeys::meetingSettings(), stored);
    MeetingSettingVC vc;
    vc.view();
    EXPECT_TRUE(vc.horizontalBtn()->isSelect());
    EXPECT_FALSE(vc.verticalBtn()->isSelect());
    EXPECT_TRUE(vc.bgColorViews[0]->isSelect);
    EXPECT_FALSE(vc.bgColorViews[0]->iconImg()->isHidden());
    EXPECT_TRUE(vc.bgColorViews[1]->iconImg()->isHidden());
    EXPECT_EQ(vc.minePanel()->fontSizeField()->stringValue(), "16");
    EXPECT_TRUE(vc.otherPanel()->bilingualBtn()->isSelect());
    // The first background is shown at 70 percent opacity, the second fully opaque.
    EXPECT_EQ(vc.bgColorViews[0]->colorV()->layer()->backgroundColor()->alpha(), 0.7);
    EXPECT_EQ(vc.bgColorViews[1]->colorV()->layer()->backgroundColor()->alpha(), 1.0);

    // The lower-case form of the second swatch's colour. It is not migrated and matches no swatch,
    // so the window opens with none marked and does not fail.
    stored.backgroundColor = "#e8e8e8";
    defaults().set(DefaultsKeys::meetingSettings(), stored);
    // A second window is opened because the stored settings are picked up when its view is
    // created, not watched afterwards.
    MeetingSettingVC other;
    other.view();
    for (auto* swatch : other.bgColorViews)
        EXPECT_FALSE(swatch->isSelect);
}

// The save buttons reach 10 points beyond the swatch rows; a view never paints
// outside its parent, so the panels must leave them room.
TEST_F(MeetingSettingWindowTest, SaveButtonsAreDrawnWhole) {
    TestWindow host(650, 520);
    MeetingSettingVC vc;
    host.content()->addSubview(vc.view());
    const QImage grab = grabView(vc.view());
    for (MeetingPartySettingPanel* panel : {vc.minePanel(), vc.otherPanel()}) {
        for (CustomButton* button : {panel->saveSpeakerBtn(), panel->saveFontSizeBtn()}) {
            // The frame is converted to the root view's coordinates, since the grabbed image
            // covers that view and the button sits deeper inside a panel.
            const ui::Rect frame = button->convertRectToView(button->bounds(), vc.view());
            const double midY = frame.origin.y + frame.size.height / 2;
            const QColor leftEdge = pixelAt(grab, vc.view(), ui::Point(frame.origin.x + 4, midY));
            // Four points from the right end lies within the last 10 points, which would be
            // missing if the panel were too narrow. The sample would then show the background and
            // differ from the left end.
            const QColor rightEdge = pixelAt(grab, vc.view(), ui::Point(frame.origin.x + frame.size.width - 4, midY));
            EXPECT_EQ(rightEdge, leftEdge) << "the button's right end is cut off";
        }
    }
}

TEST_F(MeetingSettingWindowTest, ChoicesSaveRefreshForwardAndResetTypedText) {
    TestWindow host(650, 520);
    MeetingSettingVC vc;
    host.content()->addSubview(vc.view());
    std::vector<MeetingSettingsModel> forwarded;
    vc.onSettingsChanged = [&](const MeetingSettingsModel& m) { forwarded.push_back(m); };
    // This text is typed without pressing save. Any saved choice configures the panels again from
    // the stored settings, so the field goes back to the stored empty name.
    vc.minePanel()->speakerField()->setStringValue("typed, not saved");
    clickView(vc.verticalBtn());
    ASSERT_EQ(forwarded.size(), 1u);
    EXPECT_EQ(forwarded[0].layout, MeetingSubtitleLayout::vertical);
    EXPECT_TRUE(vc.verticalBtn()->isSelect());
    EXPECT_EQ(vc.minePanel()->speakerField()->stringValue(), "");
    clickView(vc.verticalBtn()); // the marked tile saves again
    EXPECT_EQ(forwarded.size(), 2u);
    clickView(vc.bgColorViews[1]);
    // The swatch's colour is stored in exactly the upper-case spelling, which the case-sensitive
    // marking needs to find it again.
    EXPECT_EQ(defaults().get(DefaultsKeys::meetingSettings()).backgroundColor, "#E8E8E8");
    EXPECT_TRUE(vc.bgColorViews[1]->isSelect);
    vc.otherPanel()->fontSizeField()->setStringValue("30");
    clickView(vc.otherPanel()->saveFontSizeBtn());
    clickView(vc.otherPanel()->translationColorViews[3]);
    const auto model = defaults().get(DefaultsKeys::meetingSettings());
    EXPECT_EQ(model.other.fontSize, 30);
    EXPECT_EQ(model.other.translationTextColor, "#6CBAF6");
    // Two edits of the other party leave this one at its defaults, which also shows that the typed
    // but unsaved name never reached the store.
    EXPECT_EQ(model.mine, MeetingPartySettings{});
    // Without an owner closure the window still saves and refreshes.
    vc.onSettingsChanged = nullptr;
    clickView(vc.horizontalBtn());
    EXPECT_TRUE(vc.horizontalBtn()->isSelect());
}

// --- share window ------------------------------------------------------------

class MeetingShareTest : public ::testing::Test {
protected:
    // The generator is shared by the whole process. Resetting it keeps a test's fake symbol from
    // reaching the next one, which needs a real, readable code.
    void TearDown() override { platform::QRCodeGenerator::setShared(nullptr); }
};

TEST_F(MeetingShareTest, QRImageSizesFollowTheWholePixelRule) {
    auto fake = std::make_unique<platform::TestQRCodeGenerator>();
    // Ownership moves to the shared slot on the next line. The plain pointer lets the test change
    // the symbol between calls and stays valid until TearDown resets the slot.
    auto* generator = fake.get();
    platform::QRCodeGenerator::setShared(std::move(fake));
    // Symbol widths giving output extents of 25, 29, 33 and 39 (2-module margins).
    const std::pair<int, int> cases[] = {{21, 170}, {25, 170}, {29, 170}, {35, 169}};
    for (const auto& [width, pixels] : cases) {
        generator->symbol = platform::TestQRCodeGenerator::checkerboard(width);
        const auto image = MeetingSubtitleShareVC::generateQRCode("https://room.example/r/1", 170);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->bitmap().width(), pixels);
        EXPECT_EQ(image->bitmap().height(), pixels);
        // The size in points equals the bitmap's pixels. A 35-module symbol with its margins is 39
        // wide and comes out at 169, so the image must report 169 and not the 170 asked for.
        EXPECT_EQ(image->size(), ui::Size(pixels, pixels));
        EXPECT_EQ(image->bitmap().format(), QImage::Format_Grayscale8);
    }
    EXPECT_EQ(generator->lastLevel, platform::QRCorrectionLevel::L);
    // With no symbol to hand out, the fake stands for an encoder that fails, and the result has to
    // be empty, not a blank picture.
    generator->symbol.reset();
    EXPECT_FALSE(MeetingSubtitleShareVC::generateQRCode("x", 170));
    // A valid symbol is put back first, so the next failure can come from the text alone. A lone
    // surrogate such as 0xD800 has no UTF-8 form.
    generator->symbol = platform::TestQRCodeGenerator::checkerboard(21);
    EXPECT_FALSE(MeetingSubtitleShareVC::generateQRCode(QString(QChar(0xD800)), 170));
}

TEST_F(MeetingShareTest, TheShownCodeDecodesToTheLinkAndCopyPutsItOnTheClipboard) {
    const QString link = QStringLiteral("https://room.example/share?channelNo=R-42_x&lang=zh");
    TestWindow host(300, 360);
    MeetingSubtitleShareVC vc(link);
    host.content()->addSubview(vc.view());
    ASSERT_TRUE(vc.codeImg()->image());
    EXPECT_EQ(decodeQRCode(vc.codeImg()->image()->bitmap()), link);
    const QImage grab = grabView(vc.view());
    // Decodes from the picture of the whole window too, which fails if the code is cut off,
    // blurred by scaling or drawn with too little contrast, even when the image itself is good.
    EXPECT_EQ(decodeQRCode(grab), link);
    // Copying twice shows that a second click replaces the clipboard with the same link and does
    // not add to it or clear it.
    for (int i = 0; i < 2; ++i) {
        clickView(vc.copyBtn());
        EXPECT_EQ(ui::Pasteboard::general().string(), link);
    }
}

TEST_F(MeetingShareTest, WithoutACodeTheRestStillWorks) {
    // No symbol is set on the fake, so no code can be made. The window must still open without an
    // image, and the link must still be copyable.
    auto fake = std::make_unique<platform::TestQRCodeGenerator>();
    platform::QRCodeGenerator::setShared(std::move(fake));
    TestWindow host(300, 360);
    MeetingSubtitleShareVC vc("https://room.example/x");
    host.content()->addSubview(vc.view());
    EXPECT_FALSE(vc.codeImg()->image());
    clickView(vc.copyBtn());
    EXPECT_EQ(ui::Pasteboard::general().string(), "https://room.example/x");
}

} // namespace
