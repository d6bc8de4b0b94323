#pragma once

#include <QPointer>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/appkit/view.h"

namespace ui {

class ClipView;
class ScrollView;
class TableView;

class TableColumn {
public:
    explicit TableColumn(const QString& identifier) : identifier_(identifier) {}
    QString identifier() const { return identifier_; }
    QString title() const { return title_; }
    void setTitle(const QString& title) { title_ = title; }
    double width() const { return width_; }
    void setWidth(double width);
    double minWidth() const { return minWidth_; }
    void setMinWidth(double width) { minWidth_ = width; }
    double maxWidth() const { return maxWidth_; }
    void setMaxWidth(double width) { maxWidth_ = width; }
    TableView* tableView() const { return table_; }

private:
    friend class TableView;
    QString identifier_;
    QString title_;
    double width_ = 100;
    double minWidth_ = 10;
    double maxWidth_ = 100000;
    TableView* table_ = nullptr;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfRowsInTableView(TableView* table) = 0;
};

class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    // The cell of a row; the table places and keeps it while the row is visible.
    virtual View* tableViewViewForTableColumn(TableView* table, TableColumn* column, int row) { return nullptr; }
    // A height above 0 replaces the table's row height for the row.
    virtual double tableViewHeightOfRow(TableView* table, int row) { return -1; }
    virtual bool tableViewShouldSelectRow(TableView* table, int row) { return true; }
    virtual void tableViewSelectionDidChange(TableView* table) {}
};

enum class TableViewSelectionHighlightStyle { none = -1, regular = 0 };
enum class TableViewStyle { automatic = 0, fullWidth = 1, inset = 2, sourceList = 3, plain = 4 };

// A view-based table: one cell view per row and column, asked of the
// delegate only for the rows in sight and placed by the table. Cells that
// carry an identifier are kept for reuse when their row leaves the sight and
// handed out again by makeViewWithIdentifier(); others are destroyed, so the
// number of cells alive stays bounded by what is visible however many rows
// there are. Rows are fixed-height, asked of the delegate per row, or (with
// automatic row heights) measured from the cells' constraints.
//
// The table is flipped and is normally the document view of a scroll view,
// whose clip view's width it follows.
class TableView : public View {
    Q_OBJECT
public:
    explicit TableView(const Rect& frame = {});
    ~TableView() override;

    TableViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(TableViewDataSource* source) { dataSource_ = source; }
    TableViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TableViewDelegate* delegate) { delegate_ = delegate; }

    // The table owns its columns.
    void addTableColumn(TableColumn* column);
    void removeTableColumn(TableColumn* column);
    std::vector<TableColumn*> tableColumns() const;
    TableColumn* tableColumnWithIdentifier(const QString& identifier) const;

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);
    bool usesAutomaticRowHeights() const { return automaticHeights_; }
    void setUsesAutomaticRowHeights(bool uses);
    Size intercellSpacing() const { return spacing_; }
    void setIntercellSpacing(Size spacing);
    TableViewSelectionHighlightStyle selectionHighlightStyle() const { return highlightStyle_; }
    void setSelectionHighlightStyle(TableViewSelectionHighlightStyle style);
    TableViewStyle style() const { return style_; }
    void setStyle(TableViewStyle style) { style_ = style; }
    std::optional<Color> backgroundColor() const { return background_; }
    void setBackgroundColor(std::optional<Color> color);
    bool allowsMultipleSelection() const { return allowsMultiple_; }
    void setAllowsMultipleSelection(bool allows) { allowsMultiple_ = allows; }
    bool allowsEmptySelection() const { return allowsEmpty_; }
    void setAllowsEmptySelection(bool allows) { allowsEmpty_ = allows; }
    bool allowsColumnReordering() const { return columnReordering_; }
    void setAllowsColumnReordering(bool allows) { columnReordering_ = allows; }
    bool allowsColumnResizing() const { return columnResizing_; }
    void setAllowsColumnResizing(bool allows) { columnResizing_ = allows; }

    int numberOfRows() const { return int(heights_.size()); }
    void reloadData();
    // Asks again for the cells of these rows (the rows stay where they are).
    void reloadDataForRowIndexes(const std::set<int>& rows, const std::set<int>& columns = {});
    // Asks again for the heights of these rows.
    void noteHeightOfRowsWithIndexesChanged(const std::set<int>& rows);
    void noteNumberOfRowsChanged();
    // The data source dropped these rows: their cells go, the rows after them
    // move up keeping their heights, and the rows in sight from the first one
    // removed on are asked for again (their cells know their new rows).
    void removeRowsAtIndexes(const std::set<int>& rows);

    // A cell kept for reuse under the identifier, or none.
    View* makeViewWithIdentifier(const QString& identifier, QObject* owner = nullptr);
    // Keeps a cell made ahead of need (it carries an identifier) for reuse,
    // as if its row had left the sight: a delegate makes its cells while
    // nothing is to be shown yet, so the turn that shows the rows hands them
    // out instead of making them.
    void keepViewForReuse(View* cell);
    // How many cells are kept for reuse under the identifier.
    int reusableViewCount(const QString& identifier) const;
    // The cell shown at a column and row, made when asked and the row is real.
    View* viewAtColumn(int column, int row, bool makeIfNecessary);
    // The row whose cell holds the view, or -1.
    int rowForView(const View* view) const;

    Rect rectOfRow(int row) const;
    Rect rectOfColumn(int column) const;
    int rowAtPoint(Point point) const;
    // First row and count of the rows meeting the rectangle.
    std::pair<int, int> rowsInRect(const Rect& rect) const;
    Rect visibleRect() const;
    void scrollRowToVisible(int row);

    int selectedRow() const { return selected_.empty() ? -1 : *selected_.begin(); }
    std::set<int> selectedRowIndexes() const { return selected_; }
    void selectRowIndexes(const std::set<int>& rows, bool extend);
    void deselectRow(int row);
    void deselectAll();

    ScrollView* enclosingScrollView() const;

    // Cells alive (shown or kept for reuse), for checks of reuse.
    int cellCount() const;
    int visibleCellCount() const;

    bool isFlipped() const override { return true; }
    void draw(GraphicsContext& context, const Rect& dirtyRect) override;
    void mouseDown(Event& event) override;
    void layout() override;
    void viewDidMoveToSuperview() override;

    void resizeSubviewsWithOldSize(Size oldSize) override;

private:
    double heightFor(int row);
    void recomputeOffsets();
    void tile();
    void updateVisibleRows();
    void placeRow(int row);
    void recycleRow(int row);
    void recycle(View* cell);
    void changeSelection(std::set<int> rows);
    double columnX(int column) const;
    double columnWidth(int column) const;

    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* delegate_ = nullptr;
    std::vector<std::unique_ptr<TableColumn>> columns_;
    double rowHeight_ = 17;
    bool automaticHeights_ = false;
    Size spacing_{3, 2};
    TableViewSelectionHighlightStyle highlightStyle_ = TableViewSelectionHighlightStyle::regular;
    TableViewStyle style_ = TableViewStyle::automatic;
    std::optional<Color> background_ = Color::white();
    bool allowsMultiple_ = false;
    bool allowsEmpty_ = true;
    bool columnReordering_ = true;
    bool columnResizing_ = true;

    std::vector<double> heights_;        // row heights without spacing
    std::vector<bool> measured_;         // automatic heights measured from the cell
    std::vector<double> offsets_;        // top of each row, and the end
    std::map<int, std::vector<QPointer<View>>> shown_;  // row -> cell per column
    std::unordered_map<QString, std::vector<QPointer<View>>> pool_;
    std::set<int> selected_;
    QPointer<ClipView> watchedClip_;
    QMetaObject::Connection clipConnection_;
    bool updating_ = false;
    bool tiling_ = false;
};

}  // namespace ui
