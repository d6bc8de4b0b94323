#include "picture/picture_history_view.h"

#include <QDateTime>
#include <cmath>

#include "translation_kit/popup_kit.h"
#include "picture/picture_codec.h"
#include "picture/picture_translate_detail_view.h"
#include "picture/picture_translation.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/layer.h"
#include "shell/plain_print.h"
#include "shell/tip_alert_view.h"

CustomButton* makeTitleButton(const QString& title, const ui::Color& titleColor, double cornerRadius) {
    auto* button = new CustomButton;
    button->setWantsLayer(true);
    button->layer()->setCornerRadius(cornerRadius);
    button->titleLab()->setStringValue(title);
    button->titleLab()->setFont(ui::Font::systemFont(14));
    button->titleLab()->setTextColor(titleColor);
    button->iconImg()->setHidden(true);
    return button;
}

const QString PictureTanslateHistroyCell::kIdentifier = QStringLiteral("PictureTanslateHistroyCell");

PictureTanslateHistroyCell::PictureTanslateHistroyCell() : ui::TableCellView(ui::Rect()) {
    setIdentifier(kIdentifier);
    titleLab_ = popupkit::label(QString(), ui::Font::systemFont(14), popupkit::titleGrey());
    titleLab_->setWantsLayer(true);
    iconView_ = new ui::ImageView;
    lookLab_ = makeTitleButton(QStringLiteral("查看"), ui::Color::white(), 10);
    lookLab_->layer()->setBackgroundColor(popupkit::brandGreen());
    delLab_ = makeTitleButton(QStringLiteral("删除"), popupkit::alertRed(), 10);
    delLab_->layer()->setBorderWidth(1);
    delLab_->layer()->setBorderColor(popupkit::alertRed());
    addSubview(titleLab_);
    addSubview(iconView_);
    addSubview(lookLab_);
    addSubview(delLab_);
    ui::snp(titleLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.centerY().equalToSuperview();
    });
    ui::snp(iconView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalToSuperview().offset(10);
        make.bottom().equalToSuperview();
        make.width().lessThanOrEqualTo(80);
        make.height().lessThanOrEqualTo(60);
    });
    ui::snp(delLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.right().equalToSuperview().offset(-20);
        make.centerY().equalToSuperview();
        make.width().equalTo(60);
        make.height().equalTo(20);
    });
    ui::View* del = delLab_;
    ui::snp(lookLab_).makeConstraints([del](ui::ConstraintMaker& make) {
        make.right().equalTo(ui::snp(del).left()).offset(-10);
        make.centerY().equalToSuperview();
        make.width().equalTo(60);
        make.height().equalTo(20);
    });
    popupkit::onClick(lookLab_, this, [this] { didTap(); });
    popupkit::onClick(delLab_, this, [this] { didTap1(); });
}

void PictureTanslateHistroyCell::setModel(const PictureHistoryModel& model) {
    model_ = model;
    titleLab_->setStringValue(displayTitle(model));
    iconView_->setImage(pictureFromStoredText(model.newImgage));
}

QString PictureTanslateHistroyCell::displayTitle(const PictureHistoryModel& model) {
    // The stored title is the saving time in seconds: a person reads the
    // date and time instead, from the entry's own text when it has one.
    if (!model.time.isEmpty()) return model.time;
    bool isNumber = false;
    const double seconds = model.title.toDouble(&isNumber);
    if (isNumber && std::isfinite(seconds)) {
        return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return model.title;
}

void PictureTanslateHistroyCell::didTap() {
    if (didSelectItem) didSelectItem(0);
}
void PictureTanslateHistroyCell::didTap1() {
    if (didSelectItem) didSelectItem(1);
}
void PictureTanslateHistroyCell::bgTap() { plainPrint({"111"}); }
void PictureTanslateHistroyCell::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }
void PictureTanslateHistroyCell::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }

PictureHistoryView::PictureHistoryView(const ui::Rect& frame)
    : TipPopupView({600, 500, ui::Color::white(), true, false}) {
    if (!frame.isEmpty()) setFrame(frame);
    bgImg_ = addBackgroundImage(QStringLiteral("tip_bg"));
    ui::snp(bgImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerX().top().equalToSuperview();
        make.width().equalTo(600);
        make.height().equalTo(385);
    });
    closeImg_ = addCloseIcon();
    tip1Lab_ = addTitle(QStringLiteral("图片翻译历史记录"));
    mTableView_ = new ui::TableView;
    mTableView_->setDataSource(this);
    mTableView_->setDelegate(this);
    mTableView_->setAllowsColumnReordering(false);
    mTableView_->setAllowsColumnResizing(false);
    mTableView_->setUsesAutomaticRowHeights(true);
    mTableView_->setSelectionHighlightStyle(ui::TableViewSelectionHighlightStyle::none);
    mTableView_->setBackgroundColor(ui::Color::clear());
    mTableView_->addTableColumn(new ui::TableColumn(QStringLiteral("examColumn0")));
    scrollView_ = new ui::ScrollView;
    scrollView_->setAutoresizingMask(ui::AutoresizingMask::width | ui::AutoresizingMask::height);
    scrollView_->setHasVerticalScroller(true);
    scrollView_->setBackgroundColor(ui::Color::clear());
    scrollView_->setDrawsBackground(false);
    scrollView_->setDocumentView(mTableView_);
    bgView()->addSubview(scrollView_);
    ui::View* title = tip1Lab_;
    ui::snp(scrollView_).makeConstraints([title](ui::ConstraintMaker& make) {
        make.left().right().equalToSuperview();
        make.top().equalTo(ui::snp(title).bottom()).offset(10);
        make.bottom().equalToSuperview().offset(-5);
    });
}

PictureHistoryView::~PictureHistoryView() {
    // The detail popup comes and goes over the list: one that is off it now
    // belongs to the list alone.
    if (pictureDetailView_ && !pictureDetailView_->superview()) delete pictureDetailView_.data();
}

PictureTranslateDetailView* PictureHistoryView::pictureDetailView() {
    if (!pictureDetailView_) pictureDetailView_ = new PictureTranslateDetailView;
    return pictureDetailView_;
}

void PictureHistoryView::didTap1() { removeFromSuperview(); }

int PictureHistoryView::numberOfRowsInTableView(ui::TableView*) { return int(dataArr.size()); }

ui::View* PictureHistoryView::tableViewViewForTableColumn(ui::TableView* table, ui::TableColumn*, int row) {
    auto* cell = qobject_cast<PictureTanslateHistroyCell*>(
        table->makeViewWithIdentifier(PictureTanslateHistroyCell::kIdentifier, this));
    if (!cell) cell = new PictureTanslateHistroyCell;
    if (row < 0 || row >= int(dataArr.size())) return cell;
    const PictureHistoryModel entry = dataArr[size_t(row)];
    cell->setModel(entry);
    // A new closure each time, so a reused cell acts on its current row.
    QPointer<PictureHistoryView> self(this);
    cell->didSelectItem = [self, entry, row](int action) {
        if (self) self->rowAction(action, entry, row);
    };
    return cell;
}

void PictureHistoryView::rowAction(int action, const PictureHistoryModel& model, int row) {
    if (action == 0) {
        popupkit::coverWith(this, pictureDetailView());
        pictureDetailView()->setModel(model);
        return;
    }
    if (row < 0 || row >= int(dataArr.size())) return;
    dataArr.erase(dataArr.begin() + row);
    mTableView_->reloadData();
    storePictureHistory(dataArr);
    TipAlertView::show(this, QStringLiteral("删除成功"), QStringLiteral("确定"));
}
