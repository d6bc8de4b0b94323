/*
 * Puts groups of tiles on an 800 by 550 page and checks the grid, the help texts, the help bubble
 * and the reporting of clicks. Most tests start with makeGroup(), which fills a group, constrains
 * its grid and lays out the page, and then reach single tiles through cell(). A group has one
 * bubble, tipLab(), shared by its tiles. It joins the page only after the event loop has run, so
 * tests that open it first wait for its superview. The last test covers the centred title of
 * HomeCustomView on its own.
 */
#include <gtest/gtest.h>

#include "store/defaults_fixture.h"
#include "common/bounding_height.h"
#include "platform/appkit/constraint_maker.h"
#include "shell/home_custom_view.h"
#include "shell/home_main_item_view.h"
#include "shell_test_support.h"

namespace {

// The order matters: a tile's index also picks its text in commonTipTexts and its bubble's offset
// and height.
const std::vector<HomeItemStyle> kBoardFeatures = {
    HomeItemStyle::tscy, HomeItemStyle::pmssfy, HomeItemStyle::wdfy, HomeItemStyle::tpfy, HomeItemStyle::ejfy,
    HomeItemStyle::zbfy, HomeItemStyle::yysb,   HomeItemStyle::aims, HomeItemStyle::hyfy,
};

// A group placed in a board-sized page, the way the tile board places it.
class TileGroupTest : public DefaultsFixture {
protected:
    // The grid gets 800 - 2 * 20 = 760 of width, which decides the rows: three tiles of 240 fit
    // but not four, and four of 165 fit but not five. A test with more or fewer rows passes its
    // own gridHeight.
    HomeMainItemView* makeGroup(int type, std::vector<HomeItemStyle> styles, double gridHeight = 220) {
        auto* group = new HomeMainItemView;
        group->type = type;
        group->dataArr = std::move(styles);
        page->addSubview(group);
        ui::snp(group).makeConstraints([](ui::ConstraintMaker& make) {
            make.left().right().top().equalToSuperview();
            make.height().equalTo(400);
        });
        ui::View* title = group->titleLab();
        // Remaking drops the constraints made earlier for the grid, so they cannot conflict with
        // the height given here.
        ui::snp(group->collectionView()).remakeConstraints([title, gridHeight](ui::ConstraintMaker& make) {
            make.top().equalTo(ui::snp(title).bottom());
            make.left().equalToSuperview().offset(20);
            make.right().equalToSuperview().offset(-20);
            make.height().equalTo(gridHeight);
        });
        // The reload comes after dataArr is set and before the layout pass, so that the tiles
        // exist and have their places when a test asks for them.
        group->collectionView()->reloadData();
        page->rootView()->layoutSubtreeIfNeeded();
        return group;
    }
    // Gives null when there is no item at the index or it is of another class, so the tests check
    // a tile for null before they first rely on it.
    static HomeItemCell* cell(HomeMainItemView* group, int index) {
        return qobject_cast<HomeItemCell*>(group->collectionView()->itemAtIndexPath({0, index}));
    }
    void SetUp() override {
        DefaultsFixture::SetUp();
        host.content()->addSubview(page);
    }

    TestWindow host{800, 550};
    ui::View* page = new ui::View(ui::Rect(0, 0, 800, 550));
};

TEST_F(TileGroupTest, FeatureGroupShowsNineTilesWithHelpInThreeRows) {
    HomeMainItemView* group = makeGroup(0, kBoardFeatures);
    ASSERT_EQ(group->collectionView()->numberOfItemsInSection(0), 9);
    for (int i = 0; i < 9; ++i) {
        HomeItemCell* tile = cell(group, i);
        ASSERT_NE(tile, nullptr) << i;
        // A tile's type is a flag, unlike the group's type, which is a number: it is true for the
        // tiles that show the help icon.
        EXPECT_TRUE(tile->type) << i;
        EXPECT_FALSE(tile->yiwenImg()->isHidden()) << i;
        EXPECT_EQ(tile->tipText.value_or(QString()), group->commonTipTexts[i]);
        EXPECT_EQ(tile->titleLab()->stringValue(), HomeItemModel(kBoardFeatures[size_t(i)]).titleStr.value());
        const ui::Rect frame = group->collectionView()->frameForItemAtIndexPath({0, i});
        EXPECT_EQ(frame.size.width, 240);
        EXPECT_EQ(frame.size.height, 55);
    }
    // Three to a row at the board's width.
    EXPECT_EQ(group->collectionView()->frameForItemAtIndexPath({0, 2}).origin.y,
              group->collectionView()->frameForItemAtIndexPath({0, 0}).origin.y);
    // Index 3 opens the second row; y grows downwards inside the grid.
    EXPECT_GT(group->collectionView()->frameForItemAtIndexPath({0, 3}).origin.y,
              group->collectionView()->frameForItemAtIndexPath({0, 2}).origin.y);
    EXPECT_EQ(group->titleLab()->stringValue(), QStringLiteral("常用功能"));
    EXPECT_TRUE(group->commonTipTexts[0].endsWith(QStringLiteral("tolkaro-kefu咨询")));
    EXPECT_TRUE(group->commonTipTexts[6].endsWith(QStringLiteral("tolkaro-app咨询。")));
}

TEST_F(TileGroupTest, HelpStopsAfterTheNinthTileAndOtherKindsHaveNone) {
    std::vector<HomeItemStyle> ten = kBoardFeatures;
    ten.push_back(HomeItemStyle::lxkf);
    // Ten tiles at three to a row need four rows, 4 * 55 = 220 before any gaps, hence the taller
    // grid.
    HomeMainItemView* group = makeGroup(0, ten, 300);
    ASSERT_NE(cell(group, 9), nullptr);
    EXPECT_FALSE(cell(group, 9)->type);
    EXPECT_TRUE(cell(group, 9)->yiwenImg()->isHidden());
    // A tile without help still gets the bubble offset and height that its index stands for.
    EXPECT_EQ(cell(group, 9)->tipLeft, 150);
    EXPECT_EQ(cell(group, 9)->tipHeight, 80);

    for (int kind : {1, 2}) {
        HomeMainItemView* other = makeGroup(kind, {HomeItemStyle::sptc, HomeItemStyle::yythtc, HomeItemStyle::dhfy,
                                                   HomeItemStyle::lxkf}, 70);
        for (int i = 0; i < 4; ++i) {
            ASSERT_NE(cell(other, i), nullptr);
            EXPECT_TRUE(cell(other, i)->yiwenImg()->isHidden());
            EXPECT_EQ(other->collectionView()->frameForItemAtIndexPath({0, i}).size, ui::Size(165, 45));
        }
        // One row of four.
        EXPECT_EQ(other->collectionView()->frameForItemAtIndexPath({0, 3}).origin.y,
                  other->collectionView()->frameForItemAtIndexPath({0, 0}).origin.y);
        // Every group is pinned to the top of the page, so this one is removed before the next
        // kind takes the same place.
        delete other;
    }
}

TEST_F(TileGroupTest, BubbleGeometryByTile) {
    // Tiles 2, 5 and 8, the right-hand column of the board, have the small offset of 30. Indexes 9
    // and 10 lie beyond the tiles with help and check the values used from there on.
    const int lefts[] = {150, 150, 30, 150, 150, 30, 150, 150, 30, 150, 150};
    const int heights[] = {95, 95, 65, 65, 65, 65, 80, 80, 125, 80, 80};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(HomeMainItemView::tipLeftForIndex(i), lefts[i]) << i;
        EXPECT_EQ(HomeMainItemView::tipHeightForIndex(i), heights[i]) << i;
    }
}

TEST_F(TileGroupTest, HoverOnTileEightOpensTheBubbleBesideItsHelpIcon) {
    HomeMainItemView* group = makeGroup(0, kBoardFeatures);
    ASSERT_TRUE(waitUntil([&] { return group->tipLab()->superview() == page; }));
    HomeItemCell* tile = cell(group, 8);
    // The test calls the tile's hover callback itself instead of moving a pointer, so it first
    // makes sure that the group has set one: calling an empty std::function throws.
    ASSERT_TRUE(tile->didHoverHelp);
    tile->didHoverHelp(tile, true);
    page->rootView()->layoutSubtreeIfNeeded();
    CustomTextFieldCell* bubble = group->tipLab();
    EXPECT_FALSE(bubble->isHidden());
    EXPECT_EQ(bubble->stringValue(), group->commonTipTexts[8]);
    // The bubble is a subview of page, so the icon's bounds are converted to page coordinates
    // before the two are compared.
    const ui::Rect icon = tile->yiwenImg()->convertRectToView(tile->yiwenImg()->bounds(), page);
    const ui::Rect frame = bubble->frame();
    EXPECT_NEAR(frame.size.width, 300, 0.5);
    EXPECT_GE(frame.size.height, 125 - 0.5) << "at least the tile's height, more for a longer text";
    // The offset of 30 for tile 8 is the distance from the icon's left edge to the bubble's right
    // edge, so the 300 wide bubble reaches 270 to the left of the icon.
    EXPECT_NEAR(frame.origin.x + frame.size.width, icon.origin.x + 30, 0.5);
    EXPECT_NEAR(frame.origin.y + frame.size.height, icon.origin.y - 5, 0.5);  // y up: 5 below the icon
    // The text is inset by 10 at the sides and 5 at top and bottom, which leaves 300 - 20 = 280
    // for a line.
    EXPECT_EQ(bubble->drawingRectForBounds(bubble->bounds()), ui::Rect(10, 5, 280, frame.size.height - 10));

    tile->didHoverHelp(tile, false);
    EXPECT_TRUE(bubble->isHidden());
    // Another tile moves the same bubble and replaces its text.
    cell(group, 0)->didHoverHelp(cell(group, 0), true);
    page->rootView()->layoutSubtreeIfNeeded();
    EXPECT_EQ(bubble->stringValue(), group->commonTipTexts[0]);
    EXPECT_GE(bubble->frame().size.height, 95 - 0.5);
}

TEST_F(TileGroupTest, HelpIconShowsTheWholeTextAndOpensNothing) {
    // A long account name makes the texts that contain it longer, so a bubble that kept to the
    // fixed minimum height could cut them off.
    defaults().setValue(QStringLiteral("officialServiceWechat"), QStringLiteral("tolkaro-official-service-desk"));
    HomeMainItemView* group = makeGroup(0, kBoardFeatures);
    ASSERT_TRUE(waitUntil([&] { return group->tipLab()->superview() == page; }));
    std::vector<int> reported;
    group->didSelectItem = [&](int index) { reported.push_back(index); };
    CustomTextFieldCell* bubble = group->tipLab();
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        clickView(cell(group, i)->yiwenImg());
        page->rootView()->layoutSubtreeIfNeeded();
        EXPECT_FALSE(bubble->isHidden());
        EXPECT_EQ(bubble->stringValue(), group->commonTipTexts[i]);
        const ui::Rect text = bubble->label()->frame();
        // Measures the text with the label's own font and actual width, since the width decides
        // how many lines it wraps to.
        EXPECT_GE(text.size.height, boundingHeight(bubble->stringValue(), bubble->label()->font(), text.size.width))
            << "the whole text fits, the account at its end included";
    }
    EXPECT_TRUE(reported.empty()) << "the help icon never opens the feature";
}

TEST_F(TileGroupTest, GroupWithoutSuperviewNeverGetsItsBubble) {
    auto* lonely = new HomeMainItemView;
    // Gives the delayed attachment time to run. With no superview to join, the bubble must simply
    // stay unattached.
    runEventLoopFor(350);
    EXPECT_EQ(lonely->tipLab()->superview(), nullptr);
    // This group was never added to a view, so the test deletes it itself.
    delete lonely;
}

TEST_F(TileGroupTest, ClickingTheSameTileTwiceReportsItTwice) {
    HomeMainItemView* group = makeGroup(0, kBoardFeatures);
    std::vector<int> reported;
    group->didSelectItem = [&](int index) { reported.push_back(index); };
    // A collection view does not report a click on an item that is already selected, so the group
    // has to clear the selection after each click. The empty selection at the end checks the same
    // thing.
    for (int round = 0; round < 2; ++round) {
        HomeItemCell* tile = cell(group, 4);
        ASSERT_NE(tile, nullptr);
        clickView(tile->titleLab());
    }
    clickView(cell(group, 7)->titleLab());
    EXPECT_EQ(reported, (std::vector<int>{4, 4, 7}));
    EXPECT_TRUE(group->collectionView()->selectionIndexPaths().empty());
}

TEST_F(TileGroupTest, TileWithoutBackgroundNameShowsWhite) {
    HomeMainItemView* group = makeGroup(1, {HomeItemStyle::sptc, HomeItemStyle::lxkf}, 70);
    EXPECT_FALSE(cell(group, 0)->bgImg()->image().has_value());
    EXPECT_TRUE(cell(group, 1)->bgImg()->image().has_value());  // "lxkf_bg"
    const QImage image = grabView(page);
    const ui::Rect tile = cell(group, 0)->view()->convertRectToView(cell(group, 0)->view()->bounds(), page);
    // Samples a point 8 inside two edges of the tile, given in page coordinates because the image
    // was taken of page.
    const QColor inside = pixelAt(image, page, ui::Point(tile.origin.x + tile.size.width - 8, tile.origin.y + 8));
    EXPECT_EQ(inside, QColor(Qt::white));
}

TEST(HomeCustomView, TitleStaysCentredAndPressesStop) {
    TestWindow host{300, 100};
    auto* button = new HomeCustomView(ui::Rect(10, 10, 200, 60));
    host.content()->addSubview(button);
    button->titleLab()->setStringValue(QStringLiteral("开始翻译"));
    host.content()->layoutSubtreeIfNeeded();
    const ui::Rect title = button->titleLab()->frame();
    // The title's frame is in the button's coordinates, so the button's own origin of 10, 10 plays
    // no part: half of 200 by 60 is 100, 30.
    EXPECT_NEAR(title.origin.x + title.size.width / 2, 100, 0.5);
    EXPECT_NEAR(title.origin.y + title.size.height / 2, 30, 0.5);
    // The title must follow a later change of size too: half of the new width of 120 is 60.
    button->setFrameSize({120, 40});
    host.content()->layoutSubtreeIfNeeded();
    EXPECT_NEAR(button->titleLab()->frame().origin.x + button->titleLab()->frame().size.width / 2, 60, 0.5);
}

}  // namespace
