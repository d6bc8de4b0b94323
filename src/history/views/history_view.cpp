#include "history/views/history_view.h"

#include <algorithm>

#include "common/color_from_hex.h"
#include "history/saved_session_list.h"
#include "history/sqlite_data_manager.h"
#include "history/views/session_export.h"
#include "history/views/session_rows.h"
#include "history/views/subtitle_detail_alert_view.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/layer.h"
#include "shell/tip_alert_view.h"
#include "voice/recording_tool.h"

namespace {

constexpr int kMeetingType = 22;

}  // namespace

HistoryView::HistoryView(const ui::Rect& frame, SQLiteDataManager* store, RecordingTool* recording, Listing listing)
    : TipPopupView({600, 500, colorFromHex(0xF9F9F9, 1.0), true, true}), store_(store), recording_(recording) {
    setFrame(frame);
    // The picture fills the whole card: the list reaches almost to its
    // bottom, and the card's own grey would show under its last rows.
    bgImg_ = addBackgroundImage(QStringLiteral("tip_bg"));
    ui::snp(bgImg_).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    closeImg_ = addCloseIcon();
    tip1Lab_ = addTitle(QStringLiteral("历史记录"));

    contentView_ = new SubtitleExportView(ui::Rect());
    contentView_->setWantsLayer(true);
    QPointer<HistoryView> weak(this);
    contentView_->didSelectItem = [weak](int row, int action) {
        if (weak) weak->didSelectRow(row, action);
    };
    bgView()->addSubview(contentView_);
    ui::View* title = tip1Lab_;
    ui::snp(contentView_).makeConstraints([title](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.top().equalTo(ui::snp(title).bottom()).offset(20);
        make.right().equalToSuperview().offset(-10);
        make.bottom().equalToSuperview().offset(-20);
    });
    listing_ = std::make_unique<SavedRowsListing>(bgView(), contentView_);
    removals_ = std::make_unique<SavedRowRemovals>(
        this, SavedRowRemovals::Page{this, contentView_,
                                     [this](int row) -> std::optional<int64_t> {
                                         if (databaseIds_[size_t(row)]) return std::nullopt;
                                         return savedElements_[size_t(row)];
                                     },
                                     [this](int row) { dropRow(row); }, [this] { loadData(); }});
    contentView_->isRemoving = [weak](int row) { return weak && weak->isRemoving(row); };
    if (listing == Listing::now) loadData();
}

SQLiteDataManager& HistoryView::store() const { return store_ ? *store_ : SQLiteDataManager::shared(); }
RecordingTool& HistoryView::recording() const { return recording_ ? *recording_ : RecordingTool::shared(); }

QString HistoryView::textExportMessage() { return QStringLiteral("导出成功，地址已复制，粘贴即可查看"); }
QString HistoryView::audioExportMessage() { return QStringLiteral("导出成功"); }

namespace {

DetailOrder orderOf(const HistoryRecord& record) {
    return record.type == kMeetingType ? DetailOrder::timeStr : DetailOrder::streamID;
}

}  // namespace

VtHistoryListModel HistoryView::listModel(const HistoryRecord& record, bool withSentences) {
    if (!withSentences || !record.id) return listModel(record, std::vector<TranslationDetailRecord>{});
    return listModel(record, store().fetchDetails(*record.id, orderOf(record)));
}

VtHistoryListModel HistoryView::listModel(const HistoryRecord& record, const std::vector<TranslationDetailRecord>& rows) {
    VtHistoryListModel session;
    session.timeStr = record.timeStr;
    session.title = record.title;
    session.time = record.time;
    session.fileName = record.fileName;
    session.index = record.index;
    session.type = record.type;
    session.models.reserve(rows.size());
    for (const TranslationDetailRecord& row : rows) {
        VtTranslationHistoryDetailsModel sentence;
        sentence.time = row.time;
        sentence.timeStr = row.timeStr;
        sentence.sourceText = row.sourceText;
        sentence.resultText = row.resultText;
        sentence.sourceColor = row.sourceColor;
        sentence.resultColor = row.resultColor;
        sentence.segId = row.streamID;
        session.models.push_back(std::move(sentence));
    }
    return session;
}

std::vector<HistoryView::Shown> HistoryView::mergedSessions(std::vector<SavedSessionRow> saved,
                                                            std::vector<Shown> fromDatabase) {
    std::vector<Shown> merged;
    merged.reserve(saved.size() + fromDatabase.size());
    for (SavedSessionRow& row : saved)
        merged.push_back({std::move(row.session), {}, row.element});
    for (Shown& one : fromDatabase)
        merged.push_back(std::move(one));
    std::stable_sort(merged.begin(), merged.end(),
                     [](const Shown& a, const Shown& b) { return a.session.timeStr > b.session.timeStr; });
    return merged;
}

void HistoryView::loadData() {
    // What an earlier listing showed may be stale: no row is offered to a
    // click until this one is in.
    showRows({});
    // The database's rows from before rows had owners are claimed first,
    // without waiting for the preferences store (it may be busy making
    // itself again): its answer comes back before the listing's, which is
    // asked after it, so the database is listed as claimed when the saved
    // rows come.
    store().claimEarlierRowsLater(this, [] {});
    listing_->ask(
        this,
        [this](std::vector<SavedSessionRow> saved) {
            std::vector<Shown> fromDatabase;
            for (const HistoryRecord& record : store().fetchHistoriesAsClaimed())
                fromDatabase.push_back({listModel(record, false), record.id, 0});
            showRows(mergedSessions(std::move(saved), std::move(fromDatabase)));
        },
        [this](std::function<void()> then) {
            session_rows::adoptUnfinishedRecordingsLater(
                recording(),
                [this](const QString& name) {
                    const auto rows = store().fetchHistories();
                    return std::any_of(rows.begin(), rows.end(),
                                       [&name](const HistoryRecord& r) { return r.fileName == name; });
                },
                this, std::move(then));
        });
    contentView_->prepareCells();
}

void HistoryView::showRows(std::vector<Shown> merged) {
    std::vector<VtHistoryListModel>& shown = contentView_->dataArr;
    shown.clear();
    databaseIds_.clear();
    savedElements_.clear();
    shown.reserve(merged.size());
    databaseIds_.reserve(merged.size());
    savedElements_.reserve(merged.size());
    for (Shown& one : merged) {
        shown.push_back(std::move(one.session));
        databaseIds_.push_back(one.databaseId);
        savedElements_.push_back(one.savedElement);
    }
    contentView_->mTableView()->reloadData();
}

std::optional<VtHistoryListModel> HistoryView::sessionWithSentences(int row) {
    const auto& shown = contentView_->dataArr;
    if (row < 0 || row >= int(shown.size())) return std::nullopt;
    const VtHistoryListModel& target = shown[size_t(row)];
    bool gone = false;
    if (const std::optional<qint64> id = databaseIds_[size_t(row)]) {
        const auto records = store().fetchHistories();
        const auto record = std::find_if(records.begin(), records.end(),
                                         [id](const HistoryRecord& r) { return r.id && *r.id == *id; });
        if (record != records.end()) return listModel(*record, true);
        gone = true;
    } else {
        VtHistoryListModel session;
        switch (session_rows::readSaved({target, savedElements_[size_t(row)]}, session)) {
        case SavedSessionList::SessionRead::read:
            return session;
        case SavedSessionList::SessionRead::damaged:
            TipAlertView::show(this, session_rows::damagedMessage(), QStringLiteral("确定"));
            return std::nullopt;
        case SavedSessionList::SessionRead::gone:
            gone = true;
            break;
        }
    }
    if (gone) {
        loadData();
        TipAlertView::show(this, session_rows::goneMessage(), QStringLiteral("确定"));
    }
    return std::nullopt;
}

void HistoryView::dropRow(int row) {
    contentView_->dataArr.erase(contentView_->dataArr.begin() + row);
    databaseIds_.erase(databaseIds_.begin() + row);
    savedElements_.erase(savedElements_.begin() + row);
    contentView_->mTableView()->removeRowsAtIndexes({row});
}

void HistoryView::deleteSession(int row) {
    const auto& shown = contentView_->dataArr;
    if (row < 0 || row >= int(shown.size())) {
        loadData();
        TipAlertView::show(this, session_rows::goneMessage(), QStringLiteral("确定"));
        return;
    }
    if (isRemoving(row)) return;  // asked already: the store answers once
    const VtHistoryListModel& target = shown[size_t(row)];
    if (!target.fileName.isEmpty() && recording().isRecording(target.fileName)) {
        // Its session would write it back: the user ends the session first.
        TipAlertView::show(this, session_rows::stillRunningMessage(), QStringLiteral("确定"));
        return;
    }
    if (!databaseIds_[size_t(row)]) {
        removals_->remove(row);
        return;
    }
    const qint64 id = *databaseIds_[size_t(row)];
    const auto rows = store().fetchHistories();
    auto hasRow = [id](const HistoryRecord& r) { return r.id && *r.id == id; };
    if (!std::any_of(rows.begin(), rows.end(), hasRow)) {
        loadData();
        TipAlertView::show(this, session_rows::goneMessage(), QStringLiteral("确定"));
        return;
    }
    store().deleteHistory(id);
    // The store only logs a refused write: look whether the row went.
    const auto left = store().fetchHistories();
    if (std::any_of(left.begin(), left.end(), hasRow)) {
        TipAlertView::show(this, session_rows::deleteFailedMessage(), QStringLiteral("确定"));
        return;
    }
    // That row alone goes: deleting costs the session, not the history.
    dropRow(row);
    TipAlertView::show(this, QStringLiteral("删除成功"), QStringLiteral("确定"));
}

void HistoryView::exportText(const VtHistoryListModel& session) {
    session_export::exportText(session, superview(), textExportMessage());
}

void HistoryView::exportAudio(const VtHistoryListModel& session) {
    session_export::exportAudio(session, recording(), superview(), audioExportMessage());
}

void HistoryView::didTap1() {
    removeFromSuperview();
    // A listing under way brings nothing to a closed popup.
    listing_->drop();
    // A closed popup holds nothing of the history: it lists again when shown.
    std::vector<VtHistoryListModel>().swap(contentView_->dataArr);
    std::vector<std::optional<qint64>>().swap(databaseIds_);
    std::vector<int64_t>().swap(savedElements_);
    contentView_->mTableView()->reloadData();
}

void HistoryView::didSelectRow(int row, int action) {
    const auto& shown = contentView_->dataArr;
    if (row < 0 || row >= int(shown.size())) return;
    if (isRemoving(row)) return;  // going: neither deleted twice nor opened
    if (action == 0) {
        deleteSession(row);
        return;
    }
    ui::View* host = superview();
    if (!host) return;
    std::optional<VtHistoryListModel> session = sessionWithSentences(row);
    if (!session) return;
    QPointer<HistoryView> weak(this);
    openSessionDetail(host, *session, &recording(), [weak, session = *session](int choice) {
        if (!weak) return;
        if (choice == 2)
            weak->exportAudio(session);
        else if (choice == 1)
            weak->exportText(session);
    });
}
