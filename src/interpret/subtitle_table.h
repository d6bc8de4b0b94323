#pragma once

#include "platform/appkit/image_view.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/table_view.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <set>

// The table of subtitle rows of a live page, in its scroll view, with the
// back-to-bottom icon: one column, no header, no selection, rows as tall as
// their text. It follows the newest row while the user is at the end (within
// 20 points); scrolled further up, the icon shows.
//
// Rows are updated one by one: the page says which row changed or came in,
// and the next reload (queued on the main thread, once for any number of
// changes) asks again only for those rows; every other row keeps its cell and
// its measured height.
//
// Following the newest row, the table shows whole rows only: an older row cut
// by the top edge is hidden rather than shown half under what lies above the
// table (the option bar of the floating window). Scrolled by the user, every
// row shows as it falls.
//
// While the user is away from the end, a page either keeps the rows coming in
// and keeps the user's place (`keepPosition`), or leaves the rows on screen as
// they are until the user comes back to the end or clicks the icon (`freeze`).
class SubtitleTable : public QObject {
    Q_OBJECT
public:
    enum class WhileAway { keepPosition, freeze };

    // `rowCount` is the number of rows the page holds now.
    SubtitleTable(QObject* owner, ui::TableViewDataSource* dataSource, ui::TableViewDelegate* delegate,
                  std::function<int()> rowCount, WhileAway whileAway);
    ~SubtitleTable() override;

    ui::ScrollView* scrollView() const { return scrollView_; }
    ui::TableView* tableView() const { return tableView_; }
    ui::ImageView* scrollToBottomBtn() const { return scrollToBottomBtn_; }

    // A row's text changed, or a row came in (`inserted`).
    void markRowChanged(int row, bool inserted);
    // Rows went away or all change (a new session, new options): all are asked again.
    void markAllRowsChanged();
    // The queued reload (after the changes above); at once when called.
    void reload();
    // Applies what changed now, whatever the user reads, then follows the
    // newest row when the user was at the end.
    void reloadAll();
    // Applies what changed and shows the newest row (the icon's click).
    void scrollToBottom();
    bool isAtBottom() const;

private:
    void scheduleReload();
    void applyRowChanges();
    void showNewestRow();
    void scrollViewDidScroll();
    // The row cut by the top edge while the newest row shows, and back.
    void hideRowCutAtTop();
    void showRowCutAtTop();

    std::function<int()> rowCount_;
    const WhileAway whileAway_;
    std::set<int> changedRows_;
    int appendedFrom_ = -1;
    bool fullReload_ = true;
    bool reloadScheduled_ = false;

    QPointer<ui::ScrollView> scrollView_;
    ui::TableView* tableView_ = nullptr;
    QPointer<ui::ImageView> scrollToBottomBtn_;
    QPointer<ui::View> cutRow_; // the hidden cell of the row cut at the top
};
