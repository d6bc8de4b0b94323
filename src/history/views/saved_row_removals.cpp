#include "history/views/saved_row_removals.h"

#include "history/views/session_rows.h"
#include "history/views/subtitle_export_view.h"
#include "shell/tip_alert_view.h"

SavedRowRemovals::SavedRowRemovals(QObject* owner, Page page) : owner_(owner), page_(std::move(page)) {}

bool SavedRowRemovals::isSaved(int row) const { return page_.savedElement(row).has_value(); }

bool SavedRowRemovals::isRemoving(int row) const {
    const auto& shown = page_.rows->dataArr;
    if (row < 0 || row >= int(shown.size())) return false;
    const std::optional<int64_t> element = page_.savedElement(row);
    return element && removing_.contains({*element, shown[size_t(row)].fileName});
}

int SavedRowRemovals::rowOf(int64_t element, const QString& fileName) const {
    const auto& shown = page_.rows->dataArr;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (page_.savedElement(int(i)) == element && shown[i].fileName == fileName) return int(i);
    }
    return -1;
}

void SavedRowRemovals::remove(int row) {
    const auto& shown = page_.rows->dataArr;
    if (row < 0 || row >= int(shown.size()) || !isSaved(row) || isRemoving(row)) return;
    const VtHistoryListModel& target = shown[size_t(row)];
    size_t at = size_t(row);
    for (size_t j = 0; j < size_t(row); ++j) {
        if (isSaved(int(j)) && shown[j].fileName == target.fileName && shown[j].timeStr == target.timeStr &&
            !isRemoving(int(j))) {
            at = j;
            break;
        }
    }
    const SavedSessionRow asked{shown[at], *page_.savedElement(int(at))};
    removing_.insert({asked.element, asked.session.fileName});
    page_.rows->mTableView()->reloadDataForRowIndexes({int(at)});
    // The alert the answer shows is made now, the first time: the answer's
    // turn fills it in and shows it, which keeps each turn short.
    (void)TipAlertView::shared().tipView();
    // `owner_` holds this: while it is alive, so is `this`.
    session_rows::removeSavedLater(asked, owner_,
                                   [this, asked, host = QPointer<ui::View>(page_.view->superview())](
                                       SavedSessionList::SessionRemoval removal) { answered(asked, removal, host); });
}

void SavedRowRemovals::answered(const SavedSessionRow& asked, SavedSessionList::SessionRemoval removal,
                                QPointer<ui::View> host) {
    removing_.erase({asked.element, asked.session.fileName});
    // Not shown meanwhile: it lists again when shown; what became of the
    // delete is said over what it was shown in.
    const bool shownNow = page_.view->superview() != nullptr;
    ui::View* over = shownNow ? page_.view : host.data();
    const int row = rowOf(asked.element, asked.session.fileName);
    switch (removal) {
    case SavedSessionList::SessionRemoval::removed:
        // A row of this run's list that the disk had not taken: the list is
        // on disk now, under new names (listed again). Else that row alone
        // goes: deleting costs the session, not the list.
        if (asked.element < 0) {
            if (shownNow) page_.listAgain();
        } else if (row >= 0) {
            page_.dropRow(row);
        }
        TipAlertView::show(over, QStringLiteral("删除成功"), QStringLiteral("确定"));
        break;
    case SavedSessionList::SessionRemoval::removedFromRewrittenList:
        if (shownNow) page_.listAgain();
        TipAlertView::show(over, QStringLiteral("删除成功"), QStringLiteral("确定"));
        break;
    case SavedSessionList::SessionRemoval::notWritten:
        // The row is offered again as it was.
        if (row >= 0) page_.rows->mTableView()->reloadDataForRowIndexes({row});
        TipAlertView::show(over, session_rows::deleteFailedMessage(), QStringLiteral("确定"));
        break;
    case SavedSessionList::SessionRemoval::gone:
        // The list changed since it was shown: nothing is deleted on a guess.
        if (shownNow) page_.listAgain();
        TipAlertView::show(over, session_rows::goneMessage(), QStringLiteral("确定"));
        break;
    }
}
