#include "interpret/session_history_writer.h"

#include "history/current_date_time_string.h"
#include "history/saved_session_list.h"

#include <QCoreApplication>
#include <QDateTime>
#include <algorithm>

SessionHistoryWriter::SessionHistoryWriter(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setInterval(kDefaultDelayMs);
    connect(&timer_, &QTimer::timeout, this, &SessionHistoryWriter::write);
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &SessionHistoryWriter::flush);
}

SessionHistoryWriter::~SessionHistoryWriter() { flush(); }

namespace {
void stampNow(VtHistoryListModel& entry) {
    entry.timeStr = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    entry.time = currentDateTimeString();
}
} // namespace

void SessionHistoryWriter::begin(VtHistoryListModel entry, RowsProvider rows) {
    begin(std::move(entry), std::move(rows), SavedSessionList::currentKeyName());
}

void SessionHistoryWriter::begin(VtHistoryListModel entry, RowsProvider rows, const QString& keyName) {
    flush();
    // A page that begins again for the session the user deleted gets nothing
    // written: the deletion stands for that session's whole life.
    if (!entry.fileName.isEmpty() && entry.fileName == deletedFileName_ && keyName == keyName_) return;
    stampNow(entry);
    entry_ = std::move(entry);
    rows_ = std::move(rows);
    keyName_ = keyName;
    written_ = false;
    write();
}

void SessionHistoryWriter::changed() {
    if (!entry_) return;
    stampNow(*entry_);
    // The first change since the last write starts the clock; later changes
    // ride along, so a steady flow of sentences still reaches the disk.
    if (!timer_.isActive()) timer_.start();
}

void SessionHistoryWriter::flush() {
    if (timer_.isActive()) write();
}

void SessionHistoryWriter::finish() {
    flush();
    entry_.reset();
    rows_ = nullptr;
}

void SessionHistoryWriter::write() {
    timer_.stop();
    if (!entry_) return;
    VtHistoryListModel entry = *entry_;
    if (rows_) entry.models = rows_();
    SavedSessionList list = SavedSessionList::load(keyName_);
    auto at = std::find_if(list.sessions.begin(), list.sessions.end(),
                           [&entry](const VtHistoryListModel& s) { return s.fileName == entry.fileName; });
    if (at != list.sessions.end()) {
        *at = std::move(entry);
    } else if (written_) {
        // The user deleted the entry from the history since the last write:
        // it stays deleted, and this session writes no more.
        deletedFileName_ = entry_->fileName;
        entry_.reset();
        rows_ = nullptr;
        return;
    } else {
        list.sessions.push_back(std::move(entry));
    }
    list.save(keyName_);
    written_ = true;
    ++writes_;
}
