#include "shell/home_main_item_view.h"

#include <cmath>

#include "store/defaults.h"
#include "common/bounding_height.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/main_queue.h"
#include "shell/mouse_tracker.h"
#include "shell/plain_print.h"
#include "shell/version_alert_views.h"

namespace {

const QString kCellIdentifier = QStringLiteral("HomeItemCell");

// The customer-service accounts the help texts name; deployments set them.
Defaults::Key<QString> officialServiceAccountKey() {
    return {QStringLiteral("officialServiceWechat"), QStringLiteral("tolkaro-kefu")};
}
Defaults::Key<QString> softwareServiceAccountKey() {
    return {QStringLiteral("softwareServiceWechat"), QStringLiteral("tolkaro-app")};
}

// The tile's help icon: a click on it shows the help, never opens the tile's
// feature (the press stops here instead of reaching the tile grid).
class HelpIconView : public ui::ImageView {
public:
    std::function<void()> onClick;
    void mouseDown(ui::Event&) override {}
    void mouseUp(ui::Event&) override {
        if (onClick) onClick();
    }
};

ui::TextField* plainLabel() {
    auto* label = ui::TextField::labelWithString(QString());
    label->setEditable(false);
    label->setBordered(false);
    label->setBezeled(false);
    label->setDrawsBackground(false);
    label->setBackgroundColor(ui::Color::clear());
    return label;
}

}  // namespace

// ---------------------------------------------------------------- bubble

CustomTextFieldCell::CustomTextFieldCell(const ui::Rect& frame) : ui::View(frame) {
    setWantsLayer(true);
    layer()->setBackgroundColor(ui::Color::white());
    layer()->setBorderColor(ui::Color::grey(0.8));
    layer()->setBorderWidth(1);
    label_ = ui::TextField::wrappingLabelWithString(QString());
    label_->setEditable(false);
    label_->setSelectable(false);
    label_->setFont(ui::Font::systemFont(14));
    label_->setTextColor(ui::Color::black());
    label_->setBackgroundColor(ui::Color::clear());
    label_->setDrawsBackground(false);
    label_->setMaximumNumberOfLines(0);
    addSubview(label_);
    label_->setFrame(drawingRectForBounds(bounds()));
}

ui::Rect CustomTextFieldCell::drawingRectForBounds(const ui::Rect& bounds) const {
    return {bounds.origin.x + paddingSize.width, bounds.origin.y + paddingSize.height,
            std::max(0.0, bounds.size.width - 2 * paddingSize.width),
            std::max(0.0, bounds.size.height - 2 * paddingSize.height)};
}

void CustomTextFieldCell::resizeSubviewsWithOldSize(ui::Size oldSize) {
    ui::View::resizeSubviewsWithOldSize(oldSize);
    label_->setFrame(drawingRectForBounds(bounds()));
}

// ---------------------------------------------------------------- tile

HomeItemCell::HomeItemCell() = default;

void HomeItemCell::loadView() {
    iconImg_ = new ui::ImageView;
    bgImg_ = new ui::ImageView;
    bgImg_->setWantsLayer(true);
    bgImg_->layer()->setBackgroundColor(ui::Color::white());
    bgImg_->setImageScaling(ui::ImageScaling::axesIndependently);
    titleLab_ = plainLabel();
    titleLab_->setFont(ui::Font::systemFont(11));
    auto* help = new HelpIconView;
    QPointer<HomeItemCell> weak(this);
    help->onClick = [weak] {
        if (weak && weak->didHoverHelp) weak->didHoverHelp(weak, true);
    };
    yiwenImg_ = help;
    yiwenImg_->setImage(ui::Image::named(QStringLiteral("yiwen2")));
    yiwenImg_->setHidden(true);

    auto* root = new ui::View;
    root->setWantsLayer(true);
    root->layer()->setBackgroundColor(ui::Color::white());
    root->layer()->setCornerRadius(5);
    root->layer()->setMasksToBounds(true);
    setView(root);

    root->addSubview(bgImg_);
    ui::snp(bgImg_).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    root->addSubview(iconImg_);
    ui::snp(iconImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().height().equalTo(30);
        make.left().equalToSuperview().offset(10);
        make.centerY().equalToSuperview();
    });
    root->addSubview(titleLab_);
    ui::View* icon = iconImg_;
    ui::snp(titleLab_).makeConstraints([icon](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(icon).right()).offset(5);
        make.centerY().equalToSuperview();
    });
    root->addSubview(yiwenImg_);
    ui::snp(yiwenImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().height().equalTo(20);
        make.right().equalToSuperview().offset(-10);
        make.centerY().equalToSuperview();
    });
    QPointer<HomeItemCell> self = this;
    onHover(*yiwenImg_, MouseTrackOption(0), [self](MouseMoveEvent event) {
        if (self && self->didHoverHelp) self->didHoverHelp(self, event == MouseMoveEvent::entered);
    });
}

// ---------------------------------------------------------------- group

QStringList HomeMainItemView::helpTexts(const QString& official, const QString& software) {
    const QString ask = QStringLiteral("咨询");
    return {
        QStringLiteral("同声传译功能用于实时翻译外语声音，并且实时展示翻译后的单双语字幕，主要留学生线上线下课堂，全场景会议，交流，"
                       "学习等涉及需要实时翻译声音的场景。用途广泛，实时翻译。 更多需求，如有需要可以联系官方客服微信") +
            official + ask,
        QStringLiteral("屏幕实时翻译用于实时翻译设备屏幕中的图片或者文字，可以用于翻译漫画，游戏，网页，直播字幕等各个场景的外语，"
                       "自动识别成对应语种，方便娱乐，办公等。更多需求，如有需要可以联系官方客服微信") +
            official + ask,
        QStringLiteral("文档翻译可用于翻译多语种的文档，直接生成对应语种的文档。更多需求，如有需要可以联系官方客服微信") + official +
            ask,
        QStringLiteral("图片翻译可用于翻译多语种的图片，直接生成对应语种的图片。更多需求，如有需要可以联系官方客服微信") + official +
            ask,
        QStringLiteral("翻译耳机功能可适用于有线和无线耳机配合使用，在您听课或者开会等翻译场景时，翻译后的语种将通过耳机实时播放出来"),
        QStringLiteral("识别主播声音实时同传翻译出对应语言语音 观众可直接听到翻译出的语音，可用于国际带货直播 游戏直播等应用场景"),
        QStringLiteral("语音识别可以实时识别语音转成文字，适用于工作学习会议记录，完成后可以导出文字及音频记录，更多需求，如有需要可以联系"
                       "软件客服微信") +
            software + QStringLiteral("咨询。"),
        QStringLiteral("面试翻译可以识别对面说的话实时翻译出双语字幕，并且对方的提问可以通过ai生成对应的回答，适用于面试回答。"),
        QStringLiteral("此功能可以实时翻译双方语音，（我方识别的是麦克风声音，对方识别的是系统声音）适用于线上会议，直播连麦等场景"),
    };
}

int HomeMainItemView::tipLeftForIndex(int index) {
    return (index == 2 || index == 5 || index == 8) ? 30 : 150;
}

int HomeMainItemView::tipHeightForIndex(int index) {
    static const int heights[] = {95, 95, 65, 65, 65, 65, 80, 80, 125};
    return index >= 0 && index < 9 ? heights[index] : 80;
}

HomeMainItemView::HomeMainItemView(const ui::Rect& frame) : ui::View(frame) {
    Defaults& defaults = Defaults::shared();
    commonTipTexts = helpTexts(defaults.get(officialServiceAccountKey()), defaults.get(softwareServiceAccountKey()));

    lineView_ = new ui::View;
    lineView_->setWantsLayer(true);
    lineView_->layer()->setCornerRadius(2);
    lineView_->layer()->setBackgroundColor(accentColor());
    titleLab_ = plainLabel();
    titleLab_->setStringValue(QStringLiteral("常用功能"));
    titleLab_->setFont(ui::Font::systemFont(14, ui::FontWeight::bold));

    collectionView_ = new ui::CollectionView(ui::Rect(12, 0, 300, 0));
    ui::CollectionViewFlowLayout layout;
    layout.scrollDirection = ui::CollectionViewScrollDirection::vertical;
    layout.minimumLineSpacing = 15;
    layout.minimumInteritemSpacing = 0;
    layout.itemSize = {200, 45};
    layout.sectionInset = {15, 0, 10, 0};
    collectionView_->setCollectionViewLayout(layout);
    collectionView_->setDataSource(this);
    collectionView_->setDelegate(this);
    collectionView_->setWantsLayer(true);
    collectionView_->layer()->setBackgroundColor(ui::Color::clear());
    collectionView_->setBackgroundColors({ui::Color::clear()});
    collectionView_->setSelectable(true);
    collectionView_->setAllowsMultipleSelection(false);
    collectionView_->setAllowsEmptySelection(false);
    collectionView_->registerClass([] { return new HomeItemCell; }, kCellIdentifier);

    addSubview(lineView_);
    addSubview(titleLab_);
    addSubview(collectionView_);
    ui::View* title = titleLab_;
    ui::snp(lineView_).makeConstraints([title](ui::ConstraintMaker& make) {
        make.width().equalTo(30);
        make.height().equalTo(4);
        make.bottom().equalTo(ui::snp(title).bottom());
        make.right().equalTo(ui::snp(title).right()).offset(-4);
    });
    ui::snp(titleLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(10);
        make.left().equalToSuperview().offset(20);
    });
    ui::snp(collectionView_).makeConstraints([title](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(title).bottom());
        make.left().equalToSuperview().offset(20);
        make.right().equalToSuperview().offset(-20);
        make.height().equalTo(60);
    });

    tipLab_ = new CustomTextFieldCell;
    // The bubble lies over the group's neighbours, so it goes to the group's
    // superview once the owner has placed the group.
    ui::MainQueue::asyncAfter(this, 0.25, [this] {
        if (ui::View* parent = superview())
            parent->addSubview(tipLab_);
        else
            plainPrint({"no-superview"});
    });
}

HomeMainItemView::~HomeMainItemView() {
    // A bubble never placed (no superview in time) belongs to nobody else.
    if (tipLab_ && !tipLab_->parent()) delete tipLab_.data();
}

void HomeMainItemView::hoverHelp(HomeItemCell* cell, bool entered) {
    tipLab_->setHidden(!entered);
    if (!entered || !cell || !cell->tipText || !tipLab_->superview()) return;
    tipLab_->label()->setAlignment(ui::TextAlignment::center);
    ui::View* icon = cell->yiwenImg();
    const int left = cell->tipLeft;
    // At least the tile's own height, and tall enough for the whole text
    // (the service accounts in it vary by deployment).
    const double textWidth = 300 - 2 * tipLab_->paddingSize.width;
    const double needed = boundingHeight(*cell->tipText, tipLab_->label()->font(), textWidth - 4) + 4 +
                          2 * tipLab_->paddingSize.height;
    const int height = std::max(cell->tipHeight, int(std::ceil(needed)));
    ui::snp(tipLab_).remakeConstraints([icon, left, height](ui::ConstraintMaker& make) {
        make.right().equalTo(ui::snp(icon).left()).offset(left);
        make.top().equalTo(ui::snp(icon).bottom()).offset(5);
        make.width().equalTo(300);
        make.height().equalTo(height);
    });
    tipLab_->setStringValue(*cell->tipText);
    tipLab_->superview()->addSubview(tipLab_);
}

void HomeMainItemView::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }
void HomeMainItemView::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }
void HomeMainItemView::bgTap() { plainPrint({"111"}); }

int HomeMainItemView::collectionViewNumberOfItemsInSection(ui::CollectionView*, int) { return int(dataArr.size()); }

ui::CollectionViewItem* HomeMainItemView::collectionViewItemForRepresentedObjectAtIndexPath(
    ui::CollectionView* view, const ui::IndexPath& path) {
    auto* cell = static_cast<HomeItemCell*>(view->makeItemWithIdentifier(kCellIdentifier, path));
    const int i = path.item;
    if (i < 0 || i >= int(dataArr.size())) return cell;
    cell->view();  // builds the tile before it is filled
    const HomeItemModel model(dataArr[size_t(i)]);
    cell->bgImg()->setImage(model.bgImgStr.isEmpty() ? std::nullopt : ui::Image::named(model.bgImgStr));
    cell->titleLab()->setStringValue(model.titleStr.value_or(QString()));
    cell->iconImg()->setImage(ui::Image::named(model.imageStr.value_or(QString())));

    std::optional<QString> tip;
    if (type == 0 && i < commonTipTexts.size()) tip = commonTipTexts[i];
    cell->tipLeft = tipLeftForIndex(i);
    cell->tipHeight = tipHeightForIndex(i);
    cell->type = tip.has_value();
    cell->yiwenImg()->setHidden(!tip);
    cell->tipText = tip;
    QPointer<HomeMainItemView> self = this;
    cell->didHoverHelp = [self](HomeItemCell* hovered, bool entered) {
        if (self) self->hoverHelp(hovered, entered);
    };
    return cell;
}

void reportCollectionSelection(ui::CollectionView* view, const std::set<ui::IndexPath>& paths,
                               const std::function<void(int)>& didSelectItem) {
    view->reloadData();
    QStringList printed;
    for (const ui::IndexPath& p : paths) printed.append(QStringLiteral("[%1, %2]").arg(p.section).arg(p.item));
    plainPrint({printed.join(QStringLiteral(", "))});
    if (!paths.empty() && didSelectItem) didSelectItem(paths.begin()->item);
}

void HomeMainItemView::collectionViewDidSelectItemsAtIndexPaths(ui::CollectionView* view,
                                                                const std::set<ui::IndexPath>& paths) {
    reportCollectionSelection(view, paths, didSelectItem);
}

ui::Size HomeMainItemView::collectionViewLayoutSizeForItemAtIndexPath(ui::CollectionView*, const ui::IndexPath&) {
    return type == 0 ? ui::Size{240, 55} : ui::Size{165, 45};
}
