#include "interpret/session_history_writer.h"

#include "history/saved_session_list.h"

#include <QCoreApplication>
#include <algorithm>

SessionHistoryWriter::SessionHistoryWriter(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setInterval(kDefaultDelayMs);
    connect(&timer_, &QTimer::timeout, this, &SessionHistoryWriter::write);
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &SessionHistoryWriter::flush);
}

SessionHistoryWriter::~SessionHistoryWriter() { flush(); }

void SessionHistoryWriter::begin(const VtHistoryListModel& entry) {
    flush();
    entry_ = entry;
    keyName_ = SavedSessionList::currentKeyName();
    write();
}

void SessionHistoryWriter::update(const VtHistoryListModel& entry) {
    if (!entry_) return;
    entry_ = entry;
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
}

void SessionHistoryWriter::write() {
    timer_.stop();
    if (!entry_) return;
    SavedSessionList list = SavedSessionList::load(keyName_);
    auto at = std::find_if(list.sessions.begin(), list.sessions.end(),
                           [this](const VtHistoryListModel& s) { return s.fileName == entry_->fileName; });
    if (at != list.sessions.end()) {
        *at = *entry_;
    } else {
        list.sessions.push_back(*entry_);
    }
    list.save(keyName_);
    ++writes_;
}
