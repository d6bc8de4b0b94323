#pragma once

#include <QPointer>
#include <cstdint>
#include <optional>
#include <vector>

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
// a session's sentences are read when it is viewed or exported.
class SubtitleExportVC : public ui::ViewController {
    Q_OBJECT
public:
    // Plays and exports recordings through `recording` (the shared recording
    // tool when null).
    explicit SubtitleExportVC(RecordingTool* recording = nullptr);

    SubtitleExportView* contentView();

    // Deletes the session the row shows from the stored list; a session that
    // is still running is refused with a message.
    void deleteSession(int row);
    void loadData();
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
    RecordingTool& recording() const;

    QPointer<SubtitleExportView> contentView_;
    // Where the saved list keeps each shown row's session.
    std::vector<int64_t> elements_;
    RecordingTool* recording_;
};
