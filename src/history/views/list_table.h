#pragma once

namespace ui {
class ScrollView;
class TableView;
class TableViewDataSource;
class TableViewDelegate;
}  // namespace ui

// The table the history pages list their rows in: one column, rows as tall as
// their content, no highlight, no gaps, no reordering or resizing, all on a
// clear background inside a vertical scroller that fills its superview's width
// and height. `source` and `delegate` answer for the rows. The caller adds the
// returned scroller to its view and keeps both pointers.
namespace history_list_table {

struct ListTable {
    ui::TableView* table;
    ui::ScrollView* scroller;
};

ListTable make(ui::TableViewDataSource* source, ui::TableViewDelegate* delegate);

}  // namespace history_list_table
