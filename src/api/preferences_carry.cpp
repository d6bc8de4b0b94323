#include "api/preferences_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <SQLiteCpp/Transaction.h>

#include <array>
#include <fstream>
#include <memory>
#include <utility>

using namespace prefs;
using nlohmann::json;

namespace {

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
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(json::object()); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool key(string_t& name) override {
        (m_capturing ? m_key : m_stack.back().key) = name;
        return true;
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Role { root, values, undecodable, list, keptArray, keptList, skip };
    struct Level {
        explicit Level(Role role, std::string name = {}) : role(role), name(std::move(name)) {}
        Role role;
        std::string key;        // the last key read at this level
        std::string name;       // the entry a list or kept original belongs to
        int64_t position = 0;   // the next element's place
        int64_t seq = 0;        // a kept list's number
        std::shared_ptr<ListDigest> digest; // a kept list's
    };
    enum class Slot { root, values, undecodable, skip, entry, element, kept, original, keptElement };

    // What the next value at the top level is.
    Slot slot() const {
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
            m_stack.emplace_back(Role::skip);
            return true;
        case Slot::entry:
            if (isArray) {
                Level level(Role::list, m_stack.back().key);
                deleteList(m_db, level.name, 0);
                makeListEntry(m_db, level.name);
                ++m_entries;
                m_stack.push_back(std::move(level));
                return true;
            }
            break;
        case Slot::kept:
            if (isArray) {
                m_stack.emplace_back(Role::keptArray, m_stack.back().key);
                return true;
            }
            break;
        case Slot::original:
            if (isArray) {
                Level level(Role::keptList, m_stack.back().name);
                level.seq = nextSeq(level.name);
                level.digest = std::make_shared<ListDigest>();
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
            if (!m_captureStack.empty())
                return true;
            m_capturing = false;
            return deliver(m_captureSlot, std::exchange(m_captured, json()));
        }
        Level level = std::move(m_stack.back());
        m_stack.pop_back();
        if (level.role == Role::keptList) {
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
        SQLite::Statement query(m_db, "SELECT COALESCE(MAX(seq), 0) + 1 FROM kept WHERE name = ?");
        query.bind(1, name);
        query.executeStep();
        return query.getColumn(0).getInt64();
    }

    bool deliver(Slot where, json value) {
        Level& parent = m_stack.back();
        switch (where) {
        case Slot::entry: {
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
            if (where == Slot::keptElement)
                parent.digest->add(text);
            return true;
        }
        case Slot::kept: // not a list of originals: one original
        case Slot::original: {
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

// Carries the document into a new store, made under another name and
// put in place whole once complete; the document is then set aside.
// False when this run must not touch the disk.
bool Defaults::Store::carry(const QString& document) {
    const QString making = m_path + QStringLiteral(".carrying");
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
        SQLite::Transaction transaction(db);
        DocumentCarrier carrier(db);
        valid = json::sax_parse(in, &carrier, nlohmann::detail::input_format_t::json, true) && carrier.complete();
        entries = carrier.entries();
        if (valid) {
            transaction.commit();
            db.exec("PRAGMA journal_mode = WAL");
        }
    } catch (const SQLite::Exception& error) {
        for (const char* companion : {"", "-journal", "-wal", "-shm"})
            QFile::remove(making + QLatin1String(companion));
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
        if (!QFile::rename(document, aside)) {
            inMemory(QStringLiteral("%1 is not a preferences document and could not be set aside; "
                                    "changes are kept for this run only")
                         .arg(document));
            return false;
        }
        diagnostic(QStringLiteral("%1 is not a preferences document; kept it as %2 and started empty")
                       .arg(document, aside));
        return true;
    }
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
