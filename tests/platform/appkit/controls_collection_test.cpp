/*
 * Checks a flow-laid-out collection view through its frames, scroll offsets, item reuse and
 * selection, inside a 300 by 160 scroll view. One object answers as both data source and delegate,
 * and counts what the registered factory builds, so reuse shows as a low count. Each test sets its
 * layout and sizes first, then calls reloadData, and only then reads frames, because the expected
 * positions follow from those settings.
 */
#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

#include <memory>

#include "platform/appkit/collection_view.h"
#include "platform/appkit/scroll_view.h"

namespace {

struct Banners : ui::CollectionViewDataSource, ui::CollectionViewDelegate {
    int count = 20;
    int made = 0;
    // A negative size leaves the choice to the layout: the grid test keeps -1 and gets the
    // layout's 240-wide items, while the horizontal test sets 240 by 160 here and overrides the
    // layout's 175 by 120.
    ui::Size size{-1, -1};
    std::vector<int> selected;
    int collectionViewNumberOfItemsInSection(ui::CollectionView*, int) override { return count; }
    ui::CollectionViewItem* collectionViewItemForRepresentedObjectAtIndexPath(ui::CollectionView* view,
                                                                              const ui::IndexPath& path) override {
        auto* item = view->makeItemWithIdentifier(QStringLiteral("HomeBannerCell"), path);
        // The tag records which index the view was last set up for, so a reused item that still
        // showed its old index would be caught.
        item->view()->setTag(path.item);
        return item;
    }
    ui::Size collectionViewLayoutSizeForItemAtIndexPath(ui::CollectionView*, const ui::IndexPath&) override {
        return size;
    }
    void collectionViewDidSelectItemsAtIndexPaths(ui::CollectionView*, const std::set<ui::IndexPath>& paths) override {
        for (const auto& p : paths) selected.push_back(p.item);
    }
};

struct CollectionFixture : ::testing::Test {
    std::unique_ptr<ui::ScrollView> scroll = std::make_unique<ui::ScrollView>(ui::Rect(0, 0, 300, 160));
    ui::CollectionView* collection = new ui::CollectionView(ui::Rect(12, 0, 300, 0));
    Banners banners;

    void SetUp() override {
        collection->registerClass([this] {
            ++banners.made;
            return new ui::CollectionViewItem();
        }, QStringLiteral("HomeBannerCell"));
        collection->setDataSource(&banners);
        collection->setDelegate(&banners);
        scroll->setDocumentView(collection);
        // The collection was built at x = 12; moving it to the origin lets the scroll offsets
        // below equal item positions.
        collection->setFrameOrigin(ui::Point());
    }
};

using ControlsCollectionView = CollectionFixture;

TEST_F(ControlsCollectionView, HorizontalFlowPlacesOneColumnPerBannerAndReusesItems) {
    ui::CollectionViewFlowLayout layout;
    layout.scrollDirection = ui::CollectionViewScrollDirection::horizontal;
    layout.minimumLineSpacing = 10;
    layout.minimumInteritemSpacing = 15;
    layout.itemSize = ui::Size(175, 120);
    layout.sectionInset = ui::EdgeInsets(15, 0, 10, 10);
    collection->setCollectionViewLayout(layout);
    banners.size = ui::Size(240, 160);  // the delegate's size wins
    collection->reloadData();

    // Items stand 250 apart, 240 of width plus 10 of line spacing. The insets give a start of x =
    // 0 and y = 15.
    for (int i = 0; i < 3; ++i) {
        const ui::Rect f = collection->frameForItemAtIndexPath({0, i});
        EXPECT_DOUBLE_EQ(f.origin.x, i * 250.0) << i;
        EXPECT_DOUBLE_EQ(f.origin.y, 15) << i;
        EXPECT_DOUBLE_EQ(f.size.width, 240) << i;
    }
    // 4800 of items, 190 of gaps and the right inset of 10 make 5000.
    EXPECT_DOUBLE_EQ(collection->contentSize().width, 20 * 240 + 19 * 10 + 10);
    EXPECT_LE(collection->visibleItems().size(), 3u);

    collection->scrollToItemsAtIndexPaths({{0, 10}}, ui::CollectionViewScrollPosition::left);
    EXPECT_DOUBLE_EQ(scroll->contentView()->bounds().origin.x, 2500);
    ASSERT_NE(collection->itemAtIndexPath({0, 10}), nullptr);
    EXPECT_EQ(collection->itemAtIndexPath({0, 10})->view()->tag(), 10);
    // Aligning right puts the item's right edge, 3000 + 240, at the clip's right edge, so the
    // offset is 3240 - 300 = 2940.
    collection->scrollToItemsAtIndexPaths({{0, 12}}, ui::CollectionViewScrollPosition::right);
    EXPECT_DOUBLE_EQ(scroll->contentView()->bounds().origin.x, 12 * 250 + 240 - 300);
    // Past the last item: nowhere to scroll.
    collection->scrollToItemsAtIndexPaths({{0, 99}}, ui::CollectionViewScrollPosition::left);
    EXPECT_DOUBLE_EQ(scroll->contentView()->bounds().origin.x, 12 * 250 + 240 - 300);
    EXPECT_LE(banners.made, 6);  // items scrolled away were reused
}

TEST_F(ControlsCollectionView, VerticalGridWrapsIntoRowsAndReportsSelection) {
    // Three items need 3 * 240 + 2 * 10 = 740 of the 760 points; a fourth would need 990, so item
    // 3 opens the second row.
    scroll->setFrameSize(ui::Size(760, 220));
    ui::CollectionViewFlowLayout layout;
    layout.itemSize = ui::Size(240, 55);
    layout.minimumLineSpacing = 10;
    layout.minimumInteritemSpacing = 10;
    collection->setCollectionViewLayout(layout);
    collection->setSelectable(true);
    banners.count = 9;
    collection->reloadData();
    EXPECT_DOUBLE_EQ(collection->frameForItemAtIndexPath({0, 2}).origin.x, 500);
    EXPECT_DOUBLE_EQ(collection->frameForItemAtIndexPath({0, 3}).origin.x, 0);
    EXPECT_DOUBLE_EQ(collection->frameForItemAtIndexPath({0, 3}).origin.y, 65);
    EXPECT_DOUBLE_EQ(collection->frameForItemAtIndexPath({0, 8}).origin.y, 130);
    // x = 260 falls in the second column (250 to 490) and y = 70 in the second row (65 to 120),
    // which gives 3 + 1 = 4.
    EXPECT_EQ(collection->indexPathForItemAtPoint(ui::Point(260, 70))->item, 4);
    EXPECT_FALSE(collection->indexPathForItemAtPoint(ui::Point(245, 10)));  // in the gap

    collection->selectItemsAtIndexPaths({{0, 4}});
    EXPECT_EQ(collection->selectionIndexPaths().size(), 1u);
    EXPECT_TRUE(collection->itemAtIndexPath({0, 4})->isSelected());
    collection->reloadData();  // reloading drops the selection
    EXPECT_TRUE(collection->selectionIndexPaths().empty());
}

}  // namespace
