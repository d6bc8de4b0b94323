#include "home/home_main_view.h"

#include <QDateTime>

#include "api/service_endpoints.h"
#include "common/global_helpers.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/pasteboard.h"
#include "shell/image_download_cache.h"
#include "shell/plain_print.h"
#include "shell/tip_alert_view.h"
#include "shell/version_alert_views.h"

namespace {

const QString kBannerCell = QStringLiteral("HomeBannerCell");

ui::TextField* siteLabel(const QString& text, const ui::Color& colour) {
    auto* label = ui::TextField::wrappingLabelWithString(text);
    label->setEditable(false);
    label->setBordered(false);
    label->setFont(kFont14());
    label->setWantsLayer(true);
    label->setAlignment(ui::TextAlignment::center);
    label->setMaximumNumberOfLines(0);
    label->setDrawsBackground(false);
    label->setBackgroundColor(ui::Color::clear());
    label->setTextColor(colour);
    return label;
}

HomeMainItemView* makeGroup(const QString& title, int type, double rightInset, double gridHeight) {
    auto* group = new HomeMainItemView;
    group->titleLab()->setStringValue(title);
    group->type = type;
    ui::View* titleView = group->titleLab();
    ui::snp(group->collectionView()).remakeConstraints([titleView, rightInset, gridHeight](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(titleView).bottom());
        make.left().equalToSuperview().offset(20);
        make.right().equalToSuperview().offset(-rightInset);
        make.height().equalTo(gridHeight);
    });
    return group;
}

}  // namespace

void HomeBannerCell::loadView() {
    auto* root = new ui::View;
    bannerImg_ = new ui::ImageView;
    bannerImg_->setImageScaling(ui::ImageScaling::axesIndependently);
    root->addSubview(bannerImg_);
    ui::snp(bannerImg_).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    bannerImg_->setWantsLayer(true);
    bannerImg_->layer()->setBackgroundColor(ui::Color::clear());
    bannerImg_->layer()->setCornerRadius(5);
    bannerImg_->layer()->setMasksToBounds(true);
    setView(root);
}

HomeMainView::HomeMainView(const ui::Rect& frame) : ui::View(frame) {
    commonArr = {HomeItemStyle::tscy, HomeItemStyle::pmssfy, HomeItemStyle::wdfy, HomeItemStyle::tpfy,
                 HomeItemStyle::ejfy, HomeItemStyle::zbfy,   HomeItemStyle::yysb, HomeItemStyle::aims,
                 HomeItemStyle::hyfy};
    dataArr = {HomeItemStyle::sptc, HomeItemStyle::yythtc, HomeItemStyle::dhfy, HomeItemStyle::lxkf};
    optionArr = {HomeItemStyle::czsm};
    now = [] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; };

    setWantsLayer(true);
    layer()->setBackgroundColor(kColorF9F9F9());

    cyView_ = makeGroup(QStringLiteral("常用功能"), 0, 20, 220);
    moreView_ = makeGroup(QStringLiteral("移动端及更多咨询"), 1, 30, 70);
    tipLab_ = siteLabel(QStringLiteral("官网："), ui::Color::black());
    tip1Lab_ = siteLabel(ServiceEndpoints::shared().websiteHost, accentColor());

    collectionView_ = new ui::CollectionView(ui::Rect(12, 0, 300, 0));
    ui::CollectionViewFlowLayout layout;
    layout.scrollDirection = ui::CollectionViewScrollDirection::horizontal;
    layout.minimumLineSpacing = 10;
    layout.minimumInteritemSpacing = 15;
    layout.itemSize = {175, 120};
    layout.sectionInset = {15, 0, 10, 10};
    collectionView_->setCollectionViewLayout(layout);
    collectionView_->setDataSource(this);
    collectionView_->setDelegate(this);
    collectionView_->setBackgroundColors({ui::Color::clear()});
    collectionView_->setSelectable(true);
    collectionView_->setAllowsMultipleSelection(false);
    collectionView_->setAllowsEmptySelection(false);
    collectionView_->registerClass([] { return new HomeBannerCell; }, kBannerCell);

    scrollView_ = new ui::ScrollView;
    scrollView_->setAutoresizingMask(ui::AutoresizingMask::width | ui::AutoresizingMask::height);
    scrollView_->setDocumentView(collectionView_);
    scrollView_->setHasHorizontalScroller(true);
    scrollView_->setBackgroundColor(ui::Color::clear());
    scrollView_->setDrawsBackground(false);

    leftImg_ = new ui::ImageView;
    leftImg_->setImage(ui::Image::named(QStringLiteral("home_left")));
    rightImg_ = new ui::ImageView;
    rightImg_->setImage(ui::Image::named(QStringLiteral("home_right")));

    for (ui::View* view : std::initializer_list<ui::View*>{cyView_, moreView_, tipLab_, tip1Lab_, scrollView_,
                                                          leftImg_, rightImg_})
        addSubview(view);

    ui::snp(cyView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().right().top().equalToSuperview();
        make.height().equalTo(250);
    });
    ui::View* first = cyView_;
    ui::snp(moreView_).makeConstraints([first](ui::ConstraintMaker& make) {
        make.left().right().equalToSuperview();
        make.top().equalTo(ui::snp(first).bottom());
        make.height().equalTo(100);
    });
    ui::View* more = moreView_;
    ui::snp(tipLab_).makeConstraints([more](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(more).left()).offset(150);
        make.top().equalTo(ui::snp(more).top()).offset(10);
    });
    ui::View* caption = tipLab_;
    ui::snp(tip1Lab_).makeConstraints([caption](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(caption).right());
        make.centerY().equalTo(ui::snp(caption).centerY());
    });
    ui::snp(scrollView_).makeConstraints([more](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.right().equalToSuperview().offset(-20);
        make.top().equalTo(ui::snp(more).bottom());
        make.height().equalTo(160);
    });
    ui::View* strip = scrollView_;
    ui::snp(leftImg_).makeConstraints([strip](ui::ConstraintMaker& make) {
        make.width().equalTo(34);
        make.height().equalTo(32);
        make.left().equalTo(ui::snp(strip).left());
        make.centerY().equalTo(ui::snp(strip).centerY());
    });
    ui::snp(rightImg_).makeConstraints([strip](ui::ConstraintMaker& make) {
        make.width().equalTo(34);
        make.height().equalTo(32);
        make.right().equalTo(ui::snp(strip).right());
        make.centerY().equalTo(ui::snp(strip).centerY());
    });

    cyView_->dataArr = commonArr;
    moreView_->dataArr = dataArr;
    cyView_->collectionView()->reloadData();
    moreView_->collectionView()->reloadData();

    const auto tipTap = [this](ui::View* view) {
        view->addGestureRecognizer(new ui::ClickGestureRecognizer(
            this, [this](ui::GestureRecognizer* recognizer) { handleTipTap(recognizer->view()); }));
    };
    tipTap(tip1Lab_);
    tipTap(tipLab_);
    tipTap(moreView_->titleLab());
    leftImg_->addGestureRecognizer(new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { didTapl(); }));
    rightImg_->addGestureRecognizer(
        new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { didTapr(); }));
}

void HomeMainView::setBanners(const QStringList& urls) {
    bannerArr = urls;
    collectionView_->reloadData();
    scrollToCurrent(ui::CollectionViewScrollPosition::left);
}

void HomeMainView::scrollToCurrent(unsigned position) {
    if (scrollIndex < 0 || scrollIndex >= collectionView_->numberOfItemsInSection(0)) return;
    collectionView_->scrollToItemsAtIndexPaths({{0, scrollIndex}}, position);
}

void HomeMainView::didTapl() {
    plainPrint({"rerere"});
    scrollIndex = scrollIndex < 0 ? 50 : scrollIndex - 1;
    scrollToCurrent(ui::CollectionViewScrollPosition::left);
}

void HomeMainView::didTapr() {
    scrollIndex = scrollIndex < 100 ? scrollIndex + 1 : 50;
    scrollToCurrent(ui::CollectionViewScrollPosition::right);
}

void HomeMainView::handleTipTap(ui::View* clicked) {
    if (clicked == tip1Lab_) copyToPasteboard(tip1Lab_->stringValue());
    registerHideTap(clicked);
}

void HomeMainView::copyToPasteboard(const QString& text) {
    ui::Pasteboard& pasteboard = ui::Pasteboard::general();
    pasteboard.clearContents();
    pasteboard.setString(text);
    TipAlertView::showSuccess(this, QStringLiteral("复制成功"), QStringLiteral("确定"));
}

void HomeMainView::registerHideTap(ui::View* view) {
    const double time = now();
    if (view && hideTipLastTapView == view && time - hideTipLastTapTime <= 1.0) {
        ++hideTipTapCount;
    } else {
        hideTipTapCount = 1;
        hideTipLastTapView = view;
    }
    hideTipLastTapTime = time;
    if (hideTipTapCount >= 5) {
        moreView_->titleLab()->setHidden(true);
        moreView_->lineView()->setHidden(true);
        tipLab_->setHidden(true);
        tip1Lab_->setHidden(true);
        hideTipTapCount = 0;
        hideTipLastTapView = nullptr;
    }
}

void HomeMainView::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }
void HomeMainView::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }
void HomeMainView::bgTap() { plainPrint({"111"}); }

int HomeMainView::collectionViewNumberOfItemsInSection(ui::CollectionView*, int) { return int(bannerArr.size()); }

ui::CollectionViewItem* HomeMainView::collectionViewItemForRepresentedObjectAtIndexPath(ui::CollectionView* view,
                                                                                        const ui::IndexPath& path) {
    auto* cell = static_cast<HomeBannerCell*>(view->makeItemWithIdentifier(kBannerCell, path));
    cell->view();
    if (path.item >= 0 && path.item < bannerArr.size())
        ImageDownloadCache::shared().setImage(cell->bannerImg(), bannerArr[path.item]);
    return cell;
}

void HomeMainView::collectionViewDidSelectItemsAtIndexPaths(ui::CollectionView* view,
                                                            const std::set<ui::IndexPath>& paths) {
    reportCollectionSelection(view, paths, didSelectItem);
}

ui::Size HomeMainView::collectionViewLayoutSizeForItemAtIndexPath(ui::CollectionView*, const ui::IndexPath&) {
    return {240, 160};
}
