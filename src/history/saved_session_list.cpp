#include "history/saved_session_list.h"

#include "store/defaults.h"
#include "common/json_helpers.h"
#include "common/print_log.h"
#include "history/session_row_text.h"

#include <QCoreApplication>
#include <QPointer>

#include <memory>

void to_json(nlohmann::json& json, const SavedSessionEntry& entry) {
    if (entry.session) {
        json = *entry.session;
    } else {
        json = entry.original;
    }
}

void from_json(const nlohmann::json& json, SavedSessionEntry& entry) {
    try {
        entry.session = json.get<VtHistoryListModel>();
        entry.original = nullptr;
    } catch (const nlohmann::json::exception&) {
        entry.session.reset();
        entry.original = json;
    }
}

Defaults::ListOwner SavedSessionList::listOwner() {
    return {"historys", true, [](std::string_view text) {
                if (jsonNestingDepth(text) > kMaxJsonDepth)
                    return false;
                SavedSessionEntry entry;
                from_json(parseJson(text, false), entry);
                return entry.session.has_value();
            }};
}

SavedSessionList SavedSessionList::load() { return load(currentKeyName()); }

void SavedSessionList::save() const { save(currentKeyName()); }

QString SavedSessionList::currentKeyName() { return Defaults::historysKey<SavedSessionEntry>().name; }

SavedSessionList SavedSessionList::load(const QString& keyName) {
    const Defaults::Key<std::vector<SavedSessionEntry>> key{keyName, {}};
    std::vector<SavedSessionEntry> stored = Defaults::shared().get(key);
    SavedSessionList list;
    list.sessions.reserve(stored.size());
    for (SavedSessionEntry& entry : stored) {
        if (entry.session) {
            list.sessions.push_back(std::move(*entry.session));
        } else {
            list.unreadable.push_back(std::move(entry.original));
        }
    }
    if (!list.unreadable.empty()) {
        printLog({QStringLiteral("历史记录列表中有 %1 条无法读取，已原样保留").arg(list.unreadable.size())});
    }
    return list;
}

void SavedSessionList::save(const QString& keyName) const {
    const Defaults::Key<std::vector<SavedSessionEntry>> key{keyName, {}};
    std::vector<SavedSessionEntry> stored;
    stored.reserve(sessions.size() + unreadable.size());
    for (const VtHistoryListModel& session : sessions) {
        stored.push_back({session, nullptr});
    }
    for (const nlohmann::json& original : unreadable) {
        stored.push_back({std::nullopt, original});
    }
    Defaults::shared().set(key, stored);
}

std::vector<SavedSessionRow> SavedSessionList::loadRows() { return loadRows(currentKeyName()); }

namespace {

// Enough of each end for the members a row needs as every writer puts
// them; an element that needs more is read whole.
constexpr size_t kEnds = 1024;

// The rows read so far, and how many elements were no session.
struct Listing {
    std::vector<SavedSessionRow> rows;
    size_t unreadable = 0;

    Defaults::EndsAnswer take(const Defaults::ElementEnds& ends) {
        std::optional<VtHistoryListModel> row = ends.whole ? session_row_text::fromWholeText(ends.head)
                                                           : session_row_text::fromEnds(ends.head, ends.tail);
        if (!row && !ends.whole) return Defaults::EndsAnswer::whole;
        if (row)
            rows.push_back({std::move(*row), ends.element});
        else
            ++unreadable;
        return Defaults::EndsAnswer::next;
    }

    std::vector<SavedSessionRow> finish() {
        if (unreadable > 0) {
            printLog({QStringLiteral("历史记录列表中有 %1 条无法读取，已原样保留").arg(unreadable)});
        }
        return std::move(rows);
    }
};

// Sessions a store made again while no profile read could not tell the
// account of are kept under the bare word, which no account reads: the
// first listing of an account's sessions takes them in (and the user is
// told), as the history gives its rows of no owner to the account signed in.
void takeSessionsOfNoAccount(const QString& keyName) {
    static const QString bare = QStringLiteral("historys");
    if (keyName.size() > bare.size() && keyName.startsWith(bare))
        Defaults::shared().takeListElementsLater(bare, keyName);
}

}  // namespace

std::vector<SavedSessionRow> SavedSessionList::loadRows(const QString& keyName) {
    takeSessionsOfNoAccount(keyName);
    Listing listing;
    Defaults::shared().forEachElementEnds(keyName, kEnds,
                                          [&listing](const Defaults::ElementEnds& ends) { return listing.take(ends); });
    return listing.finish();
}

void SavedSessionList::loadRowsLater(QObject* receiver, std::function<void(std::vector<SavedSessionRow>)> done) {
    loadRowsLater(currentKeyName(), receiver, std::move(done));
}

void SavedSessionList::loadRowsLater(const QString& keyName, QObject* receiver,
                                     std::function<void(std::vector<SavedSessionRow>)> done) {
    takeSessionsOfNoAccount(keyName);
    auto listing = std::make_shared<Listing>();
    QPointer<QObject> alive(receiver);
    Defaults::shared().forEachElementEndsLater(
        keyName, kEnds, [listing](const Defaults::ElementEnds& ends) { return listing->take(ends); },
        [listing, alive, done = std::move(done)](bool) {
            // From the store's thread to the main thread's event loop.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [listing, alive, done] {
                    if (alive) done(listing->finish());
                },
                Qt::QueuedConnection);
        });
}

SavedSessionList::SessionRead SavedSessionList::loadSession(const SavedSessionRow& row, VtHistoryListModel& session) {
    return loadSession(currentKeyName(), row, session);
}

SavedSessionList::SessionRead SavedSessionList::loadSession(const QString& keyName, const SavedSessionRow& row,
                                                            VtHistoryListModel& session) {
    const std::optional<std::string> text = Defaults::shared().listElementText(keyName, row.element);
    if (!text) return SessionRead::gone;
    try {
        session = parseJson(*text).get<VtHistoryListModel>();
        return SessionRead::read;
    } catch (const nlohmann::json::exception& error) {
        printLog({QStringLiteral("历史记录“%1”无法读取：%2").arg(row.session.title, QString::fromUtf8(error.what()))});
        return SessionRead::damaged;
    }
}

namespace {

SavedSessionList::SessionRemoval sessionRemoval(Defaults::ElementRemoval removal) {
    switch (removal) {
    case Defaults::ElementRemoval::removed:
        return SavedSessionList::SessionRemoval::removed;
    case Defaults::ElementRemoval::removedFromRewrittenList:
        return SavedSessionList::SessionRemoval::removedFromRewrittenList;
    case Defaults::ElementRemoval::gone:
        return SavedSessionList::SessionRemoval::gone;
    case Defaults::ElementRemoval::notWritten:
        break;
    }
    return SavedSessionList::SessionRemoval::notWritten;
}

}  // namespace

void SavedSessionList::removeSessionLater(const SavedSessionRow& row, QObject* receiver,
                                          std::function<void(SessionRemoval)> done) {
    QPointer<QObject> alive(receiver);
    Defaults::shared().removeListElementLater(
        currentKeyName(), row.element, row.session.fileName,
        [alive, done = std::move(done)](Defaults::ElementRemoval removal) {
            // From the store's thread (or this one) to the main thread's
            // event loop: the caller always hears after it went on.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [alive, done, removal] {
                    if (alive) done(sessionRemoval(removal));
                },
                Qt::QueuedConnection);
        });
}

bool SavedSessionList::appendSession(const QString& keyName, const VtHistoryListModel& session) {
    return Defaults::shared().appendListElement(keyName, session.fileName,
                                                Defaults::elementText(nlohmann::json(session)));
}

void SavedSessionList::appendSessionLater(const QString& keyName, const VtHistoryListModel& session,
                                          QObject* receiver, std::function<void(bool)> done) {
    QPointer<QObject> alive(receiver);
    Defaults::shared().appendListElementLater(
        keyName, session.fileName, Defaults::elementText(nlohmann::json(session)),
        [alive, done = std::move(done)](bool appended) {
            // From the store's thread (or this one) to the main thread's
            // event loop: the caller always hears after it went on.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [alive, done, appended] {
                    if (alive) done(appended);
                },
                Qt::QueuedConnection);
        });
}
