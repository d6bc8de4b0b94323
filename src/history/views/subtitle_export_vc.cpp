/*
 * Runs a page of saved sessions, where a click on a row deletes its session or opens a detail
 * popup that can export it. loadData empties the page, asks the listing for rows and fills two
 * parallel vectors, the shown sessions and their stored elements; a row number indexes both, so
 * they must change together. Clicks come back from the table view as row and action to
 * didSelectRow, which goes on to the removals helper or reads the sentences for the popup. Both
 * helpers are created in viewDidLoad, so the view has to be loaded before either is used.
 */
#include "history/views/subtitle_export_vc.h"

#include <algorithm>

#include "history/saved_session_list.h"
#include "history/sqlite_data_manager.h"
#include "history/views/session_export.h"
#include "history/views/session_rows.h"
#include "history/views/subtitle_detail_alert_view.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/layer.h"
#include "shell/tip_alert_view.h"
#include "voice/recording_tool.h"

SubtitleExportVC::SubtitleExportVC(RecordingTool* recording) : recording_(recording) {}

// A null pointer is resolved to the shared tool at each call, so recording_ itself may stay null
// and should be reached through here.
RecordingTool& SubtitleExportVC::recording() const { return recording_ ? *recording_ : RecordingTool::shared(); }

QString SubtitleExportVC::textExportMessage() {
    return QStringLiteral("导出成功，链接已复制，请点击右上角“前往”-“前往文件夹” 粘贴链接 打开即可查看导出文件");
}
QString SubtitleExportVC::audioExportMessage() { return QStringLiteral("导出成功"); }

// Built on first use, so a caller may ask for the table before the page's view is loaded. The
// callbacks hold a weak pointer and do nothing, or answer false, once the controller is gone.
SubtitleExportView* SubtitleExportVC::contentView() {
    if (!contentView_) {
        contentView_ = new SubtitleExportView(ui::Rect());
        contentView_->setWantsLayer(true);
        QPointer<SubtitleExportVC> weak(this);
        contentView_->didSelectItem = [weak](int row, int action) {
            if (weak) weak->didSelectRow(row, action);
        };
        contentView_->isRemoving = [weak](int row) { return weak && weak->isRemoving(row); };
    }
    return contentView_;
}

void SubtitleExportVC::loadView() { setView(new ui::View(ui::Rect(0, 0, 600, 500))); }

void SubtitleExportVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    view()->setWantsLayer(true);
    view()->layer()->setBackgroundColor(ui::Color::white());
    view()->addSubview(contentView());
    ui::snp(contentView()).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview();
        make.top().equalToSuperview().offset(40);
        make.right().equalToSuperview().offset(-20);
        make.bottom().equalToSuperview().offset(-20);
    });
    listing_ = std::make_unique<SavedRowsListing>(view(), contentView());
    // The element callback indexes elements_ without a check, so the helper must be given a row
    // that is still listed; deleteSession checks the range before it calls remove.
    removals_ = std::make_unique<SavedRowRemovals>(
        this, SavedRowRemovals::Page{view(), contentView(),
                                     [this](int row) -> std::optional<int64_t> { return elements_[size_t(row)]; },
                                     [this](int row) { dropRow(row); }, [this] { loadData(); }});
}

void SubtitleExportVC::viewWillAppear() {
    ui::ViewController::viewWillAppear();
    loadData();
}

void SubtitleExportVC::loadData() {
    // Loading the view runs viewDidLoad, which creates listing_; without this, a call made before
    // the page was first shown would use a null listing_.
    view();  // the table and the waiting message
    // What an earlier listing showed may be stale: no row is offered to a
    // click until this one is in.
    contentView()->dataArr.clear();
    elements_.clear();
    contentView()->mTableView()->reloadData();
    listing_->ask(
        this,
        [this](std::vector<SavedSessionRow> rows) {
            // Times are compared as text, the larger first. The sort is stable, so sessions with
            // equal times keep the order in which the listing delivered them.
            std::stable_sort(rows.begin(), rows.end(), [](const SavedSessionRow& a, const SavedSessionRow& b) {
                return a.session.time > b.session.time;
            });
            std::vector<VtHistoryListModel>& shown = contentView()->dataArr;
            shown.reserve(rows.size());
            elements_.reserve(rows.size());
            // Session and element are appended in the same step after the sort, which keeps index
            // i of both vectors on the same session.
            for (SavedSessionRow& row : rows) {
                shown.push_back(std::move(row.session));
                elements_.push_back(row.element);
            }
            contentView()->mTableView()->reloadData();
        },
        [this](std::function<void()> then) {
            // The database is opened only when there is a cut-short
            // recording to look up in it.
            session_rows::adoptUnfinishedRecordingsLater(
                recording(),
                [](const QString& name) {
                    // A recording counts as known when a history record carries exactly its file
                    // name. The histories are fetched again for each name asked about.
                    const auto rows = SQLiteDataManager::shared().fetchHistories();
                    return std::any_of(rows.begin(), rows.end(),
                                       [&name](const HistoryRecord& r) { return r.fileName == name; });
                },
                this, std::move(then));
        });
}

std::optional<VtHistoryListModel> SubtitleExportVC::sessionWithSentences(int row) {
    const auto& shown = contentView()->dataArr;
    if (row < 0 || row >= int(shown.size())) return std::nullopt;
    VtHistoryListModel session;
    // The shown row and its element go in together and the full session comes out in a separate
    // object, so the listed row is not filled with sentences.
    switch (session_rows::readSaved({shown[size_t(row)], elements_[size_t(row)]}, session)) {
    case SavedSessionList::SessionRead::read:
        return session;
    // A damaged session stays in the list; the user is told and the caller gets nullopt.
    case SavedSessionList::SessionRead::damaged:
        TipAlertView::show(view(), session_rows::damagedMessage(), QStringLiteral("确定"));
        break;
    case SavedSessionList::SessionRead::gone:
        // The reload empties the table at once, so the row that no longer exists cannot be clicked
        // again behind the message.
        loadData();
        TipAlertView::show(view(), session_rows::goneMessage(), QStringLiteral("确定"));
        break;
    }
    return std::nullopt;
}

// The row must be in range. Both vectors shrink before the table is told, since the table takes
// its row count from dataArr. Dropping row 1 of A, B, C leaves A, C in both.
void SubtitleExportVC::dropRow(int row) {
    contentView()->dataArr.erase(contentView()->dataArr.begin() + row);
    elements_.erase(elements_.begin() + row);
    contentView()->mTableView()->removeRowsAtIndexes({row});
}

void SubtitleExportVC::deleteSession(int row) {
    const auto& shown = contentView()->dataArr;
    if (row < 0 || row >= int(shown.size())) {
        // The list changed since it was shown: nothing is deleted on a guess.
        loadData();
        TipAlertView::show(view(), session_rows::goneMessage(), QStringLiteral("确定"));
        return;
    }
    if (isRemoving(row)) return;  // asked already: the store answers once
    // A session without a file name has no recording to ask about, so it skips this check and goes
    // straight to removal.
    if (!shown[size_t(row)].fileName.isEmpty() && recording().isRecording(shown[size_t(row)].fileName)) {
        // Its session would write it back: the user ends the session first.
        TipAlertView::show(view(), session_rows::stillRunningMessage(), QStringLiteral("确定"));
        return;
    }
    removals_->remove(row);
}

void SubtitleExportVC::exportText(const VtHistoryListModel& session) {
    // The superview is passed rather than the page's own view, the same host that the detail popup
    // is laid over.
    session_export::exportText(session, view()->superview(), textExportMessage());
}

void SubtitleExportVC::exportAudio(const VtHistoryListModel& session) {
    session_export::exportAudio(session, recording(), view()->superview(), audioExportMessage());
}

// Action 0 deletes; the other actions open the detail popup, where the choice between text and
// audio is made.
void SubtitleExportVC::didSelectRow(int row, int action) {
    const auto& shown = contentView()->dataArr;
    if (row < 0 || row >= int(shown.size())) return;
    if (isRemoving(row)) return;  // going: neither deleted twice nor opened
    if (action == 0) {
        deleteSession(row);
        return;
    }
    ui::View* host = view()->superview();
    if (!host) return;
    // The sentences are read before the popup opens. On failure sessionWithSentences has already
    // told the user, so this just returns.
    std::optional<VtHistoryListModel> session = sessionWithSentences(row);
    if (!session) return;
    QPointer<SubtitleExportVC> weak(this);
    // The popup can outlive the page, so the callback checks a weak pointer. It owns a copy of the
    // session, so an export does not depend on the row still being listed.
    openSessionDetail(host, *session, &recording(), [weak, session = *session](int choice) {
        if (!weak) return;
        if (choice == 2)
            weak->exportAudio(session);
        else if (choice == 1)
            weak->exportText(session);
    });
}
