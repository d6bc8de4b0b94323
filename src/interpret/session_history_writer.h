#pragma once

#include "history/vt_history_list_model.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

// Keeps a running session's history entry in memory and writes it into the
// per-user saved-session list some seconds after the first change since the
// last write, and at once when asked (stop, window close, program end). A
// session's sentences thus cost no list rewrite each; a crash loses at most
// the changes of the last few seconds.
//
// The list is the one of the user the session started with: the key name is
// taken at begin(), so a sign-out that clears the profile before the window
// closes cannot send the entry into another list.
class SessionHistoryWriter : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultDelayMs = 3000;
    explicit SessionHistoryWriter(QObject* parent = nullptr);
    ~SessionHistoryWriter() override;

    // Builds the entry as it stands now (its rows, the time of its last change).
    using EntryProvider = std::function<VtHistoryListModel()>;

    // Starts a new entry under the signed-in user's list and writes it at
    // once, so the session shows in the history from its start. Later writes
    // take the entry from `provider`, only when they happen.
    void begin(EntryProvider provider);
    // The entry changed: written after the delay (nothing is copied now).
    void changed();
    // Writes a pending change now.
    void flush();
    // Writes a pending change, then forgets the entry.
    void finish();

    bool hasEntry() const { return bool(provider_); }
    bool isPending() const { return timer_.isActive(); }
    QString keyName() const { return keyName_; }
    // How many times the list was written (for checks).
    int writes() const { return writes_; }

    void setDelayMs(int ms) { timer_.setInterval(ms); }

private:
    void write();

    EntryProvider provider_;
    QString keyName_;
    QTimer timer_;
    int writes_ = 0;
};
