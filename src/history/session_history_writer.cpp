#include "history/session_history_writer.h"

#include "history/current_date_time_string.h"
#include "history/saved_session_list.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <algorithm>

SessionHistoryWriter::SessionHistoryWriter(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &SessionHistoryWriter::startWrite);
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
    asked_ = false;
    // At once, on this thread: the session shows in the history from its start.
    install(makeText(current(), ++generation_));
}

void SessionHistoryWriter::changed() {
    if (!entry_) return;
    stampNow(*entry_);
    // The first change since the last write starts the clock; later changes
    // ride along, so a steady flow of sentences still reaches the disk.
    if (!timer_.isActive()) timer_.start(currentDelayMs());
}

int SessionHistoryWriter::currentDelayMs() const {
    constexpr double kPace = 20; // saving takes at most a twentieth of the time
    return std::max(delayMs_, int(lastCostMs_ * kPace));
}

void SessionHistoryWriter::flush() {
    collect();
    if (unsynced_) {
        // What became of the writes on their way decides what is written now.
        unsynced_ = false;
        Defaults::shared().waitForTries();
    }
    if (timer_.isActive() || (entry_ && lastWrite() == Defaults::ElementWriteState::notWritten)) {
        timer_.stop();
        if (entry_) install(makeText(current(), ++generation_));
    }
    if (unsynced_) {
        unsynced_ = false;
        Defaults::shared().waitForTries();
    }
}

Defaults::ElementWriteState SessionHistoryWriter::lastWrite() const {
    if (!asked_) return Defaults::ElementWriteState::onDisk;
    return Defaults::shared().lastElementWrite(keyName_, askedFileName_);
}

bool SessionHistoryWriter::isSaved() const {
    const Defaults::ElementWriteState last = lastWrite();
    // An entry the user deleted has nothing left to save.
    return last == Defaults::ElementWriteState::onDisk || last == Defaults::ElementWriteState::missing;
}

void SessionHistoryWriter::finish() {
    flush();
    entry_.reset();
    rows_ = nullptr;
}

void SessionHistoryWriter::takeRowsFrom(RowsProvider rows) {
    // A write on its way copied its rows when it was asked for, on this thread.
    if (entry_) rows_ = std::move(rows);
}

VtHistoryListModel SessionHistoryWriter::current() const {
    VtHistoryListModel entry = *entry_;
    if (rows_) entry.models = rows_();
    return entry;
}

SessionHistoryWriter::Text SessionHistoryWriter::makeText(VtHistoryListModel entry, quint64 generation) {
    QElapsedTimer clock;
    clock.start();
    Text text;
    // Row by row: a tree of values for the whole session would cost several
    // times the rows themselves at every write, and the allocator keeps what
    // the largest write took.
    const std::vector<VtTranslationHistoryDetailsModel> rows = std::move(entry.models);
    entry.models.clear();
    text.text = Defaults::elementText(nlohmann::json(entry), "models", rows.size(),
                                      [&rows](size_t i) { return nlohmann::json(rows[i]); });
    text.costMs = double(clock.nsecsElapsed()) / 1e6;
    text.generation = generation;
    return text;
}

void SessionHistoryWriter::startWrite() {
    timer_.stop();
    if (!entry_) return;
    if (job_.valid()) {
        // The last text is still being made: this change waits its turn.
        timer_.start(currentDelayMs());
        return;
    }
    QPointer<SessionHistoryWriter> self(this);
    job_ = std::async(std::launch::async, [self, entry = current(), generation = ++generation_]() mutable {
        // The rows' copy goes on this thread too.
        Text text = makeText(std::move(entry), generation);
        // Dropped when the writer is gone; it then collected the text itself.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [self] { if (self) self->collect(); }, Qt::QueuedConnection);
        return text;
    });
}

void SessionHistoryWriter::collect() {
    if (!job_.valid()) return;
    const Text text = job_.get();
    install(text);
}

void SessionHistoryWriter::install(const Text& text) {
    if (!entry_ || text.generation <= installedGeneration_) return;
    installedGeneration_ = text.generation;
    // The entry is in the list once a write of it reached the disk; until
    // then each write appends it when missing.
    const Defaults::ElementWriteState last = lastWrite();
    if (asked_ && last == Defaults::ElementWriteState::onDisk) written_ = true;
    const auto outcome = last == Defaults::ElementWriteState::missing
                             ? Defaults::ElementWrite::missing
                             : Defaults::shared().setListElement(keyName_, entry_->fileName, text.text, !written_);
    if (outcome == Defaults::ElementWrite::missing) {
        // The user deleted the entry from the history since the last write:
        // it stays deleted, and this session writes no more.
        deletedFileName_ = entry_->fileName;
        entry_.reset();
        rows_ = nullptr;
        return;
    }
    asked_ = true;
    askedFileName_ = entry_->fileName;
    unsynced_ = true;
    ++writes_;
    lastCostMs_ = text.costMs + Defaults::shared().lastBackgroundWriteMs();
}
