#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "history/saved_session_list.h"

class QObject;
class SubtitleExportView;
namespace ui {
class View;
}  // namespace ui

// The deletes of saved sessions a history page's rows show. A saved session
// is removed on the preferences store's thread (a store being made again
// from a damaged file holds it for seconds), so the page never waits: until
// the store answers, the row says it is being removed and takes no click;
// then it goes, or, where the disk did not take the removal, it is offered
// again and the user is told.
class SavedRowRemovals {
public:
    // The page whose rows these are.
    struct Page {
        // What the page is shown as: it is shown while this has a superview,
        // and what became of a delete is said over it then.
        ui::View* view = nullptr;
        // The rows' table; its `dataArr` is what the rows show.
        SubtitleExportView* rows = nullptr;
        // Where the saved list keeps the session row `row` shows; none for a
        // row of another store.
        std::function<std::optional<int64_t>(int row)> savedElement;
        // Takes row `row` out of the page and its table.
        std::function<void(int row)> dropRow;
        // Lists the rows again.
        std::function<void()> listAgain;
    };

    // `owner` holds these removals: while it is alive, so are they.
    SavedRowRemovals(QObject* owner, Page page);

    // Asks the store to remove the saved session row `row` shows (a row of
    // the saved list, not being removed already). Of saved entries with the
    // same name and time, the first as stored goes, one not being removed
    // already: rows of equal times keep the stored order.
    void remove(int row);
    // Whether the session row `row` shows is being removed, and whether any is.
    bool isRemoving(int row) const;
    bool underWay() const { return !removing_.empty(); }

private:
    // The store answered the removal of `asked`; `host` is what the page was
    // shown in when it was asked.
    void answered(const SavedSessionRow& asked, SavedSessionList::SessionRemoval removal, QPointer<ui::View> host);
    // The shown row of a saved session, by where the saved list keeps it and
    // its name; -1 when none shows.
    int rowOf(int64_t element, const QString& fileName) const;
    bool isSaved(int row) const;

    QObject* owner_;
    Page page_;
    // The saved sessions whose removal the store has not answered yet, by
    // where the saved list keeps them and their names.
    std::set<std::pair<int64_t, QString>> removing_;
};
