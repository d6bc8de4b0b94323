// Removing one element of a stored list: what deleting one session of a long
// history costs is that session, never the whole list read and written again.

#include "store/defaults.h"
#include "store/preferences_store.h"

#include <SQLiteCpp/Transaction.h>

#include <limits>

using namespace prefs;

namespace {

// Which of this run's unwritten elements a row named: its place (below zero,
// as forEachElementEnds named it) while it still holds the name; else the
// first that holds a non-empty name. -1 when none.
template <class Elements>
int placeOf(const Elements& elements, int64_t element, const std::string& fileName) {
    const auto holds = [&](size_t i) { return elements[i].fileName.value_or(std::string()) == fileName; };
    if (element < 0 && size_t(-element) <= elements.size() && holds(size_t(-element) - 1))
        return int(-element) - 1;
    if (fileName.empty())
        return -1;
    for (size_t i = 0; i < elements.size(); ++i) {
        if (holds(i))
            return int(i);
    }
    return -1;
}

// A lock another program holds is said by the page that asked (the removal
// failed, try again); the store tells every other problem as it does for
// any write.
std::optional<Defaults::WriteProblem> problemToTell(const std::exception& error) {
    const auto* database = dynamic_cast<const SQLite::Exception*>(&error);
    const Defaults::WriteProblem problem =
        database ? Defaults::writeProblemOf(database->getErrorCode()) : Defaults::WriteProblem::failed;
    return problem == Defaults::WriteProblem::busy ? std::nullopt : std::optional(problem);
}

// Removes the element (Defaults::removeListElement) in one transaction of
// its own; on the store's thread.
Defaults::ElementRemoval removeElementIn(SQLite::Database& db, Store& store, const std::string& list, int64_t element,
                                         const std::string& wanted) {
    using ElementRemoval = Defaults::ElementRemoval;
    // Immediate: the element found is the one removed. Another program's
    // lock is waited for a moment only: the user is waiting for the answer,
    // and a refused removal is said and can be asked again.
    LockWait wait(db, Store::kTryWaitMs);
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    std::optional<int64_t> id;
    bool named = true; // the element found is the one `element` named
    if (element > 0) {
        SQLite::Statement byId(db, "SELECT 1 FROM elements WHERE id = ? AND list = ? AND kept = 0 "
                                   "AND COALESCE(fileName, '') = ?");
        byId.bind(1, element);
        byId.bind(2, list);
        byId.bind(3, wanted);
        if (byId.executeStep())
            id = element;
    }
    if (!id && !wanted.empty()) {
        SQLite::Statement byName(db, "SELECT id FROM elements WHERE list = ? AND kept = 0 AND fileName = ? "
                                     "ORDER BY position LIMIT 1");
        byName.bind(1, list);
        byName.bind(2, wanted);
        if (byName.executeStep())
            id = byName.getColumn(0).getInt64();
        named = false;
    }
    if (!id) {
        // The transaction ends with nothing changed; an element this run
        // appended that the disk has not taken yet is not written.
        return !wanted.empty() && store.dropHeld(list, wanted) ? ElementRemoval::removed : ElementRemoval::gone;
    }
    deleteElementPieces(db, *id);
    SQLite::Statement remove(db, "DELETE FROM elements WHERE id = ?");
    remove.bind(1, *id);
    remove.exec();
    if (!store.diskBacked()) {
        // A store kept in memory this run: nothing reaches the disk, so the
        // session would be back at the next start.
        return ElementRemoval::notWritten; // rolled back
    }
    transaction.commit();
    // A write of it the disk has not taken yet would bring it back.
    if (!wanted.empty())
        store.dropHeld(list, wanted);
    return named ? ElementRemoval::removed : ElementRemoval::removedFromRewrittenList;
}

// A removal the database failed: said in the log, and told as any write
// the disk did not take, but for another program's lock (the page that
// asked says that one).
void removalFailed(Store& store, const QString& name, const std::exception& error) {
    diagnostic(QStringLiteral("cannot remove an element of \"%1\": %2").arg(name, QString::fromUtf8(error.what())));
    if (const auto problem = problemToTell(error))
        store.tell(*problem, QString::fromUtf8(error.what()));
}

} // namespace

Defaults::ElementRemoval Defaults::removeListElement(const QString& name, int64_t element, const QString& fileName) {
    if (isSecret(name))
        return ElementRemoval::gone;
    const std::string list = name.toStdString();
    const std::string wanted = fileName.toStdString();
    if (m_plain.contains(list))
        return ElementRemoval::gone; // plain or absent, as read or written in this run
    if (auto unwritten = m_unwritten.find(list);
        unwritten != m_unwritten.end() && unwritten->second.kind != Unwritten::Kind::none) {
        // This run's value, which the disk has not taken yet: the element
        // goes from it, and it is written now; when the disk still refuses,
        // the element is put back, so that the run shows what the disk holds
        // of the user's choice.
        if (unwritten->second.kind != Unwritten::Kind::list)
            return ElementRemoval::gone;
        std::vector<ListElement>& elements = unwritten->second.list;
        const int place = placeOf(elements, element, wanted);
        if (place < 0)
            return ElementRemoval::gone;
        ListElement removed = std::move(elements[size_t(place)]);
        elements.erase(elements.begin() + place);
        writeUnwritten(list);
        settleForRead(list); // one try, which waits for another program's lock a moment only
        unwritten = m_unwritten.find(list);
        if (unwritten == m_unwritten.end() || unwritten->second.kind != Unwritten::Kind::list) {
            // Written whole: no name below zero holds any more.
            m_knownElements.erase({list, wanted});
            return ElementRemoval::removedFromRewrittenList;
        }
        // Not taken: the element is put back, and the list as it was is what
        // the store's thread writes, so that no removal the user was told
        // failed happens later.
        unwritten->second.list.insert(unwritten->second.list.begin() + place, std::move(removed));
        writeUnwritten(list);
        return ElementRemoval::notWritten;
    }
    if (element < 0 && wanted.empty())
        return ElementRemoval::gone; // an element of a value written since, without a name to find it by
    ElementRemoval outcome = ElementRemoval::gone;
    try {
        Store& store = db();
        store.waitCheckBeforeWriting();
        outcome = store.run([&](SQLite::Database& db) { return removeElementIn(db, store, list, element, wanted); });
    } catch (const std::exception& error) {
        removalFailed(db(), name, error);
        return ElementRemoval::notWritten;
    }
    if (outcome == ElementRemoval::removed || outcome == ElementRemoval::removedFromRewrittenList)
        m_knownElements.erase({list, wanted});
    return outcome;
}

void Defaults::removeListElementLater(const QString& name, int64_t element, const QString& fileName,
                                      std::function<void(ElementRemoval)> done) {
    const std::string list = name.toStdString();
    const std::string wanted = fileName.toStdString();
    const auto unwritten = m_unwritten.find(list);
    // Answers that need no read of the disk are the waiting form's, given
    // here: a secret, a plain entry, an element without a name to find it
    // by, and this run's value not on disk yet (after one try of its write,
    // which waits for a lock a moment only).
    if (isSecret(name) || m_plain.contains(list) ||
        (unwritten != m_unwritten.end() && unwritten->second.kind != Unwritten::Kind::none) ||
        (element < 0 && wanted.empty()))
        return done(removeListElement(name, element, fileName));
    // No longer known to be stored, whatever the answer: a write of it
    // looks on disk first. That costs a read, never a wrong write.
    m_knownElements.erase({list, wanted});
    Store& store = db();
    store.laterWrite(
        [&store, list, element, wanted, done](SQLite::Database& db) {
            ElementRemoval outcome = ElementRemoval::notWritten;
            try {
                outcome = removeElementIn(db, store, list, element, wanted);
            } catch (const SQLite::Exception&) {
                throw; // the store's to handle: damage makes it again and runs this once more
            } catch (const std::exception& error) {
                removalFailed(store, QString::fromStdString(list), error);
            }
            done(outcome);
        },
        [&store, name, done](const SQLite::Exception& error) {
            removalFailed(store, name, error);
            done(ElementRemoval::notWritten);
        });
}

namespace {

// Adds the element at the end of the list (Defaults::appendListElement) in
// one transaction of its own; on the store's thread. False where the entry
// is stored as something other than a list, or the store keeps nothing on
// disk this run: nothing changed then.
bool appendElementIn(SQLite::Database& db, Store& store, const std::string& list, const std::string& wanted,
                     const StoredText& text) {
    LockWait wait(db, Store::kTryWaitMs);
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    const std::optional<bool> isList = isListEntry(db, list);
    if (isList == std::optional<bool>(false))
        return false; // a value that is not a list stays as it is
    int64_t position = 0;
    SQLite::Statement last(db, "SELECT position, typeof(position) = 'integer' FROM elements "
                               "WHERE list = ? AND kept = 0 ORDER BY position DESC LIMIT 1");
    last.bind(1, list);
    if (last.executeStep()) {
        if (last.getColumn(1).getInt() == 0)
            return false; // places that are no numbers: only a damaged file holds them
        const int64_t lastPlace = last.getColumn(0).getInt64();
        last.reset();
        // The last number there is has no place after it (only a damaged
        // file holds it): the list's places are numbered again, in the
        // order they read, first.
        position = lastPlace < std::numeric_limits<int64_t>::max() ? lastPlace + 1 : numberPlacesAgain(db, list);
    }
    last.reset();
    makeListEntry(db, list);
    ElementInserter(db).add(list, 0, position, wanted, text);
    if (!store.diskBacked())
        return false; // rolled back: nothing of this run reaches the disk
    transaction.commit();
    return true;
}

void appendFailed(Store& store, const QString& name, const std::exception& error) {
    diagnostic(QStringLiteral("cannot add an element to \"%1\": %2").arg(name, QString::fromUtf8(error.what())));
    if (const auto problem = problemToTell(error))
        store.tell(*problem, QString::fromUtf8(error.what()));
}

} // namespace

bool Defaults::appendListElement(const QString& name, const QString& fileName, ElementText text) {
    if (isSecret(name) || !text)
        return false;
    const std::string list = name.toStdString();
    const std::string wanted = fileName.toStdString();
    if (auto unwritten = m_unwritten.find(list);
        unwritten != m_unwritten.end() && unwritten->second.kind != Unwritten::Kind::none) {
        // This run's value first: the element joins it once it is on disk.
        writeUnwritten(list);
        settleForRead(list);
        if (m_unwritten.contains(list))
            return false;
    }
    bool appended = false;
    try {
        Store& store = db();
        store.waitCheckBeforeWriting();
        appended = store.run([&](SQLite::Database& db) { return appendElementIn(db, store, list, wanted, *text); });
    } catch (const std::exception& error) {
        appendFailed(db(), name, error);
        return false;
    }
    if (appended) {
        m_plain.erase(list);
        m_knownElements.insert({list, wanted});
    }
    return appended;
}

void Defaults::appendListElementLater(const QString& name, const QString& fileName, ElementText text,
                                      std::function<void(bool)> done) {
    const std::string list = name.toStdString();
    const auto unwritten = m_unwritten.find(list);
    // Answers that need no write on the store's thread, or this run's value
    // written first (one try, which waits for a lock a moment only), are the
    // waiting form's, given here.
    if (isSecret(name) || !text || (unwritten != m_unwritten.end() && unwritten->second.kind != Unwritten::Kind::none))
        return done(appendListElement(name, fileName, std::move(text)));
    // Read from the disk from now on, whatever the answer: what was read
    // before (absent, say) may no longer hold. That costs a read, never a
    // wrong one; the element is not known to be stored, so a write of it
    // looks on disk first.
    m_plain.erase(list);
    Store& store = db();
    store.laterWrite(
        [&store, name, list, wanted = fileName.toStdString(), text, done](SQLite::Database& db) {
            bool appended = false;
            try {
                appended = appendElementIn(db, store, list, wanted, *text);
            } catch (const SQLite::Exception&) {
                throw; // the store's to handle: damage makes it again and runs this once more
            } catch (const std::exception& error) {
                appendFailed(store, name, error);
            }
            done(appended);
        },
        [&store, name, done](const SQLite::Exception& error) {
            appendFailed(store, name, error);
            done(false);
        });
}
