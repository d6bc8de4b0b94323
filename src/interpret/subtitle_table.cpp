/*
 * Gathers a page's row changes and applies them to the table together, keeping either the newest
 * row or the user's place in view. Marks collect in changedRows_, appendedFrom_ and fullReload_
 * until applyRowChanges hands them over and clears them; the queued reload, reloadAll and the
 * icon's click all go through it. The icon's hidden flag is also state: in freeze mode a visible
 * icon makes reload leave the marks waiting. Scrolling, whoever causes it, comes back through
 * scrollViewDidScroll, which updates that flag.
 */
#include "interpret/subtitle_table.h"

#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/clip_view.h"
#include "platform/appkit/image.h"
#include "platform/appkit/main_queue.h"
#include "platform/appkit/notification_center.h"

SubtitleTable::SubtitleTable(QObject* owner, ui::TableViewDataSource* dataSource, ui::TableViewDelegate* delegate,
                             std::function<int()> rowCount, WhileAway whileAway)
    : QObject(owner), rowCount_(std::move(rowCount)), whileAway_(whileAway) {
    scrollView_ = new ui::ScrollView;
    tableView_ = new ui::TableView;
    tableView_->setDataSource(dataSource);
    tableView_->setDelegate(delegate);
    tableView_->setAllowsColumnReordering(false);
    tableView_->setAllowsColumnResizing(false);
    tableView_->setUsesAutomaticRowHeights(true);
    tableView_->setSelectionHighlightStyle(ui::TableViewSelectionHighlightStyle::none);
    tableView_->setBackgroundColor(ui::Color::clear());
    tableView_->setIntercellSpacing({0, 0});
    tableView_->addTableColumn(new ui::TableColumn(QStringLiteral("examColumn0")));
    scrollView_->setDocumentView(tableView_);
    scrollView_->setHasVerticalScroller(false);
    scrollView_->setHasHorizontalScroller(false);
    scrollView_->setBackgroundColor(ui::Color::clear());
    scrollView_->setDrawsBackground(false);
    // The clip view must post its bounds changes, or the observer below would not hear of
    // scrolling.
    scrollView_->contentView()->setPostsBoundsChangedNotifications(true);
    ui::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromUtf8(ui::ClipView::boundsDidChangeNotification), scrollView_->contentView(),
        [this](const ui::Notification&) { scrollViewDidScroll(); });

    scrollToBottomBtn_ = new ui::ImageView;
    scrollToBottomBtn_->setImage(ui::Image::named(QStringLiteral("translate_scroll_down")));
    scrollToBottomBtn_->setImageScaling(ui::ImageScaling::proportionallyUpOrDown);
    scrollToBottomBtn_->setHidden(true);
    scrollToBottomBtn_->setWantsLayer(true);
    QPointer<SubtitleTable> weak(this);
    scrollToBottomBtn_->addGestureRecognizer(new ui::ClickGestureRecognizer(this, [weak](ui::GestureRecognizer*) {
        if (!weak) return;
        ui::MainQueue::async(weak, [weak] {
            if (weak) weak->scrollToBottom();
        });
    }));
}

SubtitleTable::~SubtitleTable() {
    // The observer's closure holds a bare this, so it has to go before the object does.
    ui::NotificationCenter::defaultCenter().removeObserver(this);
    // Views a page never showed belong to no view tree.
    if (scrollView_ && !scrollView_->parent()) delete scrollView_.data();
    if (scrollToBottomBtn_ && !scrollToBottomBtn_->parent()) delete scrollToBottomBtn_.data();
}

void SubtitleTable::markRowChanged(int row, bool inserted) {
    if (inserted) {
        // The page must add the row before marking it: with 6 rows held, row 5 is an append, while
        // row 3 forces a full reload.
        if (row == rowCount_() - 1 && !fullReload_) {
            if (appendedFrom_ < 0 || row < appendedFrom_) appendedFrom_ = row;
        } else {
            fullReload_ = true; // a row went in above others: renumber them all
        }
    } else {
        changedRows_.insert(row);
    }
    scheduleReload();
}

void SubtitleTable::markAllRowsChanged() {
    fullReload_ = true;
    scheduleReload();
}

void SubtitleTable::scheduleReload() {
    if (reloadScheduled_) return;
    reloadScheduled_ = true;
    QPointer<SubtitleTable> weak(this);
    ui::MainQueue::async(this, [weak] {
        // A direct reload or reloadAll clears the flag, so the call already queued then does
        // nothing.
        if (weak && weak->reloadScheduled_) weak->reload();
    });
}

void SubtitleTable::reload() {
    reloadScheduled_ = false;
    // Returning early keeps the marks; they are applied once scrollToBottom runs.
    if (whileAway_ == WhileAway::freeze) {
        // While the user reads older rows, the rows on screen stay as they are.
        if (!scrollToBottomBtn_->isHidden()) return;
        applyRowChanges();
        showNewestRow();
        return;
    }
    reloadAll();
}

void SubtitleTable::reloadAll() {
    reloadScheduled_ = false;
    const bool wasAtBottom = isAtBottom();
    const ui::Rect visible = scrollView_->documentVisibleRect();
    // Probes one point below the top edge, clear of the boundary between two rows.
    const int topRow = tableView_->rowAtPoint({visible.minX(), visible.minY() + 1});
    // With the view's top at 130 and the row starting at 100, the offset is 30; if the row starts
    // at 160 after the update, the view scrolls to 190.
    const double offset = topRow >= 0 ? visible.minY() - tableView_->rectOfRow(topRow).minY() : 0;

    applyRowChanges();

    if (wasAtBottom) {
        showNewestRow();
        return;
    }
    // The row at the top of the view stays where it was.
    if (topRow >= 0 && topRow < tableView_->numberOfRows()) {
        ui::ClipView* clip = scrollView_->contentView();
        clip->scrollToPoint({visible.minX(), tableView_->rectOfRow(topRow).minY() + offset});
        scrollView_->reflectScrolledClipView(clip);
    }
    scrollToBottomBtn_->setHidden(false);
}

void SubtitleTable::applyRowChanges() {
    // A cell may be given to another row now: it comes back into view first.
    showRowCutAtTop();
    if (fullReload_) {
        tableView_->reloadData();
    } else {
        // Only what changed: new rows at the end, and the rows whose text
        // changed (their cells are asked again and their heights measured
        // again); every other row keeps its measured height.
        if (appendedFrom_ >= 0) tableView_->noteNumberOfRowsChanged();
        std::set<int> changed;
        for (int row : changedRows_)
            if (row < tableView_->numberOfRows()) changed.insert(row);
        if (!changed.empty()) tableView_->noteHeightOfRowsWithIndexesChanged(changed);
    }
    fullReload_ = false;
    appendedFrom_ = -1;
    changedRows_.clear();
    // Lays out now because callers read row positions and the table's height straight afterwards.
    tableView_->layoutSubtreeIfNeeded();
}

void SubtitleTable::scrollToBottom() {
    applyRowChanges();
    showNewestRow();
}

void SubtitleTable::showNewestRow() {
    if (tableView_->numberOfRows() > 0) {
        // Bringing the last row into view and laying out first lets the table's height settle
        // before it is used for the final scroll.
        tableView_->scrollRowToVisible(tableView_->numberOfRows() - 1);
        tableView_->layoutSubtreeIfNeeded();
        ui::ClipView::scrollPoint(tableView_, {0, tableView_->frame().size.height});
        // Has to follow the last scroll, since scrollViewDidScroll shows the cut row again.
        hideRowCutAtTop();
    }
    scrollToBottomBtn_->setHidden(true);
}

void SubtitleTable::hideRowCutAtTop() {
    showRowCutAtTop();
    const ui::Rect visible = scrollView_->documentVisibleRect();
    const int top = tableView_->rowAtPoint({visible.minX(), visible.minY() + 1});
    // The newest row always shows, even when it is taller than the table.
    if (top < 0 || top >= tableView_->numberOfRows() - 1) return;
    // Half a point is tolerated: with the view's top at 100, a row starting at 99.8 counts as
    // whole, one at 90 as cut.
    if (tableView_->rectOfRow(top).minY() >= visible.minY() - 0.5) return;
    if (ui::View* cell = tableView_->viewAtColumn(0, top, false)) {
        cell->setHidden(true);
        cutRow_ = cell;
    }
}

void SubtitleTable::showRowCutAtTop() {
    // The pointer is weak, so a cell deleted in the meantime reads as null here.
    if (cutRow_) cutRow_->setHidden(false);
    cutRow_ = nullptr;
}

bool SubtitleTable::isAtBottom() const {
    const ui::Rect visible = scrollView_->documentVisibleRect();
    const double documentHeight = tableView_->frame().size.height;
    // A table shorter than the view counts as at the end; otherwise a 500-point table seen down to
    // 485 does, and one seen down to 470 does not.
    return visible.size.height >= documentHeight || documentHeight - visible.maxY() <= 20;
}

void SubtitleTable::scrollViewDidScroll() {
    showRowCutAtTop();
    if (whileAway_ == WhileAway::keepPosition) {
        scrollToBottomBtn_->setHidden(isAtBottom());
        return;
    }
    if (!isAtBottom()) {
        if (scrollToBottomBtn_->isHidden()) scrollToBottomBtn_->setHidden(false);
        return;
    }
    if (scrollToBottomBtn_->isHidden()) return;
    // Back at the end: the rows that waited come in and the newest shows.
    scrollToBottomBtn_->setHidden(true);
    // The icon is hidden first because this call scrolls and can re-enter the handler; at the end,
    // the nested call then stops at the check above.
    scrollToBottom();
}
