/*
 * Shows rows of cells, creating cells just for the rows in sight and reusing them as the table
 * scrolls. heights_ holds the row heights, offsets_ their running sum, shown_ the cells now on
 * rows and pool_ the hidden ones waiting by identifier. Code that changes heights_ must then call
 * recomputeOffsets, tile and updateVisibleRows in that order: positions first, then the table's
 * own frame, then the cells. The clip view's geometryChanged signal runs the last two again on
 * scrolling and resizing. The flags tiling_ and updating_ stop these steps from re-entering
 * themselves.
 */
#include "platform/appkit/table_view.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/appkit/clip_view.h"
#include "platform/appkit/event.h"
#include "platform/appkit/graphics_context.h"
#include "platform/appkit/layout_engine.h"
#include "platform/appkit/scroll_view.h"

namespace ui {

void TableColumn::setWidth(double width) {
    // std::clamp requires minWidth_ not to exceed maxWidth_. A column not yet added to a table
    // just keeps the new width.
    width_ = std::clamp(width, minWidth_, maxWidth_);
    if (table_) table_->setNeedsLayout(true);
}

TableView::TableView(const Rect& frame) : View(frame) {}

TableView::~TableView() = default;

// The table takes ownership of the column, so the caller must not delete it.
void TableView::addTableColumn(TableColumn* column) {
    if (!column) return;
    column->table_ = this;
    columns_.emplace_back(column);
    setNeedsLayout(true);
}

// Destroys the column if it belongs to this table; the caller's pointer must not be used
// afterwards.
void TableView::removeTableColumn(TableColumn* column) {
    std::erase_if(columns_, [column](const std::unique_ptr<TableColumn>& c) { return c.get() == column; });
    setNeedsLayout(true);
}

std::vector<TableColumn*> TableView::tableColumns() const {
    std::vector<TableColumn*> result;
    for (const auto& c : columns_) result.push_back(c.get());
    return result;
}

TableColumn* TableView::tableColumnWithIdentifier(const QString& identifier) const {
    for (const auto& c : columns_)
        if (c->identifier() == identifier) return c.get();
    return nullptr;
}

void TableView::setRowHeight(double height) {
    rowHeight_ = std::max(1.0, height);
    // The empty set stands for all rows, so the delegate is asked for each height again.
    noteHeightOfRowsWithIndexesChanged({});
}

void TableView::setUsesAutomaticRowHeights(bool uses) {
    automaticHeights_ = uses;
    // Heights are measured as a row's cells are made, so rows whose cells already exist are not
    // measured by this call.
    std::fill(measured_.begin(), measured_.end(), false);
}

void TableView::setIntercellSpacing(Size spacing) {
    spacing_ = spacing;
    // The offsets include the vertical spacing, so they must be renewed before tile reads them.
    recomputeOffsets();
    tile();
}

void TableView::setSelectionHighlightStyle(TableViewSelectionHighlightStyle style) {
    highlightStyle_ = style;
    setNeedsDisplay(true);
}

void TableView::setBackgroundColor(std::optional<Color> color) {
    background_ = color;
    setNeedsDisplay(true);
}

// ---------------------------------------------------------------- geometry

double TableView::heightFor(int row) {
    if (delegate_) {
        const double h = delegate_->tableViewHeightOfRow(this, row);
        // A delegate can answer zero, a negative or a non-finite number to leave the row at the
        // common height.
        if (h > 0 && std::isfinite(h)) return h;
    }
    return rowHeight_;
}

// Makes offsets_ one entry longer than heights_, the last being the height of the whole content.
// Heights of 20 and 30 with a spacing of 2 give 0, 22 and 54.
void TableView::recomputeOffsets() {
    offsets_.resize(heights_.size() + 1);
    double y = 0;
    for (size_t i = 0; i < heights_.size(); ++i) {
        offsets_[i] = y;
        y += heights_[i] + spacing_.height;
    }
    offsets_[heights_.size()] = y;
}

double TableView::columnX(int column) const {
    double x = 0;
    for (int i = 0; i < column && i < int(columns_.size()); ++i) x += columns_[i]->width() + spacing_.width;
    return x;
}

double TableView::columnWidth(int column) const {
    // A table without columns still has one cell a row, asked for as column 0, and this gives that
    // cell the full width.
    if (column < 0 || column >= int(columns_.size())) return frame().size.width;
    // The last column takes what is left of the table's width.
    if (column == int(columns_.size()) - 1)
        return std::max(columns_[column]->width(), frame().size.width - columnX(column));
    // In a table 300 wide with a spacing of 2 and columns of 100 and 50, the second starts at 102
    // and so gets 198 rather than 50.
    return columns_[column]->width();
}

Rect TableView::rectOfRow(int row) const {
    if (row < 0 || row >= numberOfRows()) return {};
    // The strip includes the spacing, so neighbouring rows touch and there is no dead gap between
    // them.
    return Rect(0, offsets_[row], frame().size.width, heights_[row] + spacing_.height);
}

Rect TableView::rectOfColumn(int column) const {
    if (column < 0 || column >= int(columns_.size())) return {};
    return Rect(columnX(column), 0, columnWidth(column), frame().size.height);
}

int TableView::rowAtPoint(Point point) const {
    // Testing heights_ first also covers a table that has not computed any offsets yet, where
    // back() would be invalid.
    if (heights_.empty() || point.y < 0 || point.y >= offsets_.back()) return -1;
    // Finds the first offset beyond the point; the row before it holds the point. With offsets 0,
    // 22 and 54, a y of 21 is in row 0 and a y of 22 in row 1.
    const auto it = std::upper_bound(offsets_.begin(), offsets_.end(), point.y);
    return int(it - offsets_.begin()) - 1;
}

// Returns the first row touched and how many rows follow from there, itself included; a count of 0
// means none.
std::pair<int, int> TableView::rowsInRect(const Rect& rect) const {
    if (heights_.empty()) return {0, 0};
    const Rect r = rect.standardized();
    const double top = std::max(0.0, r.minY());
    const double bottom = std::min(offsets_.back(), r.maxY());
    if (bottom <= top) return {0, 0};
    const int first = int(std::upper_bound(offsets_.begin(), offsets_.end(), top) - offsets_.begin()) - 1;
    // lower_bound, unlike the upper_bound above, leaves out a row that begins exactly at the
    // bottom edge. With offsets 0, 22 and 54, a rectangle from 10 to 22 takes one row, and one
    // from 10 to 23 takes two.
    const int last = int(std::lower_bound(offsets_.begin(), offsets_.end(), bottom) - offsets_.begin()) - 1;
    return {first, std::max(0, last - first + 1)};
}

ScrollView* TableView::enclosingScrollView() const {
    for (View* v = superview(); v; v = v->superview())
        if (auto* scroll = qobject_cast<ScrollView*>(v)) return scroll;
    return nullptr;
}

Rect TableView::visibleRect() const { return ClipView::visibleRectOf(this); }

void TableView::tile() {
    // Setting the frame below can lead back here through the clip view's signal or a layout.
    if (tiling_) return;
    tiling_ = true;
    const double content = offsets_.empty() ? 0 : offsets_.back();
    Size size(frame().size.width, content);
    auto* clip = qobject_cast<ClipView*>(superview());
    if (clip) {
        size.width = clip->frame().size.width;
        // The table fills at least the clip view, so the background and clicks below the last row
        // still belong to it.
        size.height = std::max(content, clip->frame().size.height);
    }
    const bool resized = !(size == frame().size);
    if (resized) setFrameSize(size);
    for (const auto& [row, cells] : shown_) placeRow(row);
    setNeedsDisplay(true);
    tiling_ = false;
    // Comes after the flag is cleared, so that a geometryChanged raised by it is acted on. Such a
    // nested pass ends once the frame already has the right size.
    if (resized && clip) clip->documentFrameDidChange();
}

// ---------------------------------------------------------------- cells

void TableView::placeRow(int row) {
    auto it = shown_.find(row);
    if (it == shown_.end()) return;
    for (size_t c = 0; c < it->second.size(); ++c) {
        View* cell = it->second[c];
        // An empty slot is a column the delegate gave no view for, or a cell destroyed since.
        if (!cell) continue;
        // Half of the vertical spacing goes above the cell, which leaves the other half below it
        // within the row's strip.
        const Rect f(columnX(int(c)) + spacing_.width / 2, offsets_[row] + spacing_.height / 2,
                     std::max(0.0, columnWidth(int(c)) - spacing_.width), heights_[row]);
        if (!(cell->frame() == f)) cell->setFrame(f);
    }
}

// The caller must also drop the cell from shown_, or it would count as shown and as free at once.
void TableView::recycle(View* cell) {
    if (!cell) return;
    if (!cell->identifier().isEmpty()) {
        cell->setHidden(true);
        // The cell stays a hidden subview of the table, ready for makeViewWithIdentifier.
        pool_[cell->identifier()].push_back(cell);
    } else {
        cell->setHidden(true);
        // Without an identifier the cell can't be found again, so it goes. Waiting for the event
        // loop lets code still running in the cell finish first.
        cell->deleteLater();
    }
}

void TableView::recycleRow(int row) {
    auto it = shown_.find(row);
    if (it == shown_.end()) return;
    for (auto& cell : it->second) recycle(cell);
    shown_.erase(it);
}

// Hands out the most recently pooled living cell, or nullptr so that the caller makes a new one.
// The cell leaves the pool and is still hidden; updateVisibleRows shows it when the delegate
// returns it.
View* TableView::makeViewWithIdentifier(const QString& identifier, QObject*) {
    auto it = pool_.find(identifier);
    if (it == pool_.end()) return nullptr;
    while (!it->second.empty()) {
        QPointer<View> cell = it->second.back();
        it->second.pop_back();
        // A pooled cell may have been destroyed meanwhile, which empties its QPointer; such
        // entries are dropped on the way.
        if (cell) return cell;
    }
    return nullptr;
}

void TableView::keepViewForReuse(View* cell) {
    // recycle would delete a cell that has no identifier, so it is left alone here.
    if (!cell || cell->identifier().isEmpty()) return;
    if (cell->superview() != this) addSubview(cell);
    recycle(cell);
}

int TableView::reusableViewCount(const QString& identifier) const {
    const auto it = pool_.find(identifier);
    if (it == pool_.end()) return 0;
    return int(std::count_if(it->second.begin(), it->second.end(), [](const QPointer<View>& cell) { return cell; }));
}

View* TableView::viewAtColumn(int column, int row, bool makeIfNecessary) {
    auto it = shown_.find(row);
    if (it != shown_.end() && column >= 0 && column < int(it->second.size())) return it->second[column];
    if (!makeIfNecessary || row < 0 || row >= numberOfRows() || column < 0 || column >= int(columns_.size()) ||
        !delegate_)
        return nullptr;
    // This makes cells just for rows in sight, so the result is still nullptr for a row scrolled
    // out of view.
    updateVisibleRows();
    it = shown_.find(row);
    return it != shown_.end() && column < int(it->second.size()) ? it->second[column].data() : nullptr;
}

int TableView::rowForView(const View* view) const {
    // Climbs from the view towards the table until it meets a shown cell, so a control deep inside
    // a cell finds its row too. Pooled cells have no row and give -1.
    for (const View* v = view; v && v != this; v = v->superview())
        for (const auto& [row, cells] : shown_)
            for (const auto& cell : cells)
                if (cell == v) return row;
    return -1;
}

// Counts the hidden cells in the pool as well, since they remain subviews; visibleCellCount leaves
// them out.
int TableView::cellCount() const {
    int count = 0;
    for (View* s : subviews())
        if (s) ++count;
    return count;
}

int TableView::visibleCellCount() const {
    int count = 0;
    for (const auto& [row, cells] : shown_)
        for (const auto& cell : cells)
            if (cell) ++count;
    return count;
}

void TableView::updateVisibleRows() {
    // Adding, measuring and placing cells can raise signals or layouts that ask for another update
    // in the middle of this one.
    if (updating_) return;
    updating_ = true;
    // Measuring rows may move the ones after them: settle in a few rounds.
    for (int round = 0; round < 4; ++round) {
        const Rect visible = visibleRect();
        const auto [first, count] = rowsInRect(visible);
        // Rows out of sight give up their cells before new rows are made, so the delegate can
        // reuse those cells in the same round.
        for (auto it = shown_.begin(); it != shown_.end();) {
            if (it->first < first || it->first >= first + count) {
                for (auto& cell : it->second) recycle(cell);
                it = shown_.erase(it);
            } else {
                ++it;
            }
        }
        bool heightsChanged = false;
        for (int row = first; row < first + count; ++row) {
            // Rows that stay in sight keep their cells, so a small scroll asks the delegate just
            // for the rows that came in.
            if (shown_.count(row)) continue;
            std::vector<QPointer<View>> cells;
            // Without columns this still runs once, with a null column, for a single cell across
            // the row.
            for (size_t c = 0; c < std::max<size_t>(1, columns_.size()); ++c) {
                TableColumn* column = c < columns_.size() ? columns_[c].get() : nullptr;
                View* cell = delegate_ ? delegate_->tableViewViewForTableColumn(this, column, row) : nullptr;
                if (cell) {
                    if (cell->superview() != this) addSubview(cell);
                    // A cell from the pool comes back hidden.
                    cell->setHidden(false);
                    // A row is measured when its cells are made and not again until measured_ is
                    // cleared for it. The cell is fitted to the width placeRow will give it.
                    if (automaticHeights_ && !measured_[row]) {
                        const double h = LayoutEngine::fittingSize(cell, std::max(0.0, columnWidth(int(c)) - spacing_.width)).height;
                        // The tolerance keeps rounding noise from causing another round.
                        if (h > 0 && std::abs(h - heights_[row]) > 1e-6) {
                            heights_[row] = h;
                            heightsChanged = true;
                        }
                    }
                }
                // Null cells are stored too, so that a position in the list remains the column's
                // index.
                cells.emplace_back(cell);
            }
            if (automaticHeights_) measured_[row] = true;
            shown_[row] = std::move(cells);
        }
        if (heightsChanged) {
            recomputeOffsets();
            tile();
            // The rows after the measured ones have moved, so what is in sight must be worked out
            // again. tile has already placed the cells, should this be the last round.
            continue;
        }
        for (const auto& [row, cells] : shown_) placeRow(row);
        break;
    }
    updating_ = false;
}

// Starts over from the data source: the cells go to the pool first, so the delegate can get them
// back for the new rows. Selected row numbers that still exist stay selected, whatever the rows
// now contain.
void TableView::reloadData() {
    for (auto& [row, cells] : shown_)
        for (auto& cell : cells) recycle(cell);
    shown_.clear();
    const int count = dataSource_ ? std::max(0, dataSource_->numberOfRowsInTableView(this)) : 0;
    heights_.assign(size_t(count), rowHeight_);
    measured_.assign(size_t(count), false);
    for (int row = 0; row < count; ++row) heights_[row] = heightFor(row);
    // Drops rows past the new end without notifying the delegate.
    std::erase_if(selected_, [count](int row) { return row >= count; });
    recomputeOffsets();
    tile();
    updateVisibleRows();
}

void TableView::reloadDataForRowIndexes(const std::set<int>& rows, const std::set<int>&) {
    bool any = false;
    for (int row : rows) {
        // A row without cells needs nothing now, as its cells will be made from current data when
        // it comes into sight.
        if (!shown_.count(row)) continue;
        recycleRow(row);
        if (automaticHeights_ && row < int(measured_.size())) measured_[row] = false;
        any = true;
    }
    if (any) updateVisibleRows();
}

void TableView::noteHeightOfRowsWithIndexesChanged(const std::set<int>& rows) {
    const int count = numberOfRows();
    // An empty set means all rows, not none.
    if (rows.empty()) {
        for (int row = 0; row < count; ++row) heights_[row] = heightFor(row);
        std::fill(measured_.begin(), measured_.end(), false);
    } else {
        for (int row : rows) {
            if (row < 0 || row >= count) continue;
            heights_[row] = heightFor(row);
            measured_[row] = false;
            // Cells measured from their constraints are measured again when made.
            if (automaticHeights_) recycleRow(row);
        }
    }
    recomputeOffsets();
    tile();
    updateVisibleRows();
}

// Suits rows added or dropped at the end: rows below both the old and new counts keep their
// heights and cells and are not asked about again. Going from 3 rows to 5 asks for the heights of
// rows 3 and 4.
void TableView::noteNumberOfRowsChanged() {
    const int count = dataSource_ ? std::max(0, dataSource_->numberOfRowsInTableView(this)) : 0;
    const int old = numberOfRows();
    heights_.resize(size_t(count));
    measured_.resize(size_t(count), false);
    for (int row = old; row < count; ++row) heights_[row] = heightFor(row);
    for (auto it = shown_.begin(); it != shown_.end();) {
        if (it->first >= count) {
            for (auto& cell : it->second) recycle(cell);
            it = shown_.erase(it);
        } else {
            ++it;
        }
    }
    std::erase_if(selected_, [count](int row) { return row >= count; });
    recomputeOffsets();
    tile();
    updateVisibleRows();
}

// The data source must already be without these rows, because updateVisibleRows asks the delegate
// for cells by the new row numbers. The remaining heights are kept rather than asked for again.
void TableView::removeRowsAtIndexes(const std::set<int>& rows) {
    const int count = numberOfRows();
    // Filled from an ordered set, so it is ascending; the binary search for the selection below
    // depends on that.
    std::vector<int> removed;
    for (int row : rows)
        if (row >= 0 && row < count) removed.push_back(row);
    if (removed.empty()) return;
    // The rows from the first removed one on change their numbers, so their cells can't stay filed
    // under the old ones.
    for (auto it = shown_.lower_bound(removed.front()); it != shown_.end(); it = shown_.erase(it))
        for (auto& cell : it->second) recycle(cell);
    // Erasing from the highest index down leaves the lower indexes valid.
    for (auto row = removed.rbegin(); row != removed.rend(); ++row) {
        heights_.erase(heights_.begin() + *row);
        measured_.erase(measured_.begin() + *row);
    }
    std::set<int> selected;
    for (int row : selected_) {
        const auto before = std::lower_bound(removed.begin(), removed.end(), row);
        // A surviving row moves up by the number of removed rows before it. With 1 and 3 removed,
        // a selected row 4 becomes 2, and a selected row 3 is dropped.
        if (before == removed.end() || *before != row) selected.insert(row - int(before - removed.begin()));
    }
    // Rows are lost or renumbered but not added, so an equal size means none was lost. Mere
    // renumbering is not reported to the delegate.
    const bool selectionChanged = selected.size() != selected_.size();
    selected_ = std::move(selected);
    recomputeOffsets();
    tile();
    updateVisibleRows();
    if (selectionChanged && delegate_) delegate_->tableViewSelectionDidChange(this);
}

// Scrolls no further than needed: a row above the view goes to its top edge, one below to its
// bottom edge. With 100 points in sight from 0, a row from 150 to 170 scrolls to 70.
void TableView::scrollRowToVisible(int row) {
    if (row < 0 || row >= numberOfRows()) return;
    auto* clip = qobject_cast<ClipView*>(superview());
    if (!clip) return;
    const Rect r = rectOfRow(row);
    const Rect b = clip->bounds();
    // The clip view's bounds are in the coordinates the table's frame lies in, so the row is
    // shifted by the frame's origin.
    const double top = r.origin.y + frame().origin.y;
    const double bottom = top + r.size.height;
    Point p = b.origin;
    if (top < b.origin.y)
        p.y = top;
    else if (bottom > b.origin.y + b.size.height)
        p.y = bottom - b.size.height;
    else
        return;
    clip->scrollToPoint(p);
    // Makes sure the row's cells are there when the call returns.
    updateVisibleRows();
}

// ---------------------------------------------------------------- selection

void TableView::changeSelection(std::set<int> rows) {
    if (rows == selected_) return;
    selected_ = std::move(rows);
    setNeedsDisplay(true);
    if (delegate_) delegate_->tableViewSelectionDidChange(this);
}

void TableView::selectRowIndexes(const std::set<int>& rows, bool extend) {
    // With extend the rows join the present selection; otherwise they replace it.
    std::set<int> next = extend ? selected_ : std::set<int>();
    for (int row : rows)
        if (row >= 0 && row < numberOfRows()) next.insert(row);
    if (!allowsMultiple_ && next.size() > 1) next = {*rows.rbegin()};
    changeSelection(std::move(next));
}

void TableView::deselectRow(int row) {
    std::set<int> next = selected_;
    next.erase(row);
    changeSelection(std::move(next));
}

void TableView::deselectAll() { changeSelection({}); }

void TableView::mouseDown(Event& event) {
    const int row = rowAtPoint(convertPointFromView(event.locationInWindow(), nullptr));
    if (row < 0) {
        // A click below the last row clears the selection, unless an empty one is not allowed.
        if (allowsEmpty_) deselectAll();
        return;
    }
    if (delegate_ && !delegate_->tableViewShouldSelectRow(this, row)) return;
    // The modifier keys count only when several rows may be selected; otherwise the click replaces
    // the selection.
    const bool extend = allowsMultiple_ && (event.modifierFlags() & (ModifierFlag::command | ModifierFlag::shift));
    selectRowIndexes({row}, extend);
}

// ---------------------------------------------------------------- hooks

void TableView::draw(GraphicsContext& context, const Rect& dirtyRect) {
    if (background_) context.fillRect(bounds(), *background_);
    // With this style the rows are still selected and reported; they are just not painted.
    if (highlightStyle_ == TableViewSelectionHighlightStyle::none) return;
    for (int row : selected_) context.fillRect(rectOfRow(row), Color::rgb(0.78, 0.87, 1.0));
}

void TableView::layout() {
    View::layout();
    // tile comes first because the rows in sight depend on the table's frame and the offsets.
    tile();
    updateVisibleRows();
}

void TableView::viewDidMoveToSuperview() {
    // Cuts the tie to the previous clip view, which must not drive this table any more.
    disconnect(clipConnection_);
    watchedClip_ = qobject_cast<ClipView*>(superview());
    // Scrolling and resizing of the clip view decide which rows are in sight.
    if (watchedClip_)
        clipConnection_ = connect(watchedClip_, &ClipView::geometryChanged, this, [this] {
            // The signal can come from tile's own change of frame; that pass places the cells
            // itself.
            if (tiling_) return;
            tile();
            updateVisibleRows();
        });
    setNeedsLayout(true);
}

void TableView::resizeSubviewsWithOldSize(Size oldSize) {
    View::resizeSubviewsWithOldSize(oldSize);
    // The last column follows the table's width, so the shown cells are put back on their rows and
    // columns after the general resizing.
    for (const auto& [row, cells] : shown_) placeRow(row);
}

}  // namespace ui
