/*
 * Shows the saved sessions as a scrolling table, one numbered title and time per row. Each time
 * the view is about to appear, the list is emptied and a new listing is asked for; its callback
 * fills dataArr_, sorts it and reloads the table. The table then draws from dataArr_ through the
 * row count and cell methods, so every change to that vector is followed by reloadData().
 */
#include "history/views/history_main_vc.h"
#include "history/views/list_table.h"

#include <algorithm>

#include "common/color_from_hex.h"
#include "history/saved_session_list.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/layer.h"
#include "shell/plain_print.h"

namespace {

// Cells carry this identifier and the table is asked for it, so both sides must use the same
// string for a scrolled-out cell to be found again.
const QString kCellIdentifier = QStringLiteral("HistoryListCell");

ui::TextField* makeLabel() {
    auto* label = ui::TextField::wrappingLabelWithString(QString());
    label->setEditable(false);
    label->setBordered(false);
    label->setFont(ui::Font::systemFont(14));
    label->setWantsLayer(true);
    label->setBackgroundColor(ui::Color::clear());
    label->setTextColor(ui::Color::black());
    label->setMaximumNumberOfLines(0);
    return label;
}

}  // namespace

HistoryListCell::HistoryListCell(const ui::Rect& frame) : ui::TableCellView(frame) {
    // Kept by the table when its row scrolls out, and handed out again.
    setIdentifier(kCellIdentifier);
    timeLab_ = makeLabel();
    titleLab_ = makeLabel();
    lineView_ = new ui::View;
    lineView_->setWantsLayer(true);
    lineView_->layer()->setBackgroundColor(colorFromHex(0xF9F9F9, 1.0));
    addSubview(timeLab_);
    addSubview(titleLab_);
    addSubview(lineView_);
    // The labels start and end 15 points in, like the separator.
    ui::snp(titleLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(15);
        make.left().equalToSuperview().offset(15);
        make.right().lessThanOrEqualToSuperview().offset(-15);
    });
    // The lambda needs only this one pointer, so it is copied to a local instead of capturing the
    // whole cell.
    ui::View* title = titleLab_;
    // Title and time form an unbroken chain from the cell's top to its bottom, which ties its
    // height to the text: 15 + title + 5 + time + 15 points. Without the bottom constraint nothing
    // here would link the height to wrapped lines.
    ui::snp(timeLab_).makeConstraints([title](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(title).bottom()).offset(5);
        make.left().equalTo(ui::snp(title).left());
        make.right().lessThanOrEqualToSuperview().offset(-15);
        make.bottom().equalToSuperview().offset(-15);
    });
    ui::snp(lineView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(15);
        make.right().equalToSuperview().offset(-15);
        make.bottom().equalToSuperview();
        make.height().equalTo(1);
    });
}

// The index counts from zero and the label from one: index 0 with title "Talk" reads "1.Talk".
void HistoryListCell::setModel(const VtHistoryListModel& model) {
    model_ = model;
    titleLab_->setStringValue(QString::number(model.index + 1) + QLatin1Char('.') + model.title);
    timeLab_->setStringValue(model.time);
}

void HistoryListCell::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }
void HistoryListCell::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }
void HistoryListCell::bgTap() { plainPrint({"111"}); }

void HistoryMainVC::viewDidLoad() {
    BaseViewController::viewDidLoad();
    view()->setWantsLayer(true);
    view()->layer()->setBackgroundColor(ui::Color::white());

    const auto list = history_list_table::make(this, this);
    mTableView_ = list.table;
    scrollView_ = list.scroller;
    view()->addSubview(scrollView_);
    ui::snp(scrollView_).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    listing_ = std::make_unique<SavedRowsListing>(view(), scrollView_);
}

void HistoryMainVC::viewWillAppear() {
    BaseViewController::viewWillAppear();
    loadData();
}

void HistoryMainVC::loadData() {
    view();  // the table and the waiting message
    // What an earlier listing showed may be stale: none of it stays.
    dataArr_.clear();
    // Reloading straight after the clear keeps the table's row count in step with the empty vector
    // until the rows arrive.
    mTableView_->reloadData();
    // The callback appends, so it relies on the vector having been emptied above.
    listing_->ask(this, [this](std::vector<SavedSessionRow> rows) {
        // What the rows show, without the sentences.
        for (SavedSessionRow& row : rows) dataArr_.push_back(std::move(row.session));
        // Larger timeStr values come first; the stable sort leaves sessions with equal values in
        // the order the listing gave them.
        std::stable_sort(dataArr_.begin(), dataArr_.end(), [](const VtHistoryListModel& a, const VtHistoryListModel& b) {
            return a.timeStr > b.timeStr;
        });
        mTableView_->reloadData();
    });
}

int HistoryMainVC::numberOfRowsInTableView(ui::TableView*) { return int(dataArr_.size()); }

ui::View* HistoryMainVC::tableViewViewForTableColumn(ui::TableView* table, ui::TableColumn*, int row) {
    auto* cell = qobject_cast<HistoryListCell*>(table->makeViewWithIdentifier(kCellIdentifier, nullptr));
    if (!cell) cell = new HistoryListCell;
    // A row outside the vector still gets a cell, but its labels are not set here.
    if (row >= 0 && row < int(dataArr_.size())) {
        // The number comes from the row's place after sorting, and is set on a copy so the stored
        // model stays unchanged.
        VtHistoryListModel numbered = dataArr_[size_t(row)];
        numbered.index = row;
        cell->setModel(numbered);
    }
    return cell;
}

// Selecting a row has no effect here: the row number is read and dropped.
void HistoryMainVC::tableViewSelectionDidChange(ui::TableView* table) { (void)table->selectedRow(); }
