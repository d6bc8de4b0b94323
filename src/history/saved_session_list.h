#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "history/vt_history_list_model.h"
#include "store/defaults.h"

class QObject;

// One element of the stored saved-session list: the session, or, when the
// element cannot be read, its original, so that writing the list back keeps it.
struct SavedSessionEntry {
    std::optional<VtHistoryListModel> session;
    nlohmann::json original;
};

// A bad element decodes as an entry without a session; this never throws for
// one element, so one bad line cannot make the whole list unreadable.
void to_json(nlohmann::json& json, const SavedSessionEntry& entry);
void from_json(const nlohmann::json& json, SavedSessionEntry& entry);

// A saved session as the history lists show it: every member but its
// sentences, and where the preferences store keeps it.
struct SavedSessionRow {
    VtHistoryListModel session;  // its `models` left empty
    int64_t element = 0;
};

// The signed-in user's saved sessions, kept in the preferences under
// "historys" followed by the user's id. A writer of one session changes that
// session's element (removeSession, appendSession); load and save read and
// write the whole list.
class SavedSessionList {
public:
    // The sessions that can be read, in stored order; the empty list when
    // nothing is stored (a stored value that is not a list at all reads as
    // empty and the preferences store keeps its original aside).
    static SavedSessionList load();
    // Stores `sessions`, followed by the unreadable elements as they were.
    void save() const;

    // The same under a key name taken earlier (Defaults::perUserKeyName of
    // "historys"), for a writer that must keep to the user it started with
    // even after the profile is gone.
    static SavedSessionList load(const QString& keyName);
    void save(const QString& keyName) const;
    // The key name of the signed-in user's list now.
    static QString currentKeyName();

    // The list's rows, in stored order, read without the sentences: a
    // long history lists at the cost of its sessions, not its sentences.
    // An element whose sentences are damaged is a row all the same (it
    // cannot be opened); one that is not a session is not.
    static std::vector<SavedSessionRow> loadRows();
    static std::vector<SavedSessionRow> loadRows(const QString& keyName);
    // The signed-in user's rows as loadRows reads them, read on the
    // preferences store's thread: the caller goes on at once and `done` has
    // them later, on the main thread's event loop, unless `receiver` is gone
    // by then.
    static void loadRowsLater(QObject* receiver, std::function<void(std::vector<SavedSessionRow>)> done);
    static void loadRowsLater(const QString& keyName, QObject* receiver,
                              std::function<void(std::vector<SavedSessionRow>)> done);
    // The session a row showed, sentences and all, read now from where it
    // was stored: gone when the list no longer holds that element (a list
    // written whole holds new ones), damaged when it does not decode.
    enum class SessionRead { read, damaged, gone };
    static SessionRead loadSession(const SavedSessionRow& row, VtHistoryListModel& session);
    static SessionRead loadSession(const QString& keyName, const SavedSessionRow& row, VtHistoryListModel& session);

    // Removes the session a row showed from the signed-in user's list, on
    // the preferences store's thread: its element alone, the others
    // untouched (unreadable ones included). When the list was written whole
    // since the row was listed, the session is found again by its
    // recording's name (removedFromRewrittenList: the other rows' places are
    // stale). notWritten when the disk refused it: the session stays. The
    // caller goes on at once and `done` has the outcome later, on the main
    // thread's event loop, unless `receiver` is gone by then.
    enum class SessionRemoval { removed, removedFromRewrittenList, gone, notWritten };
    static void removeSessionLater(const SavedSessionRow& row, QObject* receiver,
                                   std::function<void(SessionRemoval)> done);
    // Adds `session` at the end of the list under `keyName` as one element,
    // the others untouched; true once it is on disk.
    static bool appendSession(const QString& keyName, const VtHistoryListModel& session);
    // The same on the preferences store's thread: the caller goes on at once
    // and `done` has the outcome later, on the main thread's event loop,
    // unless `receiver` is gone by then. A read of the list asked after it
    // (loadRowsLater) sees what it added.
    static void appendSessionLater(const QString& keyName, const VtHistoryListModel& session, QObject* receiver,
                                   std::function<void(bool)> done);

    // The saved-session lists' owner, for a store made again from a damaged
    // file: a text is one of its elements where it decodes as a session.
    static Defaults::ListOwner listOwner();

    std::vector<VtHistoryListModel> sessions;
    std::vector<nlohmann::json> unreadable;
};
