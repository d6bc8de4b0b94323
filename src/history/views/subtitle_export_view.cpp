/*
 * Draws the saved sessions as a table of reusable cells and passes tile clicks up to the owner.
 * The owner fills dataArr and reloads the table, which then asks the view for a row count and for
 * one cell per row; each cell is refilled with that row's texts, removal state and click callback.
 * A click travels from a tile's gesture to the cell's didTap methods, then to the view's
 * didSelectItem with the row added. While rows are still awaited, prepareCells builds spare cells
 * over several turns of the event loop and leaves them in the table's reuse store.
 */
#include "history/views/subtitle_export_view.h"
#include "history/views/list_table.h"

#include <QTimer>
#include <cmath>

#include "common/color_from_hex.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/clip_view.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/layer.h"
#include "shell/plain_print.h"
#include "shell/setting_select_btn_view.h"

namespace {

// The cell's constructor, the reuse lookup and the count in prepareNextCell must all use this same
// identifier, or kept cells would not be found again.
const QString kCellIdentifier = QStringLiteral("SubtitleExportCell");

// How many turns prepareCells waits for the table's first layout.
constexpr int kUnlaidTurns = 20;

// Zero as the maximum number of lines means no limit, so a long title wraps and makes its row
// taller instead of being cut off.
ui::TextField* makeWrappingLabel() {
    auto* label = ui::TextField::wrappingLabelWithString(QString());
    label->setEditable(false);
    label->setBordered(false);
    label->setEnabled(false);
    label->setFont(ui::Font::systemFont(14));
    label->setTextColor(ui::Color::black());
    label->setBackgroundColor(ui::Color::clear());
    label->setMaximumNumberOfLines(0);
    return label;
}

// The delete tile's colour while it offers a delete.
ui::Color deleteRed() { return ui::Color::rgb(236 / 255.0, 39 / 255.0, 39 / 255.0); }

}  // namespace

// ---- SubtitleExportCell ----------------------------------------------------

SubtitleExportCell::SubtitleExportCell() : ui::TableCellView(ui::Rect()) {
    // Kept by the table when its row scrolls out, and handed out again.
    setIdentifier(kCellIdentifier);
    codeLab_ = makeWrappingLabel();
    nametLab_ = makeWrappingLabel();
    line_ = new ui::View;
    line_->setWantsLayer(true);
    line_->layer()->setBackgroundColor(colorFromHexString(QStringLiteral("#E8E8E8")).value_or(ui::Color::clear()));
    addSubview(codeLab_);
    addSubview(nametLab_);
    addSubview(line_);
    // The labels wrap inside their columns; the row grows with the taller one.
    codeLab_->setPreferredMaxLayoutWidth(170);
    // This width and the 170 above must match the width constraints below, because the label works
    // out its wrapped height from them.
    nametLab_->setPreferredMaxLayoutWidth(220);
    // The bottom is an upper bound, not an equality, so the taller label sets the row height and
    // the shorter one leaves space beneath it. A label 40 high needs a row of at least 15 + 40 +
    // 15 = 70.
    ui::snp(codeLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview();
        make.top().equalToSuperview().offset(15);
        make.bottom().lessThanOrEqualToSuperview().offset(-15);
        make.width().equalTo(170);
    });
    ui::View* code = codeLab_;
    ui::snp(nametLab_).makeConstraints([code](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(code).right());
        make.top().equalToSuperview().offset(15);
        make.bottom().lessThanOrEqualToSuperview().offset(-15);
        make.width().equalTo(220);
    });
    ui::snp(line_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().right().bottom().equalToSuperview();
        make.height().equalTo(1);
    });
    const ui::Color green = ui::Color::rgb(15 / 255.0, 227 / 255.0, 189 / 255.0);
    // The insets are measured from the cell's right edge to the tile's right edge. With tiles 45
    // wide, they cover 20 to 65, 70 to 115 and 120 to 165, which leaves gaps of 5; a wider tile
    // needs new insets.
    lookBtn_ = makeTile(QStringLiteral("查看"), green, 120, &SubtitleExportCell::didTap2);
    exportBtn_ = makeTile(QStringLiteral("导出"), green, 70, &SubtitleExportCell::didTap1);
    delBtn_ = makeTile(QStringLiteral("删除"), deleteRed(), 20, &SubtitleExportCell::didTap);
}

// The action is a pointer to one of the cell's own didTap methods, called on this cell when the
// tile is clicked. The tile is also added as a subview here, which must happen before its
// constraints refer to the superview.
SettingSelectBtnView* SubtitleExportCell::makeTile(const QString& title, const ui::Color& color, double rightInset,
                                                   void (SubtitleExportCell::*action)()) {
    auto* tile = new SettingSelectBtnView(ui::Rect());
    tile->titleLab()->setStringValue(title);
    tile->titleLab()->setTextColor(color);
    tile->iconImg()->setHidden(true);
    tile->setWantsLayer(true);
    tile->layer()->setCornerRadius(10);
    tile->layer()->setBackgroundColor(ui::Color::clear());
    tile->addGestureRecognizer(
        new ui::ClickGestureRecognizer(tile, [this, action](ui::GestureRecognizer*) { (this->*action)(); }));
    addSubview(tile);
    ui::snp(tile).makeConstraints([rightInset](ui::ConstraintMaker& make) {
        make.width().equalTo(45);
        make.height().equalTo(25);
        make.centerY().equalToSuperview();
        make.right().equalToSuperview().offset(-rightInset);
    });
    return tile;
}

// The removing_ check, repeated in the two methods below, holds back clicks on all three tiles
// while the row's session is being deleted.
void SubtitleExportCell::didTap() {
    if (didSelectItem && !removing_) didSelectItem(0);
}
void SubtitleExportCell::didTap1() {
    if (didSelectItem && !removing_) didSelectItem(1);
}
void SubtitleExportCell::didTap2() {
    if (didSelectItem && !removing_) didSelectItem(2);
}

QString SubtitleExportCell::removingTitle() { return QStringLiteral("删除中"); }

// Both states are written out in full, since a reused cell may come from a row that was being
// removed and must get its normal title and colour back.
void SubtitleExportCell::setRemoving(bool removing) {
    removing_ = removing;
    delBtn_->titleLab()->setStringValue(removing ? removingTitle() : QStringLiteral("删除"));
    delBtn_->titleLab()->setTextColor(removing ? colorFromHex(0x999999, 1.0) : deleteRed());
}

// The event is not handed on to the base class, so a press on the cell goes no further through
// this handler.
void SubtitleExportCell::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }
void SubtitleExportCell::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }
void SubtitleExportCell::bgTap() { plainPrint({"111"}); }

// ---- SubtitleExportView ----------------------------------------------------

SubtitleExportView::SubtitleExportView(const ui::Rect& frame) : ui::View(frame) {
    codeTitleView_ = makeColumnTitle(QStringLiteral("编号"));
    nameTitleView_ = makeColumnTitle(QStringLiteral("名称"));
    optionTitleView_ = makeColumnTitle(QStringLiteral("操作"));

    // The view passes itself for both roles, data source and delegate, so the table calls back
    // into the two tableView methods below.
    const auto list = history_list_table::make(this, this);
    mTableView_ = list.table;
    scrollView_ = list.scroller;
    addSubview(scrollView_);

    ui::snp(codeTitleView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().equalToSuperview();
        make.height().equalTo(25);
        make.width().equalTo(170);
        make.left().equalToSuperview().offset(10);
    });
    ui::View* code = codeTitleView_;
    // The name title starts where the code title ends, at 10 + 170 = 180 from the left, while the
    // option title is fixed to the right edge and does not move with them.
    ui::snp(nameTitleView_).makeConstraints([code](ui::ConstraintMaker& make) {
        make.top().equalToSuperview();
        make.height().equalTo(25);
        make.width().equalTo(250);
        make.left().equalTo(ui::snp(code).right());
    });
    ui::snp(optionTitleView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().equalToSuperview();
        make.height().equalTo(25);
        make.width().equalTo(175);
        make.right().equalToSuperview();
    });
    ui::snp(scrollView_).makeConstraints([code](ui::ConstraintMaker& make) {
        make.left().right().bottom().equalToSuperview();
        make.top().equalTo(ui::snp(code).bottom());
    });
}

// Adds the title to the view as well, so the caller has only to constrain it.
ui::TextField* SubtitleExportView::makeColumnTitle(const QString& text) {
    auto* title = ui::TextField::labelWithString(text);
    title->setEditable(false);
    title->setBordered(false);
    title->setBackgroundColor(ui::Color::clear());
    title->setFont(ui::Font::systemFont(14, ui::FontWeight::bold));
    addSubview(title);
    return title;
}

// The count is read live from dataArr, so the owner must reload the table, or remove the matching
// rows, whenever it changes the vector.
int SubtitleExportView::numberOfRowsInTableView(ui::TableView*) { return int(dataArr.size()); }

ui::View* SubtitleExportView::tableViewViewForTableColumn(ui::TableView* table, ui::TableColumn*, int row) {
    // The cast gives null when the table has no spare cell, and a new one is then made.
    auto* cell = qobject_cast<SubtitleExportCell*>(table->makeViewWithIdentifier(kCellIdentifier, nullptr));
    if (!cell) cell = new SubtitleExportCell;
    // A cell handed out again shows this row's texts and reports this row.
    const bool real = row >= 0 && row < int(dataArr.size());
    // A row outside dataArr gets a blank cell rather than reading past the end of the vector.
    cell->codeLab()->setStringValue(real ? dataArr[size_t(row)].time : QString());
    cell->nametLab()->setStringValue(real ? dataArr[size_t(row)].title : QString());
    // Called for a row that is not being removed too, which clears the state left by the cell's
    // previous row.
    cell->setRemoving(real && isRemoving && isRemoving(row));
    QPointer<SubtitleExportView> weak(this);
    // Replaces the callback of the row the cell showed before. The owner's didSelectItem is looked
    // up at the time of the click, so it may be set or changed after the cells are made.
    cell->didSelectItem = [weak, row](int action) {
        if (weak && weak->didSelectItem) weak->didSelectItem(row, action);
    };
    return cell;
}

void SubtitleExportView::prepareCells() {
    if (preparing_) return;  // one chain at a time
    preparing_ = true;
    // The counters belong to one chain and start afresh, so an earlier chain that gave up does not
    // shorten this one.
    unlaidTurns_ = 0;
    sawSight_ = false;
    prepareNextCell();
}

void SubtitleExportView::prepareNextCell() {
    // Each step is queued as its own event with this view as context, so Qt drops a pending step
    // if the view is destroyed. Every way out either queues the next step or clears preparing_;
    // missing both would block later calls to prepareCells.
    QTimer::singleShot(0, this, [this] {
        // The rows the table's estimate puts in sight, and one more for the
        // row a scroll brings in.
        const double sight = scrollView_->contentView()->frame().size.height;
        // Once rows are in the table, it obtains its cells through the delegate, so further spares
        // are not needed.
        if (mTableView_->numberOfRows() > 0) {
            preparing_ = false;
            return;
        }
        if (sight <= 0) {
            // Not laid out yet: its first layout comes with its first paint.
            if (++unlaidTurns_ < kUnlaidTurns) {
                // The counter goes up before the comparison: unlaid turns 1 to 19 queue another
                // try and the 20th ends the chain, so a view that is never laid out does not keep
                // the event loop busy.
                prepareNextCell();
            } else {
                preparing_ = false;
            }
            return;
        }
        if (!sawSight_) {
            // The turn that first lays the table out is the one that paints
            // what was just shown: cells come in the turns after it.
            sawSight_ = true;
            prepareNextCell();
            return;
        }
        // Rounding up covers a row that is partly in sight. For example, a height of 400 with rows
        // of 60 gives 6.67, rounded up to 7, plus 1, so 8 cells.
        const int wanted = int(std::ceil(sight / mTableView_->rowHeight())) + 1;
        // Cells already kept for reuse count towards the total, so a later chain makes just the
        // shortfall, or nothing.
        if (mTableView_->reusableViewCount(kCellIdentifier) >= wanted) {
            preparing_ = false;
            return;
        }
        // One cell is built per turn, which lets painting and input be handled between two cells.
        mTableView_->keepViewForReuse(new SubtitleExportCell);
        prepareNextCell();
    });
}

void SubtitleExportView::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }
void SubtitleExportView::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }
void SubtitleExportView::bgTap() { plainPrint({"111"}); }
