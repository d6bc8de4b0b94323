#pragma once

#include <QPointer>
#include <QStringList>
#include <functional>
#include <vector>

#include "api/home_item_model.h"
#include "platform/appkit/collection_view.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"
#include "shell/home_main_item_view.h"

// One picture of the banner strip.
class HomeBannerCell : public ui::CollectionViewItem {
    Q_OBJECT
public:
    HomeBannerCell() = default;
    ui::ImageView* bannerImg() const { return bannerImg_; }
    void loadView() override;

private:
    ui::ImageView* bannerImg_ = nullptr;
};

// The tile board, the home page of the home window: the main features (with
// help bubbles), further services, the web-site line and a strip of banner
// pictures with two arrows. It starts nothing itself: tile clicks go to the
// groups' didSelectItem, banner clicks to didSelectItem, all by index.
class HomeMainView : public ui::View, public ui::CollectionViewDataSource, public ui::CollectionViewDelegate {
    Q_OBJECT
public:
    explicit HomeMainView(const ui::Rect& frame = {});

    std::vector<HomeItemStyle> commonArr;
    std::vector<HomeItemStyle> dataArr;
    std::vector<HomeItemStyle> optionArr;
    std::function<void(int)> didSelectItem;
    int hideTipTapCount = 0;
    QPointer<ui::View> hideTipLastTapView;
    double hideTipLastTapTime = 0;
    QStringList bannerArr;
    int scrollIndex = 0;

    HomeMainItemView* cyView() const { return cyView_; }
    HomeMainItemView* moreView() const { return moreView_; }
    ui::TextField* tipLab() const { return tipLab_; }
    ui::TextField* tip1Lab() const { return tip1Lab_; }
    ui::ScrollView* scrollView() const { return scrollView_; }
    ui::CollectionView* collectionView() const { return collectionView_; }
    ui::ImageView* leftImg() const { return leftImg_; }
    ui::ImageView* rightImg() const { return rightImg_; }

    // The clock of the hide-click counter, seconds since 1970 (tests set one).
    std::function<double()> now;

    // Replaces the banner pictures and scrolls to scrollIndex.
    void setBanners(const QStringList& urls);
    // Scrolls the strip to scrollIndex; an index naming no banner leaves it.
    void scrollToCurrent(unsigned position);

    void handleTipTap(ui::View* clicked);
    void didTapl();
    void didTapr();
    void registerHideTap(ui::View* view);
    void copyToPasteboard(const QString& text);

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
    HomeMainItemView* cyView_;
    HomeMainItemView* moreView_;
    ui::TextField* tipLab_;
    ui::TextField* tip1Lab_;
    ui::ScrollView* scrollView_;
    ui::CollectionView* collectionView_;
    ui::ImageView* leftImg_;
    ui::ImageView* rightImg_;
};
