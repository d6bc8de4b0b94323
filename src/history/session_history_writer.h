#pragma once

#include "store/defaults.h"
#include "history/vt_history_list_model.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <future>
#include <optional>
#include <vector>

// Keeps a running session's history entry in memory and writes it into the
// per-user saved-session list some seconds after the first change since the
// last write, and at once when asked (stop, window close, program end). A
// session's sentences thus cost no list rewrite each; a crash loses at most
// the changes of the last few seconds.
//
// The list is the one of the user the session started with: the key name is
// taken at begin(), so a sign-out that clears the profile before the window
// closes cannot send the entry into another list. An entry the user deleted
// from the history after it was written is never written back: the writer
// then forgets it, and a later begin() for the same session writes nothing.
// A write the disk did not take is not taken for done. Held back by another
// program's lock or a full disk, the store keeps it and writes it as soon as
// the disk takes it (also after finish()); refused for the run (a read-only
// store, a failure), the next write, deferred or at stop, writes the whole
// entry again, appending it while it has never reached the list. Nothing
// here waits for another program's lock.
class SessionHistoryWriter : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultDelayMs = 3000;
    explicit SessionHistoryWriter(QObject* parent = nullptr);
    ~SessionHistoryWriter() override;

    // The session's rows as they stand now.
    using RowsProvider = std::function<std::vector<VtTranslationHistoryDetailsModel>()>;

    // Starts a new entry under the signed-in user's list and writes it at
    // once, so the session shows in the history from its start. The entry's
    // "timeStr" and "time" become now; later writes take the rows from
    // `rows`, only when they happen.
    void begin(VtHistoryListModel entry, RowsProvider rows);
    // The same under a list named earlier (SavedSessionList::currentKeyName
    // when the session started).
    void begin(VtHistoryListModel entry, RowsProvider rows, const QString& keyName);
    // The entry changed: its time becomes now, and it is written after the
    // delay (nothing is copied now).
    void changed();
    // Writes a pending change, or the entry again when its last write was
    // refused, and returns once the write was tried: it is on disk, or
    // waits in the store for the disk to take it, or was refused (isSaved,
    // Defaults::lastElementWrite).
    void flush();
    // Writes a pending change, then forgets the entry.
    void finish();
    // The rows now come from `rows`: the session moved to an owner of its
    // own (its page closed while the session still takes answers).
    void takeRowsFrom(RowsProvider rows);

    bool hasEntry() const { return entry_.has_value(); }
    // Whether the entry as last asked to be written is on disk: false while
    // that write is on its way and once it did not reach the disk, until a
    // later write of the whole entry does. Still told after finish().
    bool isSaved() const;
    bool isPending() const { return timer_.isActive() || job_.valid(); }
    QString keyName() const { return keyName_; }
    // The file name of the entry last asked to be written (isSaved's).
    QString savedFileName() const { return askedFileName_; }
    // How many times the list was written (for checks).
    int writes() const { return writes_; }

    void setDelayMs(int ms) { delayMs_ = ms; }
    // The wait before the next deferred write.
    int currentDelayMs() const;
    // Starts the deferred write now, as its clock does when it runs out: the
    // entry's text is made on a worker thread and put in the list when done.
    void startWrite();

private:
    struct Text {
        Defaults::ElementText text;
        double costMs = 0;
        quint64 generation = 0;
    };
    // The entry with the rows as they stand now (shared texts, no deep copy).
    VtHistoryListModel current() const;
    static Text makeText(VtHistoryListModel entry, quint64 generation);
    // Puts the finished worker's text in the list (waits for it if needed).
    void collect();
    void install(const Text& text);
    // What became of the last write asked.
    Defaults::ElementWriteState lastWrite() const;

    std::optional<VtHistoryListModel> entry_;
    RowsProvider rows_;
    QString keyName_;
    QTimer timer_;
    int delayMs_ = kDefaultDelayMs;
    std::future<Text> job_;        // the entry's text being made
    quint64 generation_ = 0;       // of the newest text asked for
    quint64 installedGeneration_ = 0;
    double lastCostMs_ = 0;        // the last write's time: its text and its file
    bool unsynced_ = false;        // a write may still be on its way to the disk
    int writes_ = 0;
    bool asked_ = false;       // a write of the entry was asked for
    QString askedFileName_;    // of that entry
    bool written_ = false;  // a write of it reached the list (it is there, or was until deleted)
    QString deletedFileName_;  // the session whose entry the user deleted
};
