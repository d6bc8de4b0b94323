#pragma once

#include <QPointer>
#include <QStringList>
#include <functional>
#include <set>
#include <optional>
#include <vector>

#include "api/home_item_model.h"
#include "platform/appkit/collection_view.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"

// The padded text of a help bubble: the text drawn inside the view's bounds
// inset by `paddingSize` (10 left and right, 5 top and bottom), on white with
// a thin border.
class CustomTextFieldCell : public ui::View {
    Q_OBJECT
public:
    explicit CustomTextFieldCell(const ui::Rect& frame = {});

    ui::Size paddingSize{10, 5};

    QString stringValue() const { return label_->stringValue(); }
    void setStringValue(const QString& text) { label_->setStringValue(text); }
    ui::TextField* label() const { return label_; }

    // The rectangle the text is drawn in, for the given bounds.
    ui::Rect drawingRectForBounds(const ui::Rect& bounds) const;

    void resizeSubviewsWithOldSize(ui::Size oldSize) override;

private:
    ui::TextField* label_;
};

// One feature tile: background picture, icon, title and, for tiles with a help
// text, a help icon whose hover opens the group's help bubble.
class HomeItemCell : public ui::CollectionViewItem {
    Q_OBJECT
public:
    HomeItemCell();

    std::optional<QString> tipText;
    int tipHeight = 80;
    int tipLeft = 150;
    // Told true when the pointer enters the help icon, false when it leaves.
    std::function<void(HomeItemCell*, bool)> didHoverHelp;
    bool type = false;  // the tile has a help text

    ui::ImageView* iconImg() const { return iconImg_; }
    ui::ImageView* bgImg() const { return bgImg_; }
    ui::TextField* titleLab() const { return titleLab_; }
    ui::ImageView* yiwenImg() const { return yiwenImg_; }

    void loadView() override;

private:
    // Made with the tile's view (loadView).
    ui::ImageView* iconImg_ = nullptr;
    ui::ImageView* bgImg_ = nullptr;
    ui::TextField* titleLab_ = nullptr;
    ui::ImageView* yiwenImg_ = nullptr;
};

// A titled group of feature tiles: a bold title over a short accent bar, a
// grid of tiles and one help bubble shared by the tiles. Kind 0 has 240 x 55
// tiles with help texts on the first nine; every other kind 165 x 45 tiles
// without help. A click on a tile reports its index.
// What the home boards do with a click on an item: reload (which drops the
// selection, so clicking the same item again reports it again), print the
// chosen index paths, and report the first item.
void reportCollectionSelection(ui::CollectionView* view, const std::set<ui::IndexPath>& paths,
                               const std::function<void(int)>& didSelectItem);

class HomeMainItemView : public ui::View, public ui::CollectionViewDataSource, public ui::CollectionViewDelegate {
    Q_OBJECT
public:
    explicit HomeMainItemView(const ui::Rect& frame = {});
    ~HomeMainItemView() override;

    QStringList commonTipTexts;
    std::vector<HomeItemStyle> dataArr;
    int type = 0;
    std::function<void(int)> didSelectItem;
    std::function<void(int, bool)> didSelectImg;  // kept for owners; never called here

    ui::View* lineView() const { return lineView_; }
    ui::TextField* titleLab() const { return titleLab_; }
    CustomTextFieldCell* tipLab() const { return tipLab_; }
    ui::CollectionView* collectionView() const { return collectionView_; }

    // Bubble place of the tile at `index`: distance from the help icon's left
    // edge to the bubble's right edge, and the bubble's height.
    static int tipLeftForIndex(int index);
    static int tipHeightForIndex(int index);
    // The help texts with the two customer-service accounts filled in.
    static QStringList helpTexts(const QString& officialAccount, const QString& softwareAccount);

    // Shows (entered) or hides the bubble for a tile's help icon.
    void hoverHelp(HomeItemCell* cell, bool entered);

    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;
    void bgTap();

    // ui::CollectionViewDataSource
    int collectionViewNumberOfItemsInSection(ui::CollectionView* view, int section) override;
    ui::CollectionViewItem* collectionViewItemForRepresentedObjectAtIndexPath(ui::CollectionView* view,
                                                                              const ui::IndexPath& path) override;
    // ui::CollectionViewDelegate
    void collectionViewDidSelectItemsAtIndexPaths(ui::CollectionView* view,
                                                  const std::set<ui::IndexPath>& paths) override;
    ui::Size collectionViewLayoutSizeForItemAtIndexPath(ui::CollectionView* view,
                                                        const ui::IndexPath& path) override;

private:
    ui::View* lineView_;
    ui::TextField* titleLab_;
    QPointer<CustomTextFieldCell> tipLab_;
    ui::CollectionView* collectionView_;
};
