// Reading a stored list: element by element, by its elements' ends, or one
// element's text; this run's values the disk has not taken yet read as the
// run wrote them.

#include "store/defaults.h"

#include "store/defaults_internal.h"
#include "store/preferences_store.h"

#include <memory>
#include <set>

using namespace prefs;

Defaults::ListRead Defaults::forEachElement(const QString& name, const std::function<bool(std::string_view)>& take) {
    if (isSecret(name))
        return ListRead::notAList;
    const std::string stored = key(name);
    if (m_plain.contains(stored))
        return ListRead::notAList; // plain or absent, as read before
    settleForRead(stored);
    if (auto unwritten = m_unwritten.find(stored);
        unwritten != m_unwritten.end() && unwritten->second.kind == Unwritten::Kind::list) {
        for (const ListElement& element : unwritten->second.list) {
            if (!take(element.text->text()))
                return ListRead::stopped;
        }
        return ListRead::read;
    }
    // The read runs again where the store was made again from a damaged
    // file: what was handed over before is not handed over twice.
    std::set<int64_t> handed;
    try {
        return db().run([&](SQLite::Database& db) {
            const HeldElements held = m_store->heldIn(db, stored);
            if (isListEntry(db, stored) != std::optional<bool>(true) && !held.appends())
                return ListRead::notAList;
            return readElementsAsWritten(db, stored, held,
                                         [&](int64_t id, std::string_view text) {
                                             return !handed.insert(id).second || take(text);
                                         })
                       ? ListRead::read
                       : ListRead::stopped;
        });
    } catch (const SQLite::Exception& error) {
        // The database's failure only: `take` decides about the texts.
        diagnostic(QStringLiteral("cannot read \"%1\": %2").arg(name, QString::fromUtf8(error.what())));
        return ListRead::notAList;
    }
}

namespace {

// The ends of each element of the list `stored` as the disk and what this run
// holds of it give them (Defaults::forEachElementEnds); on the store's thread.
// The read runs again where the store was made again from a damaged file:
// what is in `handed` was handed over before and is not handed over twice.
bool readElementEnds(SQLite::Database& db, const prefs::Store& store, const std::string& stored, size_t atLeast,
                     const std::function<Defaults::EndsAnswer(const Defaults::ElementEnds&)>& take,
                     std::set<int64_t>& handed) {
    using EndsAnswer = Defaults::EndsAnswer;
    const HeldElements held = store.heldIn(db, stored);
    if (isListEntry(db, stored) != std::optional<bool>(true) && !held.appends())
        return false;
    SQLite::Statement elements(db, "SELECT id FROM elements WHERE list = ? AND kept = 0 ORDER BY position");
    elements.bind(1, stored);
    // Each piece read is checked to be the one asked for: a page in
    // the place of another (SQLite cannot see it) hands over rows of
    // another element, or past a bound, rather than the element's own.
    SQLite::Statement forward(db, "SELECT key, text FROM pieces WHERE key >= ? ORDER BY key");
    SQLite::Statement backward(db, "SELECT key, text FROM pieces WHERE key < ? ORDER BY key DESC");
    PieceReader check(db);
    std::string head;
    std::string tail;
    std::vector<std::string> lastFirst;
    while (elements.executeStep()) {
        const int64_t id = elements.getColumn(0).getInt64();
        // Handed over before the store was made again, or an id of a
        // damaged or hostile file, whose pieces cannot be told from
        // others'.
        if (!hasPieceKeys(id) || handed.contains(id))
            continue;
        if (const StoredText* written = held.textOf(id)) {
            // As the run wrote it: whole, not on disk yet.
            handed.insert(id);
            if (take({id, written->text(), {}, true}) == EndsAnswer::stop)
                return true;
            continue;
        }
        const int64_t end = pieceKey(id + 1, 0);
        head.clear();
        tail.clear();
        int64_t headEnd = pieceKey(id, 0) - 1; // the last piece read from the front
        bool whole = true;
        forward.reset();
        forward.bind(1, pieceKey(id, 0));
        bool reachedEnd = true;
        std::optional<int64_t> afterHead; // the row the read forward gave after the element's pieces
        while (forward.executeStep()) {
            const int64_t key = forward.getColumn(0).getInt64();
            if (key >= end) {
                afterHead = key;
                break;
            }
            if (key != headEnd + 1)
                pieceOutOfPlace();
            head.append(pieceOf(forward.getColumn(1)));
            headEnd = key;
            if (head.size() >= atLeast) {
                reachedEnd = false;
                break;
            }
        }
        forward.reset();
        if (headEnd < pieceKey(id, 0)) // no store of ours writes an element without a text
            pieceOutOfPlace("an element without its pieces");
        if (reachedEnd)
            check.checkLastReadForward(id, headEnd, afterHead);
        int64_t tailStart = end; // the first piece read from the back
        if (!reachedEnd) {
            // From the last piece back, one key less each time, until
            // the tail is long enough or meets the head.
            lastFirst.clear();
            size_t tailSize = 0;
            bool met = false; // the read from the back ended where it may
            backward.reset();
            backward.bind(1, end);
            while (backward.executeStep()) {
                const int64_t key = backward.getColumn(0).getInt64();
                if (tailStart == end) {
                    if (key < headEnd || key >= end)
                        pieceOutOfPlace();
                    check.checkLastReadFromBack(id, key);
                } else if (key != tailStart - 1) {
                    pieceOutOfPlace();
                }
                if (key == headEnd) {
                    met = true; // the head is the whole text
                    break;
                }
                lastFirst.emplace_back(pieceOf(backward.getColumn(1)));
                tailSize += lastFirst.back().size();
                tailStart = key;
                if (tailStart == headEnd + 1 || tailSize >= atLeast) {
                    met = true;
                    break;
                }
            }
            backward.reset();
            if (!met) // the element's pieces ran out before meeting its head
                pieceOutOfPlace();
            for (auto piece = lastFirst.rbegin(); piece != lastFirst.rend(); ++piece)
                tail.append(*piece);
            if (tailStart == end || tailStart == headEnd + 1) {
                // Nothing between the ends: they are the whole text.
                head.append(tail);
                tail.clear();
            } else {
                whole = false;
            }
        }
        EndsAnswer answer = take({id, head, tail, whole});
        if (answer == EndsAnswer::whole && !whole) {
            SQLite::Statement middle(db, "SELECT key, text FROM pieces WHERE key >= ? ORDER BY key");
            middle.bind(1, headEnd + 1);
            for (int64_t expected = headEnd + 1; expected < tailStart; ++expected) {
                if (!middle.executeStep() || middle.getColumn(0).getInt64() != expected)
                    pieceOutOfPlace();
                head.append(pieceOf(middle.getColumn(1)));
            }
            head.append(tail);
            tail.clear();
            answer = take({id, head, {}, true});
        }
        handed.insert(id);
        if (answer == EndsAnswer::stop)
            return true;
    }
    for (const auto& [appended, text] : held.appended()) {
        if (handed.insert(appended).second && take({appended, text->text(), {}, true}) == EndsAnswer::stop)
            break;
    }
    return true;
}

} // namespace

bool Defaults::forEachElementEnds(const QString& name, size_t atLeast,
                                  const std::function<EndsAnswer(const ElementEnds&)>& take) {
    bool answer = false;
    forEachElementEndsLater(name, atLeast, take, [&answer](bool read) { answer = read; }, false);
    return answer;
}

void Defaults::forEachElementEndsLater(const QString& name, size_t atLeast,
                                       std::function<EndsAnswer(const ElementEnds&)> take,
                                       std::function<void(bool)> done) {
    forEachElementEndsLater(name, atLeast, std::move(take), std::move(done), true);
}

void Defaults::forEachElementEndsLater(const QString& name, size_t atLeast,
                                       std::function<EndsAnswer(const ElementEnds&)> take,
                                       std::function<void(bool)> done, bool later) {
    if (isSecret(name))
        return done(false);
    const std::string stored = key(name);
    if (m_plain.contains(stored))
        return done(false); // plain or absent, as read before
    settleForRead(stored);
    if (auto unwritten = m_unwritten.find(stored);
        unwritten != m_unwritten.end() && unwritten->second.kind == Unwritten::Kind::list) {
        // This run's value, which the disk has not taken yet: each element
        // whole, named by its place in memory (below zero).
        int64_t place = 0;
        for (const ListElement& element : unwritten->second.list) {
            const std::string text = element.text->text();
            if (take({--place, text, {}, true}) == EndsAnswer::stop)
                break;
        }
        return done(true);
    }
    Store& store = db();
    if (!later) {
        std::set<int64_t> handed;
        bool read = false;
        try {
            read = store.run([&](SQLite::Database& db) { return readElementEnds(db, store, stored, atLeast, take, handed); });
        } catch (const SQLite::Exception& error) {
            // The database's failure only: `take` decides about the texts.
            diagnostic(QStringLiteral("cannot read \"%1\": %2").arg(name, QString::fromUtf8(error.what())));
        }
        return done(read);
    }
    auto handed = std::make_shared<std::set<int64_t>>();
    store.later(
        [&store, stored, atLeast, take, done, handed](SQLite::Database& db) {
            done(readElementEnds(db, store, stored, atLeast, take, *handed));
        },
        [name, done](const SQLite::Exception& error) {
            diagnostic(QStringLiteral("cannot read \"%1\": %2").arg(name, QString::fromUtf8(error.what())));
            done(false);
        });
}

std::optional<std::string> Defaults::listElementText(const QString& name, int64_t element) {
    if (isSecret(name))
        return std::nullopt;
    const std::string stored = key(name);
    if (element < 0 && !HeldElements::namesAppended(element)) {
        // An element of this run's value that the disk has not taken yet.
        auto unwritten = m_unwritten.find(stored);
        if (unwritten == m_unwritten.end() || unwritten->second.kind != Unwritten::Kind::list ||
            size_t(-element) > unwritten->second.list.size())
            return std::nullopt;
        return unwritten->second.list[size_t(-element) - 1].text->text();
    }
    try {
        return db().run([&](SQLite::Database& db) -> std::optional<std::string> {
            // As the run wrote it, where the disk has not taken that yet.
            const HeldElements written = m_store->heldIn(db, stored);
            if (const StoredText* appended = written.appendedNamed(element))
                return appended->text();
            int64_t id = element;
            if (HeldElements::namesAppended(element)) {
                // Named while a held write appended it, on disk since: the
                // element the write appended, by its "fileName" (an element
                // written one at a time keeps its name).
                const std::optional<std::string> fileName = m_store->appendedFileName(stored, element);
                if (!fileName)
                    return std::nullopt;
                SQLite::Statement find(db, "SELECT id FROM elements WHERE list = ? AND kept = 0 AND fileName = ? "
                                           "ORDER BY position LIMIT 1");
                find.bind(1, stored);
                find.bind(2, *fileName);
                if (!find.executeStep())
                    return std::nullopt;
                id = find.getColumn(0).getInt64();
            }
            SQLite::Statement held(db, "SELECT 1 FROM elements WHERE id = ? AND list = ? AND kept = 0");
            held.bind(1, id);
            held.bind(2, stored);
            if (!held.executeStep())
                return std::nullopt;
            if (const StoredText* rewritten = written.textOf(id))
                return rewritten->text();
            return elementTextOf(db, id);
        });
    } catch (const SQLite::Exception& error) {
        diagnostic(QStringLiteral("cannot read \"%1\": %2").arg(name, QString::fromUtf8(error.what())));
        return std::nullopt;
    }
}
