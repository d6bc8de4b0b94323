#include "history/views/list_table.h"

#include "platform/appkit/color.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/table_view.h"

namespace history_list_table {

ListTable make(ui::TableViewDataSource* source, ui::TableViewDelegate* delegate) {
    auto* table = new ui::TableView;
    table->setDataSource(source);
    table->setDelegate(delegate);
    table->setAllowsColumnReordering(false);
    table->setAllowsColumnResizing(false);
    table->setUsesAutomaticRowHeights(true);
    // Rows are measured from their cells; an estimate near a row's height
    // has a reload make cells for the rows in sight only, not for the many
    // more that the small default height would put there.
    table->setRowHeight(47);
    table->setSelectionHighlightStyle(ui::TableViewSelectionHighlightStyle::none);
    table->setBackgroundColor(ui::Color::clear());
    table->setIntercellSpacing({0, 0});
    table->addTableColumn(new ui::TableColumn(QStringLiteral("examColumn0")));

    auto* scroller = new ui::ScrollView;
    scroller->setAutoresizingMask(ui::AutoresizingMask::width | ui::AutoresizingMask::height);
    scroller->setDocumentView(table);
    scroller->setHasVerticalScroller(true);
    scroller->setBackgroundColor(ui::Color::clear());
    scroller->setDrawsBackground(false);
    return {table, scroller};
}

}  // namespace history_list_table
