#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "history/history_records.h"
#include "history/saved_session_list.h"
#include "history/views/saved_row_removals.h"
#include "history/views/saved_rows_listing.h"
#include "history/views/subtitle_export_view.h"
#include "history/vt_history_list_model.h"
#include "shell/tip_popup_view.h"

class RecordingTool;
class SQLiteDataManager;

// The account page's history popup: the sessions of the signed-in user's
// saved list and the signed-in account's sessions of the local database,
// merged newest first, each to view with its recording, export as text or
// audio, or delete. Its owner makes it once, pins it over its content and
// calls loadData() whenever it shows it. Loading also takes in the account's
// recordings that a crash left without a session (session_rows).
// The rows hold what they show, never the sentences: a session's sentences
// are read when it is viewed or exported, and closing lets the rows go.
class HistoryView : public TipPopupView {
    Q_OBJECT
public:
    // When a new popup lists: at once (made as it is shown), or when its
    // owner calls loadData() (made ahead, while nobody looks).
    enum class Listing { now, whenShown };
    // The database and recording tool are the shared ones when null.
    explicit HistoryView(const ui::Rect& frame = {}, SQLiteDataManager* store = nullptr,
                         RecordingTool* recording = nullptr, Listing listing = Listing::now);

    ui::TextField* tip1Lab() const { return tip1Lab_; }
    ui::ImageView* bgImg() const { return bgImg_; }
    ui::ImageView* closeImg() const { return closeImg_; }
    SubtitleExportView* contentView() const { return contentView_; }

    // Deletes the session the row shows from whichever store holds it; a
    // session that is still running is refused with a message. A saved
    // session is removed on the preferences store's thread: until the store
    // answers, its row says it is being removed and takes no click; then it
    // goes, or, where the disk did not take the removal, it stays and the
    // user is told.
    void deleteSession(int row);
    // Whether the row's session is being removed (isRemoving), and whether
    // any is.
    bool isRemoving(int row) const { return removals_->isRemoving(row); }
    bool removalsUnderWay() const { return removals_->underWay(); }
    // Lists both stores' sessions again. The database's sessions are read
    // here; the saved list, long as it may grow, is read on the preferences
    // store's thread, and the rows come in one piece when it answers: until
    // then the table is empty and waitingLab() says the history is loading.
    // A listing asked later, or closing, drops what an earlier one brings.
    void loadData();
    // Whether a listing is under way (waitingLab() shows).
    bool isLoading() const { return listing_->isLoading(); }
    ui::TextField* waitingLab() const { return listing_->waitingLab(); }
    static QString waitingMessage() { return SavedRowsListing::waitingMessage(); }
    // The session row `row` shows, with its sentences, read now; none when
    // it cannot be read, which the popup then says (and lists again when it
    // is gone).
    std::optional<VtHistoryListModel> sessionWithSentences(int row);
    void exportText(const VtHistoryListModel& session);
    void exportAudio(const VtHistoryListModel& session);

    // A database session as a saved session; its sentences only when `withSentences`.
    VtHistoryListModel listModel(const HistoryRecord& record, bool withSentences = true);
    // The same with the sentences given.
    static VtHistoryListModel listModel(const HistoryRecord& record, const std::vector<TranslationDetailRecord>& rows);

    // Closes the popup (removes it; its owner keeps it) and lets its rows go.
    void didTap1() override;
    // The panel: a click there only must not reach the backdrop.
    void didTap() override { bgTap(); }

    static QString textExportMessage();
    static QString audioExportMessage();

private:
    struct Shown {
        VtHistoryListModel session;        // without its sentences
        std::optional<qint64> databaseId;  // set for a database session
        int64_t savedElement = 0;          // where the saved list keeps a saved one
    };
    // Both stores' sessions, without their sentences, merged: the saved list
    // first, then the database, then sorted by `timeStr`, newest first,
    // keeping that order among equals.
    static std::vector<Shown> mergedSessions(std::vector<SavedSessionRow> saved, std::vector<Shown> fromDatabase);
    // The listing's rows in the table.
    void showRows(std::vector<Shown> merged);
    // Takes row `row` out of the popup and its table.
    void dropRow(int row);
    void didSelectRow(int row, int action);
    SQLiteDataManager& store() const;
    RecordingTool& recording() const;

    SQLiteDataManager* store_;
    RecordingTool* recording_;
    ui::TextField* tip1Lab_;
    ui::ImageView* bgImg_;
    ui::ImageView* closeImg_;
    SubtitleExportView* contentView_;
    std::unique_ptr<SavedRowsListing> listing_;
    std::unique_ptr<SavedRowRemovals> removals_;
    // The database id of each shown row, in the order of the rows, and
    // where the saved list keeps the saved ones.
    std::vector<std::optional<qint64>> databaseIds_;
    std::vector<int64_t> savedElements_;
};
