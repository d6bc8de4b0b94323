/*
 * Stores named preference values as JSON text in an SQLite database and the two login secrets in
 * the keychain. Defaults answers from its caches where it can and otherwise gives work to Store,
 * whose single thread runs it in the order asked. Lists are stored element by element and each
 * element as pieces, so a small change to a long element rewrites few rows. Values that do not
 * decode are copied aside and read as absent. The caches have no lock, so the methods of one
 * Defaults must not run on several threads at once.
 */
#include "api/defaults.h"

#include "api/document_translation_model.h"
#include "api/picture_history_model.h"
#include "api/translate_setting_model.h"
#include "common/log_levels.h"
#include "common/print_log.h"
#include "platform/keychain/keychain.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <unistd.h>

namespace {

using nlohmann::json;

// The names isSecret() recognises. Values under them go to the keychain and the m_secrets cache,
// and the reading and writing methods turn them away before the database is reached.
const QString kLoginToken = QStringLiteral("login_token");
const QString kLoginPwd = QStringLiteral("login_pwd");

void diagnostic(const QString& line) { printWarning({QStringLiteral("[Defaults]"), line}); }

std::unique_ptr<Defaults>& sharedSlot() {
    // Built on first use, so shared() works even while other static objects are still being
    // constructed.
    static std::unique_ptr<Defaults> slot;
    return slot;
}

std::string key(const QString& name) { return name.toStdString(); }

QString timeStamp() { return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz")); }

// A name beside `path` that is not taken: "<path><suffix><time>".
QString asideName(const QString& path, const QString& suffix) {
    // When the name is taken, "-2", "-3" and so on are tried after the time stamp, so two files
    // set aside within the same millisecond do not collide.
    const QString base = path + suffix + timeStamp();
    QString name = base;
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

// ---- pieces -------------------------------------------------------------------

// The rolling hash that picks where pieces end: each byte shifts the hash one
// bit and adds the byte's random word, so the hash depends on the last 64
// bytes only and a cut depends on nothing before them.
const std::array<uint64_t, 256>& gear() {
    static const std::array<uint64_t, 256> table = [] {
        std::array<uint64_t, 256> words{};
        // The start value is fixed because the cuts must be the same in every run: writeElement()
        // compares new pieces with those an earlier run stored, and another table would move
        // nearly all cuts and cause full rewrites.
        uint64_t state = 0x9e3779b97f4a7c15ULL;
        for (uint64_t& word : words) {
            // splitmix64: fixed words, the same in every build.
            uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            word = z ^ (z >> 31);
        }
        return words;
    }();
    return table;
}
// A cut after a byte where these bits of the hash are all zero: pieces of
// about kMinPiece + 256 bytes; a stretch of kMaxPiece - kMinPiece bytes
// without such a byte (which cuts where the length says, so that a change
// moves the cuts after it) comes once in about 25 pieces.
constexpr uint64_t kCutMask = 0xffULL << 56;

// A piece's fingerprint: a piece whose fingerprint and length equal the
// stored one's is not written again.
uint64_t fingerprint(std::string_view piece) { return std::hash<std::string_view>{}(piece); }

// ---- the database ---------------------------------------------------------------

// Pieces are keyed by their element's id and their place in it.
constexpr int kPieceBits = 20;
// The number of key places an element has, 1048576. An element must stay below this many pieces,
// or its keys would run into those of the next element id.
constexpr int64_t kMaxPieces = int64_t(1) << kPieceBits;
// Puts all pieces of an element into one key range in text order. Element 3, piece 2 gets 3 *
// 1048576 + 2 = 3145730, and the whole of element 3 lies from pieceKey(3, 0) up to, but not
// including, pieceKey(4, 0). Reads and deletes use that half-open range.
int64_t pieceKey(int64_t element, int64_t piece) { return element * kMaxPieces + piece; }

constexpr int kSchemaVersion = 1;
// An entry with list = 1 has a NULL value and its content in elements, where kept = 0 marks the
// live list and a higher number is the seq of a kept original. AUTOINCREMENT matters: ids are not
// used again, so fingerprints that m_written still has for a deleted element cannot be taken for
// those of a new one.
const char* const kSchema =
    "CREATE TABLE entries(name TEXT PRIMARY KEY, list INTEGER NOT NULL DEFAULT 0, value BLOB);"
    "CREATE TABLE elements(id INTEGER PRIMARY KEY AUTOINCREMENT, list TEXT NOT NULL,"
    " kept INTEGER NOT NULL DEFAULT 0, position INTEGER NOT NULL, fileName TEXT);"
    "CREATE UNIQUE INDEX elements_in_order ON elements(list, kept, position);"
    "CREATE INDEX elements_by_file ON elements(list, kept, fileName);"
    "CREATE TABLE pieces(key INTEGER PRIMARY KEY, text BLOB NOT NULL);"
    "CREATE TABLE kept(name TEXT NOT NULL, seq INTEGER NOT NULL, digest BLOB NOT NULL, value BLOB,"
    " PRIMARY KEY(name, seq));";

bool isDamage(const SQLite::Exception& error) {
    // The low byte is the primary result code; extended codes carry details above it.
    // SQLITE_CORRUPT_VTAB is 267, for example, and 267 & 0xff is 11, SQLITE_CORRUPT.
    const int code = error.getErrorCode() & 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

std::string_view blobOf(const SQLite::Column& column) {
    // The view points into SQLite's memory and ends with the next step or reset of the statement.
    // Callers must parse, hash or copy it before that.
    return {static_cast<const char*>(column.getBlob()), size_t(column.getBytes())};
}

void bindText(SQLite::Statement& statement, int index, std::string_view text) {
    // Binds a BLOB without copying it, so the text must stay alive and unchanged until the
    // statement has run.
    statement.bindNoCopy(index, text.data(), int(text.size()));
}

// Adds elements with their pieces, its statements prepared once.
class ElementInserter {
public:
    explicit ElementInserter(SQLite::Database& db)
        : m_db(db), m_element(db, "INSERT INTO elements(list, kept, position, fileName) VALUES(?, ?, ?, ?)"),
          m_piece(db, "INSERT INTO pieces(key, text) VALUES(?, ?)") {}

    int64_t add(const std::string& list, int64_t kept, int64_t position, const std::optional<std::string>& fileName,
                const Defaults::StoredText& text) {
        // The row goes first because its new id is part of every piece key. Callers hold a
        // transaction, so the exception below takes the row back together with the pieces.
        const int64_t id = addElement(list, kept, position, fileName);
        if (int64_t(text.pieces().size()) >= kMaxPieces)
            throw std::length_error("an element too long to store");
        for (size_t i = 0; i < text.pieces().size(); ++i) {
            m_piece.bind(1, pieceKey(id, int64_t(i)));
            bindText(m_piece, 2, text.pieces()[i]);
            m_piece.exec();
            // A statement must be reset before it can be bound again.
            m_piece.reset();
        }
        return id;
    }
    int64_t addElement(const std::string& list, int64_t kept, int64_t position,
                       const std::optional<std::string>& fileName) {
        m_element.bind(1, list);
        m_element.bind(2, kept);
        m_element.bind(3, position);
        // reset() keeps old bindings. Without the explicit NULL, an element with no file name
        // would inherit the name of the element added before it.
        if (fileName)
            m_element.bind(4, *fileName);
        else
            m_element.bind(4);
        m_element.exec();
        m_element.reset();
        return m_db.getLastInsertRowid();
    }

private:
    SQLite::Database& m_db;
    SQLite::Statement m_element;
    SQLite::Statement m_piece;
};

void deleteElementPieces(SQLite::Database& db, int64_t element) {
    // Works on the primary key's range alone, so it needs neither the element's row nor the number
    // of its pieces.
    SQLite::Statement remove(db, "DELETE FROM pieces WHERE key >= ? AND key < ?");
    remove.bind(1, pieceKey(element, 0));
    remove.bind(2, pieceKey(element + 1, 0));
    remove.exec();
}

void deleteList(SQLite::Database& db, const std::string& list, int64_t kept) {
    // The ids are collected and the pieces deleted before the element rows go, because those rows
    // are the only link to the pieces. Run it within a transaction: a stop halfway would leave
    // elements without text. With kept = 0, the kept originals of the same name are not touched.
    std::vector<int64_t> ids;
    SQLite::Statement query(db, "SELECT id FROM elements WHERE list = ? AND kept = ?");
    query.bind(1, list);
    query.bind(2, kept);
    while (query.executeStep())
        ids.push_back(query.getColumn(0).getInt64());
    for (int64_t id : ids)
        deleteElementPieces(db, id);
    SQLite::Statement remove(db, "DELETE FROM elements WHERE list = ? AND kept = ?");
    remove.bind(1, list);
    remove.bind(2, kept);
    remove.exec();
}

// The entry's kind: none when absent.
std::optional<bool> isListEntry(SQLite::Database& db, const std::string& name) {
    SQLite::Statement query(db, "SELECT list FROM entries WHERE name = ?");
    query.bind(1, name);
    if (!query.executeStep())
        return std::nullopt;
    return query.getColumn(0).getInt() != 0;
}

void makeListEntry(SQLite::Database& db, const std::string& name) {
    // Changes only the entry row. A plain value under the name is dropped, while elements already
    // stored for the list stay, so writeElement() can call it for an existing list without harm.
    SQLite::Statement upsert(db, "INSERT INTO entries(name, list, value) VALUES(?, 1, NULL) "
                                 "ON CONFLICT(name) DO UPDATE SET list = 1, value = NULL");
    upsert.bind(1, name);
    upsert.exec();
}

void putPlainEntry(SQLite::Database& db, const std::string& name, std::string_view text) {
    // Does not delete elements. A caller that replaces a list has to run deleteList() first, or
    // its rows would stay behind without a list entry.
    SQLite::Statement upsert(db, "INSERT INTO entries(name, list, value) VALUES(?, 0, ?) "
                                 "ON CONFLICT(name) DO UPDATE SET list = 0, value = excluded.value");
    upsert.bind(1, name);
    bindText(upsert, 2, text);
    upsert.exec();
}

// Hands each element of a list (or of a kept original) to `take` as one text,
// in order, until `take` returns false; false then.
bool readElements(SQLite::Database& db, const std::string& list, int64_t kept,
                  const std::function<bool(std::string_view)>& take) {
    SQLite::Statement elements(db, "SELECT id FROM elements WHERE list = ? AND kept = ? ORDER BY position");
    elements.bind(1, list);
    elements.bind(2, kept);
    SQLite::Statement pieces(db, "SELECT text FROM pieces WHERE key >= ? AND key < ? ORDER BY key");
    // One buffer serves all elements, so the view given to `take` is valid only during that call.
    std::string text;
    while (elements.executeStep()) {
        const int64_t id = elements.getColumn(0).getInt64();
        // SQLite refuses to bind a statement that has been stepped and not reset, so the reset
        // comes before the new range.
        pieces.reset();
        pieces.bind(1, pieceKey(id, 0));
        pieces.bind(2, pieceKey(id + 1, 0));
        text.clear();
        while (pieces.executeStep())
            text.append(blobOf(pieces.getColumn(0)));
        if (!take(text))
            return false;
    }
    return true;
}

// What identifies a kept original: its kind and text.
QByteArray digestOfPlain(std::string_view text) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The prefix separates the kinds: a plain value and a list never feed the hash the same bytes,
    // even when their texts are alike.
    hash.addData(QByteArrayView("plain\n"));
    hash.addData(QByteArrayView(text.data(), qsizetype(text.size())));
    return hash.result();
}
class ListDigest {
public:
    ListDigest() : m_hash(QCryptographicHash::Sha256) { m_hash.addData(QByteArrayView("list\n")); }
    void add(std::string_view element) {
        // The length in front marks where each element ends. The elements "1", "23" are hashed as
        // "1\n1" and "2\n23", the elements "12", "3" as "2\n12" and "1\n3"; without lengths both
        // lists would be hashed as "123".
        const QByteArray length = QByteArray::number(qulonglong(element.size())) + '\n';
        m_hash.addData(length);
        m_hash.addData(QByteArrayView(element.data(), qsizetype(element.size())));
    }
    QByteArray result() const { return m_hash.result(); }

private:
    QCryptographicHash m_hash;
};

// ---- carrying an earlier version's document ----------------------------------------

// Reads the document as a stream of parse events and hands the store each
// entry, each list element and each kept original as soon as it is complete:
// only one element ever exists as a tree of values. Refuses a document that
// is not a preferences document or nests deeper than kMaxJsonDepth.
class DocumentCarrier : public nlohmann::json_sax<json> {
public:
    explicit DocumentCarrier(SQLite::Database& db) : m_db(db), m_insert(db) {}

    bool complete() const { return m_sawValues; }
    size_t entries() const { return m_entries; }

    bool null() override { return scalar(nullptr); }
    bool boolean(bool value) override { return scalar(value); }
    bool number_integer(number_integer_t value) override { return scalar(value); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
    bool number_float(number_float_t value, const string_t&) override { return scalar(value); }
    bool string(string_t& value) override { return scalar(std::move(value)); }
    // JSON text has no binary values, so this refuses the input. Returning false from any event
    // ends the parse, and carry() then treats the document as invalid.
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(json::object()); }
    bool start_array(std::size_t) override { return open(json::array()); }
    // One m_key is enough at every depth of a captured value: a value follows its key directly, so
    // add() has used the key before a nested object can bring another. Outside a capture, each
    // level keeps its own key.
    bool key(string_t& name) override {
        (m_capturing ? m_key : m_stack.back().key) = name;
        return true;
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // The role of an open container that is not being captured. It decides what the values
    // directly inside it mean; slot() does that translation.
    enum class Role { root, values, undecodable, list, keptArray, keptList, skip };
    struct Level {
        explicit Level(Role role, std::string name = {}) : role(role), name(std::move(name)) {}
        Role role;
        std::string key;        // the last key read at this level
        std::string name;       // the entry a list or kept original belongs to
        // Restarts at 0 for each list and counts on in deliver(), so the elements keep the
        // document's order.
        int64_t position = 0;   // the next element's place
        int64_t seq = 0;        // a kept list's number
        std::shared_ptr<ListDigest> digest; // a kept list's
    };
    enum class Slot { root, values, undecodable, skip, entry, element, kept, original, keptElement };

    // What the next value at the top level is.
    Slot slot() const {
        // Looks only at the innermost open level and, at the root, at its last key. In
        // {"values":{"historys":[{"a":1}]}} the outer object is root, the next one values, the
        // array an entry that opens a list, and {"a":1} an element that is captured whole. Unknown
        // keys of the root are skipped with all they contain.
        if (m_stack.empty())
            return Slot::root;
        const Level& parent = m_stack.back();
        switch (parent.role) {
        case Role::root:
            return parent.key == "values" ? Slot::values : parent.key == "undecodable" ? Slot::undecodable : Slot::skip;
        case Role::values: return Slot::entry;
        case Role::list: return Slot::element;
        case Role::undecodable: return Slot::kept;
        case Role::keptArray: return Slot::original;
        case Role::keptList: return Slot::keptElement;
        case Role::skip: return Slot::skip;
        }
        return Slot::skip;
    }

    bool scalar(json value) {
        // Inside a capture the role of the level no longer matters; the value just joins the tree.
        if (m_capturing)
            return add(std::move(value));
        switch (slot()) {
        case Slot::root:
        case Slot::values:
        case Slot::undecodable: return false; // must be objects
        case Slot::skip: return true;
        default: return deliver(slot(), std::move(value));
        }
    }

    bool open(json container) {
        // Counts skipped and captured containers as well, and close() takes each one off again.
        // The limit therefore holds for the whole document, whichever part nests too deeply.
        if (++m_depth > kMaxJsonDepth)
            return false;
        if (m_capturing)
            return add(std::move(container), true);
        const bool isArray = container.is_array();
        const Slot where = slot();
        switch (where) {
        case Slot::root:
            if (isArray)
                return false;
            m_stack.emplace_back(Role::root);
            return true;
        case Slot::values:
            if (isArray)
                return false;
            m_sawValues = true;
            m_stack.emplace_back(Role::values);
            return true;
        case Slot::undecodable:
            if (isArray)
                return false;
            m_stack.emplace_back(Role::undecodable);
            return true;
        case Slot::skip:
            // A level is pushed even for skipped containers, so that their contents are skipped
            // too and their closing event has a level to pop.
            m_stack.emplace_back(Role::skip);
            return true;
        case Slot::entry:
            if (isArray) {
                Level level(Role::list, m_stack.back().key);
                // JSON may repeat a name. The later array then replaces the earlier one; without
                // this delete its positions, counted from 0 again, would break the unique index on
                // list, kept and position.
                deleteList(m_db, level.name, 0);
                makeListEntry(m_db, level.name);
                ++m_entries;
                m_stack.push_back(std::move(level));
                return true;
            }
            break;
        case Slot::kept:
            if (isArray) {
                // An array here holds several originals of one entry. Any other container is
                // captured as a single original.
                m_stack.emplace_back(Role::keptArray, m_stack.back().key);
                return true;
            }
            break;
        case Slot::original:
            if (isArray) {
                Level level(Role::keptList, m_stack.back().name);
                level.seq = nextSeq(level.name);
                level.digest = std::make_shared<ListDigest>();
                // The row is written before its elements with an empty digest, as the digest is
                // known only when the array closes; close() fills it in. The NULL value tells
                // keptUndecodable() to look for the elements under this seq.
                SQLite::Statement insert(m_db, "INSERT INTO kept(name, seq, digest, value) VALUES(?, ?, x'', NULL)");
                insert.bind(1, level.name);
                insert.bind(2, level.seq);
                insert.exec();
                m_stack.push_back(std::move(level));
                return true;
            }
            break;
        default: break;
        }
        // A value taken whole: built as a tree until it closes.
        m_capturing = true;
        m_captureSlot = where;
        m_captured = std::move(container);
        // The stack points into the tree under construction. The pointers stay valid because a
        // parent gets a new child only after the previous child has closed and left the stack, so
        // a growing array never moves a container that is still open.
        m_captureStack = {&m_captured};
        return true;
    }

    bool add(json value, bool container = false) {
        json& parent = *m_captureStack.back();
        json* placed = nullptr;
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            placed = &parent.back();
        } else {
            // A repeated key overwrites the earlier value, so the last one counts.
            placed = &(parent[m_key] = std::move(value));
        }
        if (container)
            m_captureStack.push_back(placed);
        return true;
    }

    bool close() {
        --m_depth;
        if (m_capturing) {
            m_captureStack.pop_back();
            // Still inside the captured value: only an inner container has closed. When the
            // outermost one closes, the stack is empty and the finished tree goes to deliver().
            if (!m_captureStack.empty())
                return true;
            m_capturing = false;
            return deliver(m_captureSlot, std::exchange(m_captured, json()));
        }
        Level level = std::move(m_stack.back());
        m_stack.pop_back();
        if (level.role == Role::keptList) {
            // All elements of the kept list have been hashed by now, so the empty digest from
            // open() can be replaced.
            SQLite::Statement update(m_db, "UPDATE kept SET digest = ? WHERE name = ? AND seq = ?");
            const QByteArray digest = level.digest->result();
            update.bind(1, digest.constData(), int(digest.size()));
            update.bind(2, level.name);
            update.bind(3, level.seq);
            update.exec();
        }
        return true;
    }

    int64_t nextSeq(const std::string& name) {
        // Numbers start at 1 for each name, because COALESCE turns the missing maximum into 0.
        // They must not be 0, which marks live elements.
        SQLite::Statement query(m_db, "SELECT COALESCE(MAX(seq), 0) + 1 FROM kept WHERE name = ?");
        query.bind(1, name);
        query.executeStep();
        return query.getColumn(0).getInt64();
    }

    bool deliver(Slot where, json value) {
        Level& parent = m_stack.back();
        switch (where) {
        case Slot::entry: {
            // Removes the elements of an earlier array of the same name, which a repeated key may
            // have left.
            deleteList(m_db, parent.key, 0);
            putPlainEntry(m_db, parent.key, value.dump());
            ++m_entries;
            return true;
        }
        case Slot::element:
        case Slot::keptElement: {
            const std::string text = value.dump();
            m_insert.add(parent.name, where == Slot::element ? 0 : parent.seq, parent.position++,
                         Defaults::fileNameOf(value), Defaults::StoredText(text));
            // Hashes the same dumped text that is stored. undecodable() later hashes the stored
            // texts and so recognises an original that was already carried, instead of keeping it
            // twice.
            if (where == Slot::keptElement)
                parent.digest->add(text);
            return true;
        }
        case Slot::kept: // not a list of originals: one original
        case Slot::original: {
            // A single original hangs directly on its name, which is the level's last key. Inside
            // an array of originals, the level was given the name when it was opened.
            const std::string name = where == Slot::kept ? parent.key : parent.name;
            const std::string text = value.dump();
            const QByteArray digest = digestOfPlain(text);
            SQLite::Statement insert(m_db, "INSERT INTO kept(name, seq, digest, value) VALUES(?, ?, ?, ?)");
            insert.bind(1, name);
            insert.bind(2, nextSeq(name));
            insert.bind(3, digest.constData(), int(digest.size()));
            bindText(insert, 4, text);
            insert.exec();
            return true;
        }
        default: return true;
        }
    }

    SQLite::Database& m_db;
    ElementInserter m_insert;
    std::vector<Level> m_stack;
    int m_depth = 0;
    bool m_sawValues = false;
    size_t m_entries = 0;
    // The value being taken whole.
    bool m_capturing = false;
    Slot m_captureSlot = Slot::skip;
    json m_captured;
    std::vector<json*> m_captureStack;
    std::string m_key;
};

} // namespace

// ---- StoredText ---------------------------------------------------------------------

Defaults::StoredText::StoredText(std::string_view text) {
    Builder builder;
    builder.append(text);
    *this = builder.finish();
}

std::string Defaults::StoredText::text() const {
    std::string out;
    out.reserve(m_size);
    appendTo(out);
    return out;
}

void Defaults::StoredText::appendTo(std::string& out) const {
    for (const std::string& piece : m_pieces)
        out.append(piece);
}

void Defaults::StoredText::writeTo(const std::function<void(std::string_view)>& put) const {
    for (const std::string& piece : m_pieces)
        put(piece);
}

void Defaults::StoredText::Builder::append(std::string_view text) {
    const auto& words = gear();
    m_size += text.size();
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // The hash runs on across cuts and across append() calls. How a text is divided among the
        // calls therefore has no influence on where it is cut.
        m_hash = (m_hash << 1) + words[static_cast<unsigned char>(text[i])];
        // The length of the piece if it ended after this byte: what earlier calls left over plus
        // the bytes of this call since the last cut. With 100 bytes left over, from = 0 and i =
        // 49, it is 150.
        const size_t length = m_current.size() + (i + 1 - from);
        // The mask tests the top eight bits, which up to 64 preceding bytes can reach; the low
        // bits depend on only the last few. The minimum keeps pieces from becoming tiny, and the
        // maximum forces a cut where the hash offers none.
        if ((length >= kMinPiece && (m_hash & kCutMask) == 0) || length >= kMaxPiece) {
            m_current.append(text.substr(from, i + 1 - from));
            m_pieces.push_back(std::exchange(m_current, {}));
            from = i + 1;
        }
    }
    m_current.append(text.substr(from));
}

Defaults::StoredText Defaults::StoredText::Builder::finish() {
    // The rest becomes the last piece and may be shorter than kMinPiece. An empty text gives no
    // pieces at all.
    if (!m_current.empty())
        m_pieces.push_back(std::exchange(m_current, {}));
    StoredText text;
    text.m_pieces = std::exchange(m_pieces, {});
    text.m_size = std::exchange(m_size, 0);
    // Resets the hash with the other fields, so the builder cuts its next text exactly as a new
    // builder would.
    m_hash = 0;
    return text;
}

Defaults::ElementText Defaults::elementText(const json& element) {
    return std::make_shared<const StoredText>(element.dump());
}

Defaults::ElementText Defaults::elementText(const json& element, const std::string& listKey, size_t count,
                                            const std::function<json(size_t)>& item) {
    // Builds the text that dumping the whole element would give, with only one list item existing
    // as JSON at a time. With the element {"a":1,"c":2}, the key "b" and the items 5 and 6, the
    // result is {"a":1,"b":[5,6],"c":2}. `item` is called once for each index, in ascending order.
    json head = element;
    head[listKey] = json::array(); // its place among the keys, which dump() writes in order
    StoredText::Builder out;
    out.append("{");
    bool first = true;
    for (const auto& [name, value] : head.items()) {
        if (!first)
            out.append(",");
        first = false;
        out.append(json(name).dump());
        out.append(":");
        if (name != listKey) {
            out.append(value.dump());
            continue;
        }
        out.append("[");
        for (size_t i = 0; i < count; ++i) {
            if (i > 0)
                out.append(",");
            out.append(item(i).dump());
        }
        out.append("]");
    }
    out.append("}");
    return std::make_shared<const StoredText>(out.finish());
}

// ---- the store's thread ----------------------------------------------------------------

namespace {
std::function<void(size_t)>& pieceHook() {
    static std::function<void(size_t)> hook;
    return hook;
}
} // namespace

// The hook runs on the store's thread within the open transaction, after each piece written, with
// the number of pieces written so far. It is read without a lock, so set it only while no element
// write is queued or running.
void Defaults::setPieceWrittenHook(std::function<void(size_t)> hook) { pieceHook() = std::move(hook); }

// One thread that owns the database connection and runs every read and
// write of the store in the order asked: a caller waits for its own work
// (and what was asked before it), an element write is only queued. An
// element write still waiting when a newer one for the same element comes
// is replaced by it.
class Defaults::Store {
public:
    explicit Store(QString path) : m_path(std::move(path)), m_thread([this] { loop(); }) {
        run([](SQLite::Database&) { return 0; }); // opened on the thread, before anything else
    }
    ~Store() {
        if (forked()) {
            // fork() copies only the calling thread, so a join in the child would wait for a
            // thread that is not there. The thread object must still be detached, since destroying
            // a joinable one ends the program.
            m_thread.detach(); // it stayed with the parent
            (void)m_sync.release();
            return;
        }
        {
            std::lock_guard lock(m_sync->mutex);
            // Set under the mutex, so the thread cannot check its condition, miss the change and
            // then sleep through the wake-up.
            m_stopping = true;
        }
        m_sync->wake.notify_all();
        m_thread.join(); // what is queued is written first
    }

    template <class F>
    auto run(F&& work) -> decltype(work(std::declval<SQLite::Database&>())) {
        using Result = decltype(work(std::declval<SQLite::Database&>()));
        // Work that calls run() again from the store's thread runs at once. Queued, it would wait
        // for a job that cannot start before the current one ends.
        if (std::this_thread::get_id() == m_thread.get_id())
            return guarded(work);
        if (forked())
            return guarded(work);
        // The task refers to the caller's `work`, which is valid because the caller stays blocked
        // until the result is there. An exception is held in the future and thrown again by get(),
        // on the caller's thread. The shared pointer is needed because std::function must be
        // copyable and a packaged_task is not.
        auto task = std::make_shared<std::packaged_task<Result()>>([this, &work] { return guarded(work); });
        std::future<Result> done = task->get_future();
        {
            std::lock_guard lock(m_sync->mutex);
            // Joins the end of the queue, so the work sees every element write posted before it. A
            // read right after setListElement() therefore finds the new text.
            m_jobs.push_back({[task] { (*task)(); }, std::nullopt});
        }
        m_sync->wake.notify_all();
        return done.get();
    }

    struct ElementJob {
        std::string list;
        std::string fileName;
        ElementText text;
        bool appendWhenMissing = false;
    };
    void post(ElementJob job) {
        if (forked()) {
            guarded([&](SQLite::Database& db) { writeElement(db, job); });
            return;
        }
        {
            std::lock_guard lock(m_sync->mutex);
            // Only the last job in the queue can be replaced. With any other job in between, such
            // as a read or a removal, the new write must come after it to keep the order. A job
            // the thread has already taken is no longer in the queue and is finished as it is.
            if (!m_jobs.empty() && m_jobs.back().element && m_jobs.back().element->list == job.list &&
                m_jobs.back().element->fileName == job.fileName) {
                // Keeps the permission to append from either write. If the waiting job was to
                // create the element and the newer one only replaces it, dropping the flag would
                // lose both.
                job.appendWhenMissing = job.appendWhenMissing || m_jobs.back().element->appendWhenMissing;
                m_jobs.back().element = std::move(job);
            } else {
                m_jobs.push_back({{}, std::move(job)});
            }
        }
        m_sync->wake.notify_all();
    }
    void waitIdle() {
        // In a forked child, writes run directly in post(), so none can be waiting.
        if (forked())
            return;
        std::unique_lock lock(m_sync->mutex);
        // m_busy is needed as well, because a running job has already been taken from the queue.
        m_sync->idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
    }
    double lastWriteMs() const {
        std::lock_guard lock(m_sync->mutex);
        return m_lastWriteMs;
    }
    bool diskBacked() const { return m_diskBacked; }

private:
    // Exactly one of the two is set: `work` for a run() call that somebody waits for, `element`
    // for a posted write.
    struct Job {
        std::function<void()> work;
        std::optional<ElementJob> element;
    };

    // In a child made by fork() (a test's death test, say) the store's
    // thread stayed with the parent: the child works on its own connection,
    // on its own thread. The parent's connection is left alone, never closed
    // here (closing it could take the parent's log away).
    bool forked() {
        if (::getpid() == m_pid)
            return false;
        if (!m_forked) {
            m_forked = true;
            (void)m_db.release();
            // The fingerprints describe the store as this process last wrote it. The parent may go
            // on writing, so the child has to read the pieces again before it compares.
            m_written.clear();
        }
        return true;
    }

    void loop() {
        std::unique_lock lock(m_sync->mutex);
        for (;;) {
            m_sync->wake.wait(lock, [this] { return !m_jobs.empty() || m_stopping; });
            // An empty queue after the wait means the store is stopping. While jobs remain the
            // loop goes on, so everything queued before the destructor ran is still written.
            if (m_jobs.empty())
                break;
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_busy = true;
            // The lock is released during the work, so other callers can queue jobs and a newer
            // element write can replace a waiting one.
            lock.unlock();
            if (job.work) {
                job.work();
            } else {
                const auto start = std::chrono::steady_clock::now();
                // Nobody waits for a posted write, so its failure can only be logged. Exceptions
                // of run() jobs do not arrive here; their task passes them to the caller.
                try {
                    guarded([&](SQLite::Database& db) { writeElement(db, *job.element); });
                } catch (const std::exception& error) {
                    diagnostic(QStringLiteral("cannot write an element of \"%1\": %2")
                                   .arg(QString::fromStdString(job.element->list), QString::fromUtf8(error.what())));
                }
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                std::lock_guard written(m_sync->mutex);
                m_lastWriteMs = ms;
            }
            // Frees the job's text before the lock is taken, so releasing a long element does not
            // hold up callers.
            job = {};
            lock.lock();
            m_busy = false;
            m_sync->idle.notify_all();
        }
        // The connection is closed by the thread that used it, after the last job.
        m_db.reset();
    }

    // Runs `work` on the open database; a damaged file found on the way is
    // copied aside once and said.
    template <class F>
    auto guarded(F&& work) -> decltype(work(std::declval<SQLite::Database&>())) {
        // Opens on first use, and again in a forked child, where forked() has given up the
        // parent's connection.
        if (!m_db)
            open();
        try {
            return work(*m_db);
        } catch (const SQLite::Exception& error) {
            if (isDamage(error))
                damaged(error.what());
            // Handling the damage does not replace the error: the caller still has to report it
            // and decide what the failed read or write means.
            throw;
        }
    }

    void writeElement(SQLite::Database& db, const ElementJob& job) {
        // IMMEDIATE takes the write lock at the start, where the busy timeout applies. A
        // transaction that begins with a read and turns into a write later can fail at once if
        // another connection has written in between.
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        // Ids start at 1, so 0 can stand for "not found". Where several elements share the file
        // name, the first by position is used.
        int64_t id = 0;
        {
            SQLite::Statement find(db, "SELECT id FROM elements WHERE list = ? AND kept = 0 AND fileName = ? "
                                       "ORDER BY position LIMIT 1");
            find.bind(1, job.list);
            find.bind(2, job.fileName);
            if (find.executeStep())
                id = find.getColumn(0).getInt64();
        }
        std::vector<std::pair<uint64_t, size_t>> stored;
        if (id == 0) {
            if (!job.appendWhenMissing)
                return; // deleted since: stays deleted
            makeListEntry(db, job.list);
            // The new element goes behind the last one: positions 0 to 4 give 5, an empty list
            // gives 0. Adding 1 to the maximum rather than counting rows stays correct after gaps
            // and with negative positions.
            SQLite::Statement last(db, "SELECT COALESCE(MAX(position) + 1, 0) FROM elements WHERE list = ? AND kept = 0");
            last.bind(1, job.list);
            last.executeStep();
            id = ElementInserter(db).addElement(job.list, 0, last.getColumn(0).getInt64(), job.fileName);
        } else if (auto known = m_written.find(id); known != m_written.end()) {
            // The fingerprints of the last committed write save reading the pieces back.
            stored = known->second;
        } else {
            SQLite::Statement pieces(db, "SELECT text FROM pieces WHERE key >= ? AND key < ? ORDER BY key");
            pieces.bind(1, pieceKey(id, 0));
            pieces.bind(2, pieceKey(id + 1, 0));
            while (pieces.executeStep()) {
                // Fingerprints are computed from the stored text and never saved, since std::hash
                // promises equal results only within one run of the program.
                const std::string_view piece = blobOf(pieces.getColumn(0));
                stored.emplace_back(fingerprint(piece), piece.size());
            }
        }
        const std::vector<std::string>& pieces = job.text->pieces();
        if (int64_t(pieces.size()) >= kMaxPieces)
            throw std::length_error("an element too long to store");
        // Forgotten until the commit has succeeded. If anything below throws, the next write reads
        // the pieces from the database instead of relying on a memory that may not match it.
        // `stored` is a copy and stays usable.
        m_written.erase(id);
        std::vector<std::pair<uint64_t, size_t>> now;
        now.reserve(pieces.size());
        SQLite::Statement put(db, "INSERT INTO pieces(key, text) VALUES(?, ?) "
                                  "ON CONFLICT(key) DO UPDATE SET text = excluded.text");
        size_t written = 0;
        for (size_t i = 0; i < pieces.size(); ++i) {
            now.emplace_back(fingerprint(pieces[i]), pieces[i].size());
            // Pieces are compared place by place. If an edit changes only the third of five
            // pieces, the cuts after it fall as before and one row is written. If the edit adds a
            // piece, the later ones move up a place and are written again.
            if (i < stored.size() && stored[i] == now.back())
                continue;
            put.bind(1, pieceKey(id, int64_t(i)));
            bindText(put, 2, pieces[i]);
            put.exec();
            put.reset();
            if (pieceHook())
                pieceHook()(++written);
        }
        // The new text has fewer pieces, so the tail of the old one has to go. With 7 stored and 5
        // new pieces, places 5 and 6 are deleted; otherwise a read would append them to the new
        // text.
        if (pieces.size() < stored.size()) {
            SQLite::Statement trim(db, "DELETE FROM pieces WHERE key >= ? AND key < ?");
            trim.bind(1, pieceKey(id, int64_t(pieces.size())));
            trim.bind(2, pieceKey(id + 1, 0));
            trim.exec();
        }
        transaction.commit();
        // The fingerprints of a few elements written lately, so that the next
        // write of a running session's element reads nothing back.
        if (m_written.size() >= 8)
            m_written.clear();
        // Recorded only after the commit, so the map never describes a write that was rolled back.
        m_written.emplace(id, std::move(now));
    }

    // ---- opening ----

    void open() {
        const QFileInfo store(m_path);
        QDir().mkpath(store.absolutePath());
        const QString document = Defaults::earlierDocumentPath(m_path);
        // Only a missing store takes over the earlier document. Once a store file exists it is the
        // one that counts, and a document still beside it is just renamed, not read again.
        if (!store.exists()) {
            if (QFileInfo(document).isFile() && !carry(document))
                return; // the document stays as it is; this run keeps its changes in memory
        } else if (QFileInfo(document).isFile()) {
            // Carried at an earlier start that ended before the document was
            // set aside.
            const QString aside = asideName(document, QStringLiteral(".carried-"));
            if (QFile::rename(document, aside))
                diagnostic(QStringLiteral("%1 was carried into %2 before; kept it as %3").arg(document, m_path, aside));
        }
        try {
            openDatabase(m_path);
            return;
        } catch (const SQLite::Exception& error) {
            // Closes the connection before the file is renamed. An error other than damage, such
            // as missing permission, leaves the file where it is, because a later start may be
            // able to open it.
            m_db.reset();
            if (!isDamage(error)) {
                inMemory(QStringLiteral("cannot open %1 (%2); changes are kept for this run only")
                             .arg(m_path, QString::fromUtf8(error.what())));
                return;
            }
            const QString aside = asideName(m_path, QStringLiteral(".corrupt-"));
            // The companion files move under the same new name, because SQLite finds a log by the
            // name of its database. The rename stands before && in the loop, so every companion is
            // tried even after one has failed.
            bool keptAside = QFile::rename(m_path, aside);
            for (const char* companion : {"-wal", "-shm", "-journal"}) {
                if (QFileInfo::exists(m_path + QLatin1String(companion)))
                    keptAside = QFile::rename(m_path + QLatin1String(companion), aside + QLatin1String(companion)) &&
                                keptAside;
            }
            if (!keptAside) {
                inMemory(QStringLiteral("%1 is not a preferences store (%2) and could not be set aside; changes are "
                                        "kept for this run only")
                             .arg(m_path, QString::fromUtf8(error.what())));
                return;
            }
            diagnostic(QStringLiteral("%1 is not a preferences store (%2); kept it as %3 and started empty")
                           .arg(m_path, QString::fromUtf8(error.what()), aside));
        }
        try {
            openDatabase(m_path);
        } catch (const SQLite::Exception& error) {
            m_db.reset();
            inMemory(QStringLiteral("cannot make %1 (%2); changes are kept for this run only")
                         .arg(m_path, QString::fromUtf8(error.what())));
        }
    }

    void openDatabase(const QString& path) {
        // m_db is set before prepare() runs and remains set if that throws, so the callers reset
        // it in their handlers.
        m_db = std::make_unique<SQLite::Database>(QFile::encodeName(path).toStdString(),
                                                  SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        prepare(*m_db);
    }

    static void prepare(SQLite::Database& db) {
        // Set first, so the statements below also wait up to five seconds for another connection's
        // lock instead of failing at once.
        db.setBusyTimeout(5000);
        const int version = db.execAndGet("PRAGMA user_version").getInt();
        if (version == 0) {
            // Version 0 means a new file or one this code did not make. Existing tables show the
            // latter; the thrown code counts as damage in isDamage(), so open() sets the file
            // aside instead of adding tables to it.
            if (db.execAndGet("SELECT count(*) FROM sqlite_master").getInt() != 0)
                throw SQLite::Exception("a database of something else", SQLITE_NOTADB);
            // Small pages: a running session's write changes a page or two
            // of pieces, and each page changed is written whole.
            db.exec("PRAGMA page_size = 1024");
            // Has to follow the page size, which can no longer be changed once the database is in
            // write-ahead mode.
            db.exec("PRAGMA journal_mode = WAL");
            // Tables and version number are committed together. A process killed before that
            // leaves a file with version 0 and no tables, which the next start prepares as new.
            SQLite::Transaction transaction(db);
            db.exec(kSchema);
            db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
            transaction.commit();
        } else {
            db.exec("PRAGMA journal_mode = WAL");
            // Reads the tables once: a file whose schema is damaged is found here.
            db.execAndGet("SELECT count(*) FROM entries");
        }
        // In write-ahead mode a commit survives the process being killed;
        // only a power loss may take the last commits back (never a torn
        // one), and no commit waits for the disk.
        db.exec("PRAGMA synchronous = NORMAL");
    }

    void inMemory(const QString& why) {
        diagnostic(why);
        // Also keeps damaged() from making copies, as the database in use no longer belongs to the
        // file.
        m_diskBacked = false;
        m_db = std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        prepare(*m_db);
    }

    // Carries the document into a new store, made under another name and
    // put in place whole once complete; the document is then set aside.
    // False when this run must not touch the disk.
    bool carry(const QString& document) {
        const QString making = m_path + QStringLiteral(".carrying");
        // Clears what an interrupted earlier attempt left, so the carrier begins with an empty
        // database.
        for (const char* companion : {"", "-journal", "-wal", "-shm"})
            QFile::remove(making + QLatin1String(companion));
        std::ifstream in(QFile::encodeName(document).toStdString(), std::ios::binary);
        if (!in) {
            inMemory(QStringLiteral("cannot read %1; changes are kept for this run only").arg(document));
            return false;
        }
        std::array<char, 1 << 16> buffer{};
        in.rdbuf()->pubsetbuf(buffer.data(), std::streamsize(buffer.size()));
        bool valid = false;
        size_t entries = 0;
        try {
            SQLite::Database db(QFile::encodeName(making).toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            prepare(db);
            // Made whole or not at all: a kill leaves no store, and the next
            // start carries the document again.
            db.exec("PRAGMA journal_mode = DELETE");
            db.exec("PRAGMA synchronous = FULL");
            // The carrier's inserts all run in this one transaction. If the document proves
            // invalid near its end, leaving the block without a commit undoes everything before
            // it.
            SQLite::Transaction transaction(db);
            DocumentCarrier carrier(db);
            // The last argument demands that nothing follows the JSON value. complete() asks in
            // addition for a "values" object, so valid JSON of another shape is refused too.
            valid = json::sax_parse(in, &carrier, nlohmann::detail::input_format_t::json, true) && carrier.complete();
            entries = carrier.entries();
            if (valid) {
                transaction.commit();
                db.exec("PRAGMA journal_mode = WAL");
            }
        } catch (const SQLite::Exception& error) {
            for (const char* companion : {"", "-journal", "-wal", "-shm"})
                QFile::remove(making + QLatin1String(companion));
            // A database error says nothing about the document, so it stays in place under its own
            // name and the next start can try again.
            inMemory(QStringLiteral("cannot carry %1 into %2 (%3); changes are kept for this run only")
                         .arg(document, m_path, QString::fromUtf8(error.what())));
            return false;
        } catch (const json::exception&) {
            valid = false;
        }
        in.close();
        if (!valid) {
            for (const char* companion : {"", "-journal", "-wal", "-shm"})
                QFile::remove(making + QLatin1String(companion));
            const QString aside = asideName(document, QStringLiteral(".corrupt-"));
            // The document has to be out of the way before an empty store is made. If it stayed,
            // the next start would find both files and report the document as already carried.
            if (!QFile::rename(document, aside)) {
                inMemory(QStringLiteral("%1 is not a preferences document and could not be set aside; "
                                        "changes are kept for this run only")
                             .arg(document));
                return false;
            }
            diagnostic(QStringLiteral("%1 is not a preferences document; kept it as %2 and started empty")
                           .arg(document, aside));
            // True although nothing was carried: the disk may be used, and open() goes on to make
            // an empty store.
            return true;
        }
        // The store gets its real name before the document loses its own. If the process ends
        // between the two renames, both files exist, and open() then sets the document aside
        // without reading it.
        if (!QFile::rename(making, m_path)) {
            inMemory(QStringLiteral("cannot put %1 in place; changes are kept for this run only").arg(m_path));
            return false;
        }
        const QString aside = asideName(document, QStringLiteral(".carried-"));
        if (QFile::rename(document, aside))
            diagnostic(QStringLiteral("carried %1 entries of %2 into %3; the document is kept as %4")
                           .arg(entries)
                           .arg(document, m_path, aside));
        return true;
    }

    // A damaged file found while open: a copy is kept aside, once.
    void damaged(const char* reason) {
        // One copy per run is enough, since each further read of a damaged file may raise the same
        // error.
        if (m_damageSaid || !m_diskBacked)
            return;
        m_damageSaid = true;
        const QString copy = asideName(m_path, QStringLiteral(".corrupt-"));
        bool copied = QFile::copy(m_path, copy);
        // Recent commits may exist only in the write-ahead log, so it is copied too, under the
        // name SQLite expects beside the copy.
        if (QFileInfo::exists(m_path + QStringLiteral("-wal")))
            copied = QFile::copy(m_path + QStringLiteral("-wal"), copy + QStringLiteral("-wal")) && copied;
        diagnostic(QStringLiteral("%1 is damaged (%2); %3; what cannot be read reads as absent")
                       .arg(m_path, QString::fromUtf8(reason),
                            copied ? QStringLiteral("a copy is kept as %1").arg(copy)
                                   : QStringLiteral("no copy could be kept")));
    }

    const QString m_path;
    // The process that made the store; forked() compares it with the current one.
    const pid_t m_pid = ::getpid();
    bool m_forked = false;
    std::unique_ptr<SQLite::Database> m_db; // on the thread only
    bool m_diskBacked = true;
    bool m_damageSaid = false;
    // For an element id, the fingerprint and length of each piece as last committed, in piece
    // order. writeElement() uses it in place of a read, so an entry must match the database or be
    // missing.
    std::unordered_map<int64_t, std::vector<std::pair<uint64_t, size_t>>> m_written;
    // Apart, so that a forked child can leave them as they are: a condition
    // the parent's thread waited on cannot be destroyed in the child.
    struct Sync {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable idle;
    };
    std::unique_ptr<Sync> m_sync = std::make_unique<Sync>();
    std::deque<Job> m_jobs;
    bool m_busy = false;
    bool m_stopping = false;
    double m_lastWriteMs = 0;
    std::thread m_thread; // last: starts once the rest is made
};

// ---- Defaults ----------------------------------------------------------------------

Defaults::Defaults(QString filePath, platform::Keychain& keychain)
    : m_filePath(std::move(filePath)), m_keychain(keychain) {}

// Defined here because Store is a complete type only in this file. Destroying the store waits
// until queued element writes are on the disk.
Defaults::~Defaults() = default;

Defaults& Defaults::shared() {
    auto& slot = sharedSlot();
    // Made on first use with the default path and keychain, unless setShared() has put another
    // object in place. setShared() destroys the previous object, so references obtained earlier
    // must not be used after it.
    if (!slot)
        slot = std::make_unique<Defaults>(defaultFilePath(), platform::Keychain::shared());
    return *slot;
}

void Defaults::setShared(std::unique_ptr<Defaults> defaults) { sharedSlot() = std::move(defaults); }

QString Defaults::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tolkaro/preferences.sqlite");
}

QString Defaults::earlierDocumentPath(const QString& storePath) {
    return QFileInfo(storePath).absolutePath() + QStringLiteral("/preferences.json");
}

std::optional<std::string> Defaults::fileNameOf(const json& element) {
    // Elements without a text under "fileName" are stored with NULL there. They can be read and
    // replaced with their whole list, but setListElement() cannot find them.
    if (!element.is_object())
        return std::nullopt;
    auto fileName = element.find("fileName");
    if (fileName == element.end() || !fileName->is_string())
        return std::nullopt;
    return fileName->get<std::string>();
}

Defaults::Store& Defaults::db() {
    // Nothing on the disk is touched before the first call that needs the database.
    // waitForWrites() and lastBackgroundWriteMs() test m_store themselves so as not to open it.
    if (!m_store)
        m_store = std::make_unique<Store>(m_filePath);
    return *m_store;
}

void Defaults::waitForWrites() {
    if (m_store)
        m_store->waitIdle();
}

double Defaults::lastBackgroundWriteMs() const { return m_store ? m_store->lastWriteMs() : 0.0; }

std::optional<json> Defaults::entry(const QString& name) {
    if (isSecret(name)) {
        auto value = secret(name);
        return value ? std::optional<json>(json(*value)) : std::nullopt;
    }
    const std::string stored = key(name);
    // An empty optional in the cache means the entry is known to be absent, so missing names do
    // not cost a query each time.
    if (auto cached = m_plain.find(stored); cached != m_plain.end())
        return cached->second;
    struct Read {
        bool list = false;
        std::optional<json> value;
        std::string failure;
    };
    Read read;
    try {
        read = db().run([&](SQLite::Database& db) {
            Read result;
            SQLite::Statement query(db, "SELECT list, value FROM entries WHERE name = ?");
            query.bind(1, stored);
            if (!query.executeStep())
                return result;
            try {
                if (query.getColumn(0).getInt() == 0) {
                    // A parse error is caught inside the job and carried out as text. It is thus
                    // kept apart from a database error: only an undecodable value leads to
                    // undecodable(), while a failed read is just logged.
                    result.value = parseJson(blobOf(query.getColumn(1)));
                    return result;
                }
                result.list = true;
                json array = json::array();
                readElements(db, stored, 0, [&](std::string_view text) {
                    array.push_back(parseJson(text));
                    return true;
                });
                result.value = std::move(array);
            } catch (const json::exception& error) {
                result.value.reset();
                result.failure = error.what();
            }
            return result;
        });
    } catch (const std::exception& error) {
        diagnostic(QStringLiteral("cannot read \"%1\": %2").arg(name, QString::fromUtf8(error.what())));
        return std::nullopt;
    }
    if (!read.failure.empty()) {
        undecodable(name, read.failure.c_str());
        return std::nullopt;
    }
    // Plain values and absence are cached, lists are not: setListElement() changes single elements
    // without passing through this cache. Failures are not cached either, so the next read tries
    // again.
    if (!read.list)
        m_plain[stored] = read.value;
    return read.value;
}

Defaults::ListRead Defaults::forEachElement(const QString& name, const std::function<bool(std::string_view)>& take) {
    if (isSecret(name))
        return ListRead::notAList;
    const std::string stored = key(name);
    // The cache contains no lists, so a hit settles the question without a query.
    if (m_plain.contains(stored))
        return ListRead::notAList; // plain or absent, as read before
    try {
        return db().run([&](SQLite::Database& db) {
            if (isListEntry(db, stored) != std::optional<bool>(true))
                return ListRead::notAList;
            // `take` runs on the store's thread while the caller waits. Exceptions it throws,
            // other than SQLite's, reach the caller of forEachElement().
            return readElements(db, stored, 0, take) ? ListRead::read : ListRead::stopped;
        });
    } catch (const SQLite::Exception& error) {
        // The database's failure only: `take` decides about the texts.
        diagnostic(QStringLiteral("cannot read \"%1\": %2").arg(name, QString::fromUtf8(error.what())));
        return ListRead::notAList;
    }
}

void Defaults::setEntry(const QString& name, const json& value) {
    if (isSecret(name)) {
        if (!value.is_string()) {
            diagnostic(QStringLiteral("\"%1\" holds text only; the write is ignored").arg(name));
            return;
        }
        setSecret(name, QString::fromStdString(value.get<std::string>()));
        return;
    }
    if (value.is_array()) {
        // Any array is kept as a list, whatever the key's type: element by
        // element, and joined or written one element at a time like any list.
        std::vector<ListElement> elements;
        elements.reserve(value.size());
        for (const json& element : value)
            elements.push_back({elementText(element), fileNameOf(element)});
        setList(name, std::move(elements));
        return;
    }
    const std::string stored = key(name);
    // Dumped before anything changes: dump() throws on invalid UTF-8, and then both cache and
    // database still have the old value.
    const std::string text = value.dump();
    // Set before the write, so the new value is what this run reads even if the database refuses
    // it.
    m_plain[stored] = value;
    // The name no longer belongs to a list, so setListElement() must look again before it takes an
    // element for present.
    std::erase_if(m_knownElements, [&](const auto& known) { return known.first == stored; });
    try {
        db().run([&](SQLite::Database& db) {
            SQLite::Transaction transaction(db);
            if (isListEntry(db, stored) == std::optional<bool>(true))
                deleteList(db, stored, 0);
            putPlainEntry(db, stored, text);
            transaction.commit();
        });
    } catch (const std::exception& error) {
        diagnostic(QStringLiteral("cannot write \"%1\": %2; kept for this run only")
                       .arg(name, QString::fromUtf8(error.what())));
    }
}

void Defaults::setList(const QString& name, std::vector<ListElement> elements) {
    if (isSecret(name)) {
        diagnostic(QStringLiteral("\"%1\" holds text only; the write is ignored").arg(name));
        return;
    }
    const std::string stored = key(name);
    // A plain value or an absence left in the cache would hide the new list from entry() and
    // forEachElement().
    m_plain.erase(stored);
    std::erase_if(m_knownElements, [&](const auto& known) { return known.first == stored; });
    try {
        db().run([&](SQLite::Database& db) {
            SQLite::Transaction transaction(db);
            // Deleting and inserting share one transaction, so a failure halfway leaves the old
            // list as it was. Positions start at 0 again, which the unique index allows only
            // because the old elements are gone.
            deleteList(db, stored, 0);
            makeListEntry(db, stored);
            ElementInserter insert(db);
            int64_t position = 0;
            for (const ListElement& element : elements)
                insert.add(stored, 0, position++, element.fileName, *element.text);
            transaction.commit();
        });
    } catch (const std::exception& error) {
        diagnostic(QStringLiteral("cannot write \"%1\": %2").arg(name, QString::fromUtf8(error.what())));
    }
}

Defaults::ElementWrite Defaults::setListElement(const QString& name, const QString& fileName, ElementText text,
                                                bool appendWhenMissing) {
    if (isSecret(name))
        return ElementWrite::missing;
    const std::string list = key(name);
    const std::string wanted = fileName.toStdString();
    const auto known = std::make_pair(list, wanted);
    // The first write to an element asks the database and waits for the answer. After that the
    // pair is remembered, and later writes are only queued. Methods that replace or remove a list
    // drop its pairs again.
    if (!m_knownElements.contains(known)) {
        enum class Found { element, noElement, plain, absent };
        Found found = Found::absent;
        try {
            found = db().run([&](SQLite::Database& db) {
                const std::optional<bool> isList = isListEntry(db, list);
                if (!isList)
                    return Found::absent;
                if (!*isList)
                    return Found::plain;
                SQLite::Statement find(db, "SELECT 1 FROM elements WHERE list = ? AND kept = 0 AND fileName = ? LIMIT 1");
                find.bind(1, list);
                find.bind(2, wanted);
                return find.executeStep() ? Found::element : Found::noElement;
            });
        } catch (const std::exception& error) {
            diagnostic(QStringLiteral("cannot read \"%1\": %2").arg(name, QString::fromUtf8(error.what())));
            return ElementWrite::missing;
        }
        if (found != Found::element) {
            if (!appendWhenMissing)
                return ElementWrite::missing;
            if (found == Found::plain) {
                // Not a list: the original is kept aside before a list takes its place.
                undecodable(name, "the stored value is not a list");
                m_plain.erase(list);
                try {
                    // Done before the element write is queued, so that a failure can still be
                    // returned as missing. An absent entry needs no such step, because
                    // writeElement() makes the list entry itself.
                    db().run([&](SQLite::Database& db) { makeListEntry(db, list); });
                } catch (const std::exception& error) {
                    diagnostic(QStringLiteral("cannot write \"%1\": %2").arg(name, QString::fromUtf8(error.what())));
                    return ElementWrite::missing;
                }
            }
            // The cache may say "absent" from an earlier read, and entry() would go on answering
            // that although the list now exists.
            m_plain.erase(list);
            m_knownElements.insert(known);
            db().post({list, wanted, std::move(text), true});
            // Tells what the queued write is going to do; the text may not be stored yet.
            // waitForWrites() waits for it, and a failure shows only in the log.
            return ElementWrite::appended;
        }
        m_knownElements.insert(known);
    }
    db().post({list, wanted, std::move(text), appendWhenMissing});
    return ElementWrite::replaced;
}

void Defaults::removeObject(const QString& name) {
    m_decodable.remove(name);
    if (isSecret(name)) {
        setSecret(name, std::nullopt);
        return;
    }
    const std::string stored = key(name);
    if (auto cached = m_plain.find(stored); cached != m_plain.end() && !cached->second)
        return; // known to be absent
    // Absence is cached even if the delete below fails, so in this run the name reads as absent
    // either way.
    m_plain[stored] = std::nullopt;
    std::erase_if(m_knownElements, [&](const auto& known) { return known.first == stored; });
    try {
        db().run([&](SQLite::Database& db) {
            if (!isListEntry(db, stored))
                return;
            SQLite::Transaction transaction(db);
            // Only the live elements go. Originals kept aside under this name stay available to
            // keptUndecodable().
            deleteList(db, stored, 0);
            SQLite::Statement remove(db, "DELETE FROM entries WHERE name = ?");
            remove.bind(1, stored);
            remove.exec();
            transaction.commit();
        });
    } catch (const std::exception& error) {
        diagnostic(QStringLiteral("cannot remove \"%1\": %2").arg(name, QString::fromUtf8(error.what())));
    }
}

void Defaults::undecodable(const QString& name, const char* reason) {
    if (isSecret(name))
        return;
    const std::string stored = key(name);
    bool kept = false;
    try {
        kept = db().run([&](SQLite::Database& db) {
            SQLite::Transaction transaction(db);
            SQLite::Statement query(db, "SELECT list, value FROM entries WHERE name = ?");
            query.bind(1, stored);
            if (!query.executeStep())
                return false;
            const bool list = query.getColumn(0).getInt() != 0;
            std::string plain;
            QByteArray digest;
            if (list) {
                // Reads the elements once just for the digest, one at a time, so a long list does
                // not have to fit in memory as a whole.
                ListDigest digester;
                readElements(db, stored, 0, [&](std::string_view text) {
                    digester.add(text);
                    return true;
                });
                digest = digester.result();
            } else {
                plain = std::string(blobOf(query.getColumn(1)));
                digest = digestOfPlain(plain);
            }
            // The plain value has been copied out, so the read can end before rows are written.
            query.reset();
            SQLite::Statement same(db, "SELECT 1 FROM kept WHERE name = ? AND digest = ?");
            same.bind(1, stored);
            same.bind(2, digest.constData(), int(digest.size()));
            // A value that fails to decode is met again at each read; the digest keeps it from
            // being stored again each time. Returning without a commit leaves the database
            // unchanged.
            if (same.executeStep())
                return false; // already kept
            SQLite::Statement next(db, "SELECT COALESCE(MAX(seq), 0) + 1 FROM kept WHERE name = ?");
            next.bind(1, stored);
            next.executeStep();
            const int64_t seq = next.getColumn(0).getInt64();
            SQLite::Statement insert(db, "INSERT INTO kept(name, seq, digest, value) VALUES(?, ?, ?, ?)");
            insert.bind(1, stored);
            insert.bind(2, seq);
            insert.bind(3, digest.constData(), int(digest.size()));
            // For a list the fourth value stays unbound and is therefore NULL, the mark by which
            // readers know that the content is in elements.
            if (!list)
                bindText(insert, 4, plain);
            insert.exec();
            if (list) {
                // The elements are copied row by row in the database, never read.
                std::vector<std::tuple<int64_t, int64_t, std::optional<std::string>>> elements;
                // The rows are collected first, because the loop below inserts into the same
                // table.
                SQLite::Statement rows(db, "SELECT id, position, fileName FROM elements WHERE list = ? AND kept = 0");
                rows.bind(1, stored);
                while (rows.executeStep()) {
                    std::optional<std::string> fileName;
                    if (!rows.getColumn(2).isNull())
                        fileName = rows.getColumn(2).getString();
                    elements.emplace_back(rows.getColumn(0).getInt64(), rows.getColumn(1).getInt64(), fileName);
                }
                // Moves each key from the old element's range to the copy's while keeping its
                // place. For element 3 copied as element 9, piece 2 goes from 3145730 to 3145730 -
                // 3145728 + 9437184 = 9437186.
                SQLite::Statement copy(db, "INSERT INTO pieces(key, text) SELECT key - ? + ?, text FROM pieces "
                                           "WHERE key >= ? AND key < ?");
                ElementInserter insertCopy(db);
                for (const auto& [id, position, fileName] : elements) {
                    const int64_t copyId = insertCopy.addElement(stored, seq, position, fileName);
                    copy.bind(1, pieceKey(id, 0));
                    copy.bind(2, pieceKey(copyId, 0));
                    copy.bind(3, pieceKey(id, 0));
                    copy.bind(4, pieceKey(id + 1, 0));
                    copy.exec();
                    copy.reset();
                }
            }
            transaction.commit();
            return true;
        });
    } catch (const std::exception& error) {
        diagnostic(QStringLiteral("cannot keep the original of \"%1\" aside: %2")
                       .arg(name, QString::fromUtf8(error.what())));
        return;
    }
    if (kept)
        diagnostic(QStringLiteral("\"%1\" does not decode (%2); it reads as absent and its original is kept "
                                  "in the store's \"undecodable\" section")
                       .arg(name, QString::fromUtf8(reason)));
}

std::optional<json> Defaults::keptUndecodable(const QString& name) {
    const std::string stored = key(name);
    // An original that does not parse is given as its text.
    const auto parsed = [](std::string_view text) {
        // Parsing without exceptions gives a discarded value on bad input, which is replaced by a
        // JSON string holding the raw text.
        json value = parseJson(text, false);
        return value.is_discarded() ? json(std::string(text)) : value;
    };
    try {
        return db().run([&](SQLite::Database& db) -> std::optional<json> {
            SQLite::Statement query(db, "SELECT seq, value FROM kept WHERE name = ? ORDER BY seq");
            query.bind(1, stored);
            // The result has one item for each kept original, oldest first; an original that was a
            // list appears as a nested array. With nothing kept the result is empty, not an empty
            // array.
            json kept = json::array();
            bool any = false;
            while (query.executeStep()) {
                any = true;
                if (!query.getColumn(1).isNull()) {
                    kept.push_back(parsed(blobOf(query.getColumn(1))));
                    continue;
                }
                json list = json::array();
                readElements(db, stored, query.getColumn(0).getInt64(), [&](std::string_view text) {
                    list.push_back(parsed(text));
                    return true;
                });
                kept.push_back(std::move(list));
            }
            return any ? std::optional<json>(std::move(kept)) : std::nullopt;
        });
    } catch (const std::exception& error) {
        diagnostic(QStringLiteral("cannot read \"%1\": %2").arg(name, QString::fromUtf8(error.what())));
        return std::nullopt;
    }
}

// ---- secrets ----------------------------------------------------------------

bool Defaults::isSecret(const QString& name) const { return name == kLoginToken || name == kLoginPwd; }

std::optional<QString> Defaults::secret(const QString& name) {
    auto cached = m_secrets.constFind(name);
    if (cached != m_secrets.constEnd())
        return *cached;
    const auto result = m_keychain.read(name);
    std::optional<QString> value;
    if (result.status == platform::Keychain::Status::ok)
        value = result.value;
    else if (result.status == platform::Keychain::Status::unavailable)
        diagnostic(QStringLiteral("keychain unavailable for \"%1\": %2").arg(name, result.error));
    // Absence and an unavailable keychain are cached as well, so each name is asked for once. A
    // keychain that becomes available later is not noticed until setSecret() changes the value or
    // another Defaults is made.
    m_secrets.insert(name, value);
    return value;
}

void Defaults::setSecret(const QString& name, const std::optional<QString>& value) {
    // The cache answers later reads in this run even when the keychain fails;
    // the secret is then not kept across runs, and never written to the store.
    m_secrets.insert(name, value);
    const QString error = value ? m_keychain.write(name, *value) : m_keychain.remove(name);
    if (!error.isEmpty())
        diagnostic(QStringLiteral("keychain refused \"%1\" (%2); kept for this run only").arg(name, error));
}

// ---- plain entries ----------------------------------------------------------

std::optional<QString> Defaults::string(const QString& name) {
    auto raw = entry(name);
    // A value of another type reads as absent here, but it stays stored and is not copied aside.
    if (!raw || !raw->is_string())
        return std::nullopt;
    return QString::fromStdString(raw->get<std::string>());
}

std::optional<double> Defaults::number(const QString& name) {
    auto raw = entry(name);
    if (!raw || !raw->is_number())
        return std::nullopt;
    // Integers are converted to double, so those beyond 2^53 may be rounded. Booleans do not count
    // as numbers.
    return raw->get<double>();
}

void Defaults::setValue(const QString& name, const QString& value) { setEntry(name, json(value)); }
void Defaults::setValue(const QString& name, double value) { setEntry(name, json(value)); }
void Defaults::setValue(const QString& name, int value) { setEntry(name, json(value)); }

// ---- per-user keys ----------------------------------------------------------

QString Defaults::perUserKeyName(const QString& base) {
    QString userId;
    // An id of "42" or 42 makes "historys" into "historys42". Without a profile, or with an id
    // that is neither text nor an integer, the bare base is returned, so such users share one
    // entry.
    if (auto profile = entry(QStringLiteral("userInfo")); profile && profile->is_object()) {
        auto id = profile->find("userId");
        if (id != profile->end() && id->is_string())
            userId = QString::fromStdString(id->get<std::string>());
        else if (id != profile->end() && id->is_number_integer())
            userId = QString::number(id->get<long long>());
    }
    return base + userId;
}

std::optional<QString> Defaults::integerFormOfWholeNumberId(const QString& id) {
    // "42.0" gives "42" and "-7.00" gives "-7". "42" and "42.5" do not match, so ids that need no
    // change and true fractions are left alone.
    static const QRegularExpression wholeNumber(QStringLiteral("^(-?[0-9]+)\\.0+$"));
    const QRegularExpressionMatch match = wholeNumber.match(id);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1);
}

QStringList Defaults::carryWholeNumberUserIds() {
    // Every base a per-user key name is made of.
    static const QStringList bases = {QStringLiteral("historys"), QStringLiteral("translateSetting"),
                                      QStringLiteral("imageHistorys"), QStringLiteral("docmentHistorys")};
    QStringList carried;
    // The profile comes first, because perUserKeyName() builds names from it: with the id changed
    // to its integer form, the keys point to the names the entries are moved to below.
    if (auto profile = entry(QStringLiteral("userInfo")); profile && profile->is_object()) {
        auto id = profile->find("userId");
        if (id != profile->end() && id->is_string()) {
            if (auto integer = integerFormOfWholeNumberId(QString::fromStdString(id->get<std::string>()))) {
                *id = integer->toStdString();
                m_decodable.remove(QStringLiteral("userInfo"));
                setEntry(QStringLiteral("userInfo"), *profile);
            }
        }
    }
    // The names only: nothing of a list is read unless it is carried.
    std::vector<std::pair<std::string, std::string>> renames;
    try {
        db().run([&](SQLite::Database& db) {
            // LIKE only narrows the choice to names with a dot; the check of base and id below
            // decides. "historys42.0" yields the pair "historys42.0" and "historys42". The renames
            // wait until this query has ended.
            SQLite::Statement names(db, "SELECT name FROM entries WHERE name LIKE '%.%'");
            while (names.executeStep()) {
                const std::string stored = names.getColumn(0).getString();
                const QString name = QString::fromStdString(stored);
                for (const QString& base : bases) {
                    if (!name.startsWith(base)) continue;
                    if (auto integer = integerFormOfWholeNumberId(name.mid(base.size())))
                        renames.emplace_back(stored, key(base + *integer));
                }
            }
        });
    } catch (const std::exception& error) {
        diagnostic(QStringLiteral("cannot read the entries' names: %1").arg(QString::fromUtf8(error.what())));
        return carried;
    }
    // Each entry moves in a transaction of its own, so one that fails stays under its old name and
    // does not hold back the others.
    for (const auto& [from, to] : renames) {
        bool moved = false;
        try {
            moved = db().run([&](SQLite::Database& db) {
                SQLite::Transaction transaction(db);
                const std::optional<bool> source = isListEntry(db, from);
                const std::optional<bool> target = isListEntry(db, to);
                if (!source)
                    return false;
                if (target && !(*source && *target))
                    return false; // two different values: both stay
                if (target) {
                    // Two lists: the carried elements first, without repeats.
                    // The target's elements are known by their value's text
                    // fingerprint; a match is compared as values.
                    std::unordered_set<uint64_t> targetTexts;
                    readElements(db, to, 0, [&](std::string_view text) {
                        const json value = parseJson(text, false);
                        // Dumping the parsed value evens out spacing and key order, so equal
                        // values give equal fingerprints however they were written. Text that does
                        // not parse is compared as it stands.
                        const std::string canonical = value.is_discarded() ? std::string(text) : value.dump();
                        targetTexts.insert(fingerprint(canonical));
                        return true;
                    });
                    std::vector<int64_t> sourceIds;
                    // Runs parallel to sourceIds: both follow the order of position, so index i
                    // means the same element in each.
                    std::vector<bool> repeated;
                    {
                        SQLite::Statement ids(db, "SELECT id FROM elements WHERE list = ? AND kept = 0 ORDER BY position");
                        ids.bind(1, from);
                        while (ids.executeStep())
                            sourceIds.push_back(ids.getColumn(0).getInt64());
                    }
                    readElements(db, from, 0, [&](std::string_view text) {
                        const json value = parseJson(text, false);
                        const std::string canonical = value.is_discarded() ? std::string(text) : value.dump();
                        bool same = false;
                        // The fingerprint is only a quick first test. A match is confirmed against
                        // the target's values, so two different elements with the same fingerprint
                        // are both kept. Elements are compared with the target list only, not with
                        // each other.
                        if (targetTexts.contains(fingerprint(canonical))) {
                            // Confirmed against the target's values.
                            readElements(db, to, 0, [&](std::string_view other) {
                                const json otherValue = parseJson(other, false);
                                same = value.is_discarded() ? other == text : otherValue == value;
                                return !same;
                            });
                        }
                        repeated.push_back(same);
                        return true;
                    });
                    SQLite::Statement first(db, "SELECT COALESCE(MIN(position), 0) FROM elements WHERE list = ? AND kept = 0");
                    first.bind(1, to);
                    first.executeStep();
                    const int64_t carriedCount = std::count(repeated.begin(), repeated.end(), false);
                    // Places the carried elements directly before the target's first one. If that
                    // is at 0 and three of five source elements are new, they get -3, -2 and -1.
                    // Negative positions are fine, since only their order counts, and they cannot
                    // collide with existing ones.
                    int64_t position = first.getColumn(0).getInt64() - carriedCount;
                    SQLite::Statement move(db, "UPDATE elements SET list = ?, position = ? WHERE id = ?");
                    for (size_t i = 0; i < sourceIds.size(); ++i) {
                        if (repeated[i]) {
                            deleteElementPieces(db, sourceIds[i]);
                            SQLite::Statement remove(db, "DELETE FROM elements WHERE id = ?");
                            remove.bind(1, sourceIds[i]);
                            remove.exec();
                            continue;
                        }
                        // Only list and position change. The id stays, so the pieces, whose keys
                        // contain it, need not be touched.
                        move.bind(1, to);
                        move.bind(2, position++);
                        move.bind(3, sourceIds[i]);
                        move.exec();
                        move.reset();
                    }
                    SQLite::Statement remove(db, "DELETE FROM entries WHERE name = ?");
                    remove.bind(1, from);
                    remove.exec();
                } else {
                    SQLite::Statement rename(db, "UPDATE entries SET name = ? WHERE name = ?");
                    rename.bind(1, to);
                    rename.bind(2, from);
                    rename.exec();
                    // Kept originals remain under the old name, as only rows with kept = 0 move.
                    SQLite::Statement elements(db, "UPDATE elements SET list = ? WHERE list = ? AND kept = 0");
                    elements.bind(1, to);
                    elements.bind(2, from);
                    elements.exec();
                }
                transaction.commit();
                return true;
            });
        } catch (const std::exception& error) {
            diagnostic(QStringLiteral("cannot carry \"%1\": %2")
                           .arg(QString::fromStdString(from), QString::fromUtf8(error.what())));
            continue;
        }
        if (!moved)
            continue;
        // Both names are forgotten, as the target may have been cached as absent. The known
        // elements are cleared too, because they are remembered under list names that have just
        // changed.
        m_plain.erase(from);
        m_plain.erase(to);
        m_knownElements.clear();
        m_decodable.remove(QString::fromStdString(from));
        m_decodable.remove(QString::fromStdString(to));
        carried << QString::fromStdString(to);
    }
    return carried;
}

Defaults::OptionalKey<TranslateSettingModel> Defaults::translateSettingKey() {
    // The name is built from the stored profile at each call. A key held while another user logs
    // in would still point to the previous user's entry.
    return {shared().perUserKeyName(QStringLiteral("translateSetting"))};
}

Defaults::Key<std::vector<PictureHistoryModel>> Defaults::imageHistorysKey() {
    return {shared().perUserKeyName(QStringLiteral("imageHistorys")), {}};
}

Defaults::OptionalKey<DocumentTranslationModel> Defaults::docmentHistorysKey() {
    return {shared().perUserKeyName(QStringLiteral("docmentHistorys"))};
}
