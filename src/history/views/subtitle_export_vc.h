#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "history/views/saved_row_removals.h"
#include "history/views/saved_rows_listing.h"
#include "history/views/subtitle_export_view.h"
#include "history/vt_history_list_model.h"
#include "platform/appkit/view_controller.h"

class RecordingTool;
class SubtitleDetailAlertView;

// The "字幕导出" page of the translation settings window: the signed-in
// user's saved sessions, newest first, each to view with its recording,
// export as text or audio, or delete. The list is read again every time the
// page is shown and after a delete that found it changed (a delete otherwise
// drops its row only); reading it takes in the account's recordings that a
// crash left without a session (session_rows). The rows hold what they show;
// a session's sentences are read when it is viewed or exported. The list is
// read, and a session deleted, on the preferences store's thread: the page
// never waits for the store (SavedRowsListing, SavedRowRemovals).
class SubtitleExportVC : public ui::ViewController {
    Q_OBJECT
public:
    // Plays and exports recordings through `recording` (the shared recording
    // tool when null).
    explicit SubtitleExportVC(RecordingTool* recording = nullptr);

    SubtitleExportView* contentView();

    // Deletes the session the row shows from the stored list; a session that
    // is still running is refused with a message. Until the store answers,
    // the row says it is being removed and takes no click; then it goes, or,
    // where the disk did not take the removal, it stays and the user is told.
    void deleteSession(int row);
    // Whether the row's session is being removed, and whether any is.
    bool isRemoving(int row) const { return removals_ && removals_->isRemoving(row); }
    bool removalsUnderWay() const { return removals_ && removals_->underWay(); }
    // Lists the saved sessions again: the table is empty and waitingLab()
    // says the list is loading until the rows come in one piece. A listing
    // asked later drops what an earlier one brings.
    void loadData();
    // Whether a listing is under way (waitingLab() shows).
    bool isLoading() const { return listing_ && listing_->isLoading(); }
    ui::TextField* waitingLab() const { return listing_ ? listing_->waitingLab() : nullptr; }
    // The session row `row` shows, with its sentences, read now; none when
    // it cannot be read, which the page then says (and lists again when it
    // is gone).
    std::optional<VtHistoryListModel> sessionWithSentences(int row);
    void exportText(const VtHistoryListModel& session);
    void exportAudio(const VtHistoryListModel& session);

    static QString textExportMessage();
    static QString audioExportMessage();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    void didSelectRow(int row, int action);
    // Takes row `row` out of the page and its table.
    void dropRow(int row);
    RecordingTool& recording() const;

    QPointer<SubtitleExportView> contentView_;
    // Where the saved list keeps each shown row's session.
    std::vector<int64_t> elements_;
    RecordingTool* recording_;
    std::unique_ptr<SavedRowsListing> listing_;
    std::unique_ptr<SavedRowRemovals> removals_;
};
