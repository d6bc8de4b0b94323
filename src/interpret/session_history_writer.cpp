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

void SessionHistoryWriter::begin(EntryProvider provider) {
    flush();
    provider_ = std::move(provider);
    keyName_ = SavedSessionList::currentKeyName();
    write();
}

void SessionHistoryWriter::changed() {
    if (!provider_) return;
    // The first change since the last write starts the clock; later changes
    // ride along, so a steady flow of sentences still reaches the disk.
    if (!timer_.isActive()) timer_.start();
}

void SessionHistoryWriter::flush() {
    if (timer_.isActive()) write();
}

void SessionHistoryWriter::finish() {
    flush();
    provider_ = nullptr;
}

void SessionHistoryWriter::write() {
    timer_.stop();
    if (!provider_) return;
    VtHistoryListModel entry = provider_();
    SavedSessionList list = SavedSessionList::load(keyName_);
    auto at = std::find_if(list.sessions.begin(), list.sessions.end(),
                           [&entry](const VtHistoryListModel& s) { return s.fileName == entry.fileName; });
    if (at != list.sessions.end()) {
        *at = std::move(entry);
    } else {
        list.sessions.push_back(std::move(entry));
    }
    list.save(keyName_);
    ++writes_;
}
