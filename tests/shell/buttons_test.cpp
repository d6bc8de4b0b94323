/*
 * Checks the option cards, the group that keeps one of them selected, and the plain button with a
 * title and an icon. The selection tests put three cards in a window, hand them to a group and
 * send clicks through the views, then compare the group's reports with the cards' look. The rest
 * check geometry after a forced layout pass, sample pixels from a grabbed image, and follow where
 * a click ends up.
 */
#include <gtest/gtest.h>

#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/layer.h"
#include "shell/custom_button.h"
#include "shell/custom_button_view.h"
#include "shell/exclusive_selection_group.h"
#include "shell_test_support.h"

namespace {

// Three option cards side by side in a window, with the group's reports logged.
class SelectionGroupTest : public ::testing::Test {
protected:
    // Cards go into the window and get their titles before configure() hands them to the group.
    // The closures are set before that too, so a report made while the initial card is being
    // marked would land in the log.
    void makeCards(std::optional<int> initial) {
        group = ExclusiveSelectionGroup::make(initial);
        cards.clear();
        for (int i = 0; i < 3; ++i) {
            // The cards start at x = 10, 140 and 270, leaving gaps of 10; the last ends at 390,
            // inside the 420-wide window.
            auto* card = new CustomButtonView(ui::Rect(10 + i * 130, 10, 120, 60));
            card->title = QStringLiteral("line %1").arg(i);
            card->titleLabel()->setStringValue(card->title);
            host.content()->addSubview(card);
            cards.push_back(card);
        }
        group->seletRowTapAction = [this](const QString& title) { log.push_back("title:" + title); };
        group->seletIndexTapAction = [this](int index) { log.push_back("index:" + QString::number(index)); };
        group->configure(cards);
    }
    // The flag and the look are checked together: a selected card shows its image and has no
    // border, an unselected one hides the image and has a border of 1. A card with a mixture
    // passes neither check.
    static bool looksSelected(CustomButtonView* card) {
        return card->isSelected && !card->imageView()->isHidden() && card->layer()->borderWidth() == 0;
    }
    static bool looksUnselected(CustomButtonView* card) {
        return !card->isSelected && card->imageView()->isHidden() && card->layer()->borderWidth() == 1;
    }

    TestWindow host{420, 100};
    std::shared_ptr<ExclusiveSelectionGroup> group;
    std::vector<CustomButtonView*> cards;
    QStringList log;
};

TEST_F(SelectionGroupTest, InitialIndexMarksOnlyThatCardAndReportsNothing) {
    makeCards(1);
    EXPECT_TRUE(looksUnselected(cards[0]));
    EXPECT_TRUE(looksSelected(cards[1]));
    EXPECT_TRUE(looksUnselected(cards[2]));
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(SelectionGroupTest, NoOrOutOfRangeInitialIndexMarksNoCard) {
    for (std::optional<int> initial : {std::optional<int>(), std::optional<int>(3), std::optional<int>(-1)}) {
        makeCards(initial);
        for (auto* card : cards) EXPECT_TRUE(looksUnselected(card));
        // The window is shared by all rounds, so the old cards must leave it before the next three
        // are put in the same places.
        for (auto* card : cards) delete card;
    }
}

TEST_F(SelectionGroupTest, ClickReportsTitleThenIndexAndMovesTheMark) {
    makeCards(0);
    clickView(cards[2]);
    // One click makes two reports, with the title ahead of the index.
    EXPECT_EQ(log, QStringList({"title:line 2", "index:2"}));
    EXPECT_TRUE(looksUnselected(cards[0]));
    EXPECT_TRUE(looksSelected(cards[2]));

    // The selected card again: both reports again.
    clickView(cards[2]);
    EXPECT_EQ(log, QStringList({"title:line 2", "index:2", "title:line 2", "index:2"}));
}

TEST_F(SelectionGroupTest, OnlyIndexClosureGetsOnlyTheIndex) {
    makeCards(std::nullopt);
    group->seletRowTapAction = nullptr;
    clickView(cards[1]);
    EXPECT_EQ(log, QStringList({"index:1"}));
}

TEST_F(SelectionGroupTest, SelectingAStrangerCardReportsIndexZero) {
    makeCards(std::nullopt);
    auto* stranger = new CustomButtonView(ui::Rect(0, 0, 10, 10));
    stranger->title = QStringLiteral("stranger");
    group->select(stranger);
    // A card the group does not know is still reported, with index 0. A listener therefore cannot
    // take 0 alone as proof that the first card was chosen.
    EXPECT_EQ(log, QStringList({"title:stranger", "index:0"}));
    // This card was never added to a view, so the test deletes it itself.
    delete stranger;
}

TEST_F(SelectionGroupTest, ReleasedGroupMakesTapsDoNothing) {
    makeCards(std::nullopt);
    // The test holds the group's only lasting reference: the cards must not keep it alive, and a
    // click that finds it gone must change nothing.
    group.reset();
    clickView(cards[0]);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(cards[0]->isSelected);
}

TEST_F(SelectionGroupTest, RemoveAllViewsTakesCardsOffScreen) {
    makeCards(std::nullopt);
    group->removeAllViews();
    EXPECT_TRUE(group->views.empty());
    for (auto* card : cards) EXPECT_EQ(card->superview(), nullptr);
    // Being taken out of the window does not destroy the cards, so with no parent left they are
    // the test's to delete.
    for (auto* card : cards) delete card;
}

TEST_F(SelectionGroupTest, SelectedCardIsFilledWithTheSelectionColour) {
    makeCards(0);
    const QImage image = grabView(host.content());
    // The first card begins at (10, 10), so this point lies 5 in from both edges: clear of the
    // rounded corner and away from the title in the middle.
    const QColor fill = pixelAt(image, host.content(), ui::Point(15, 15));
    EXPECT_EQ(fill.red(), 214);
    EXPECT_EQ(fill.green(), 242);
    EXPECT_EQ(fill.blue(), 236);
}

TEST(CustomButtonViewTest, ShowsButtonUntilTheOwnerSetsTheLabel) {
    CustomButtonView card;
    EXPECT_EQ(card.titleLabel()->stringValue(), QStringLiteral("Button"));
    // Setting title changes only the stored text, not the label. That is why makeCards writes
    // both.
    card.title = QStringLiteral("线路一");
    EXPECT_EQ(card.titleLabel()->stringValue(), QStringLiteral("Button"));
    EXPECT_TRUE(card.imageView()->isHidden());
    EXPECT_EQ(card.layer()->cornerRadius(), 8);
}

TEST(CustomButtonViewTest, NoteSitsBesideAndAboveTheTitle) {
    TestWindow host(300, 100);
    auto* card = new CustomButtonView(ui::Rect(0, 0, 200, 60));
    card->titleLabel()->setStringValue(QStringLiteral("香港"));
    card->subLabel()->setStringValue(QStringLiteral("推荐"));
    host.content()->addSubview(card);
    card->rootView()->layoutSubtreeIfNeeded();
    const ui::Rect title = card->titleLabel()->frame();
    const ui::Rect note = card->subLabel()->frame();
    EXPECT_NEAR(title.midY(), 30, 0.5);
    // The title sits 11 left of the card's centre, at 89, which makes room for the note that
    // starts where the title ends.
    EXPECT_NEAR(title.midX(), 100 - 11, 0.5);
    EXPECT_NEAR(note.minX(), title.maxX(), 0.5);
    EXPECT_NEAR(note.midY() - title.midY(), 8, 0.5);  // y up: above
    // Flush with the right edge, as 184 + 16 = 200; with y pointing up, y = 0 is the bottom.
    EXPECT_EQ(card->imageView()->frame(), ui::Rect(184, 0, 16, 16));
}

TEST(CustomButtonTest, LaysOutTitleAndIconAndSwallowsClicks) {
    TestWindow host(300, 100);
    // Counts clicks that reach the view behind the button.
    int behind = 0;
    host.content()->addGestureRecognizer(
        new ui::ClickGestureRecognizer([&](ui::GestureRecognizer*) { ++behind; }));
    auto* button = new CustomButton(ui::Rect(20, 20, 200, 40));
    host.content()->addSubview(button);
    button->rootView()->layoutSubtreeIfNeeded();
    // The icon is centred vertically, (40 - 7) / 2 = 16.5, and ends 5 short of the button's right
    // edge at 195.
    EXPECT_EQ(button->iconImg()->frame(), ui::Rect(185, 16.5, 10, 7));
    EXPECT_DOUBLE_EQ(button->titleLab()->frame().minX(), 10);
    EXPECT_DOUBLE_EQ(button->titleLab()->frame().maxX(), 190);
    // The title is a bare label: no border drawn at its edges.
    button->setWantsLayer(true);
    button->layer()->setBackgroundColor(ui::Color::black());
    button->titleLab()->setStringValue(QStringLiteral("确定"));
    const QImage image = grabView(button);
    // Half a point inside the title's left edge. On the black fill a border would show up as a
    // lighter pixel, so a channel sum below 60 means none was drawn.
    const QColor edge = pixelAt(image, button, ui::Point(10.5, 20));
    EXPECT_LT(edge.red() + edge.green() + edge.blue(), 60);

    clickView(button);
    EXPECT_EQ(behind, 0);

    // The starting value and the fallback differ so that a failure explains itself: -1 means the
    // recognizer never fired, -2 that it fired but customButtonOf found no button.
    int tag = -1;
    button->tagIndex = 5;
    button->addGestureRecognizer(new ui::ClickGestureRecognizer(
        [&](ui::GestureRecognizer* r) { tag = customButtonOf(r) ? customButtonOf(r)->tagIndex : -2; }));
    clickView(button);
    EXPECT_EQ(tag, 5);
    EXPECT_EQ(behind, 0);
}

}  // namespace

// The line card: its latency sits beside the line's name, both inside the
// card, neither over the other, whatever the name's length.
TEST(CustomButtonViewLayout, LatencyStaysBesideTheNameInsideTheCard) {
    // Names and latencies of different lengths, in both scripts, on a card only 100 wide, so that
    // the longer pairs press against the available width.
    const std::pair<const char*, const char*> cases[] = {
        {"线路一", "35ms"}, {"自动线路", "999ms"}, {"香港线路二", "1200ms"}, {"Line A", "超时"}};
    for (const auto& [name, latency] : cases) {
        SCOPED_TRACE(name);
        ui::View host(ui::Rect(0, 0, 100, 60));
        auto* card = new CustomButtonView(ui::Rect(0, 0, 100, 60));
        host.addSubview(card);
        card->titleLabel()->setStringValue(QString::fromUtf8(name));
        card->subLabel()->setStringValue(QString::fromUtf8(latency));
        host.layoutSubtreeIfNeeded();
        const ui::Rect title = card->titleLabel()->frame();
        const ui::Rect sub = card->subLabel()->frame();
        const ui::Rect bounds = card->bounds();
        EXPECT_GE(title.minX(), bounds.minX() - 0.5);
        EXPECT_LE(sub.maxX(), bounds.maxX() + 0.5) << "the latency runs past the card";
        EXPECT_GE(sub.minX(), title.maxX() - 0.5) << "the latency covers the name";
        // Compared with the width the text asks for: where space is short, the latency must keep
        // its full width. The half point in these checks allows for rounding in the layout.
        EXPECT_GE(sub.size.width + 0.5, card->subLabel()->intrinsicContentSize().width) << "the latency is cut";
    }
}
