#pragma once

#include "history/vt_history_list_model.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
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
    // Writes a pending change now.
    void flush();
    // Writes a pending change, then forgets the entry.
    void finish();

    bool hasEntry() const { return entry_.has_value(); }
    bool isPending() const { return timer_.isActive(); }
    QString keyName() const { return keyName_; }
    // How many times the list was written (for checks).
    int writes() const { return writes_; }

    void setDelayMs(int ms) { timer_.setInterval(ms); }

private:
    void write();

    std::optional<VtHistoryListModel> entry_;
    RowsProvider rows_;
    QString keyName_;
    QTimer timer_;
    int writes_ = 0;
    bool written_ = false;  // the entry is in the list (or was, until deleted)
    QString deletedFileName_;  // the session whose entry the user deleted
};
