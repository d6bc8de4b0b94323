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
// only one element ever exists as a tree of values. What a whole parse of the
// document would read is carried (of two equal keys, the last), and where a
// part cannot be read the rest is carried still: a value nested deeper than
// kMaxJsonDepth, or a list element too long to keep, is skipped and the ones
// around it carried; at a point where the text stops being JSON (a document
// cut short), everything read whole before it is carried.
class DocumentCarrier : public nlohmann::json_sax<json> {
public:
    explicit DocumentCarrier(SQLite::Database& db) : m_db(db), m_insert(db) {}

    // The document's "values" is an object: a preferences document.
    bool isPreferences() const { return m_sawValues; }
    size_t entries() const { return m_entries; }
    // What could not be carried, for the user, in the order met; empty when
    // the whole document was.
    const QStringList& missed() const { return m_missed; }

    // After the parse stopped where the document is damaged: the value being
    // read is dropped, what was read whole is finished.
    void stoppedAtDamage() {
        if (m_capturing)
            missedValue(m_captureSlot, QStringLiteral("不完整"));
        if (m_damageAt)
            m_missed << QStringLiteral("文件第 %1 字节之后的全部内容（文件不完整或有错）").arg(*m_damageAt);
        m_capturing = false;
        while (!m_stack.empty()) {
            finish(m_stack.back());
            m_stack.pop_back();
        }
    }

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
        if (m_skipping)
            return true;
        (m_capturing ? m_key : m_stack.back().key) = name;
        return true;
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        m_damageAt = position;
        return false;
    }

private:
    enum class Role { root, values, undecodable, list, keptArray, keptList };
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
        }
        return Slot::skip;
    }

    bool scalar(json value) {
        if (m_skipping)
            return true;
        if (m_capturing)
            return add(std::move(value));
        switch (slot()) {
        case Slot::root: return false; // must be an object
        case Slot::values:
            // A whole parse reads this "values" unless a later one follows.
            forgetValues();
            m_sawValues = false;
            return true;
        case Slot::undecodable:
            forgetKept();
            m_missed << QStringLiteral("无法解析的原始数据（格式不对）");
            return true;
        case Slot::skip: return true;
        default: return deliver(slot(), std::move(value));
        }
    }

    // From here to the end of the container just opened, nothing is read.
    void skipContainer() {
        m_skipping = true;
        m_skipUntil = m_depth - 1;
    }

    bool open(json container) {
        ++m_depth;
        if (m_skipping)
            return true;
        if (m_depth > kMaxJsonDepth) {
            if (!m_capturing)
                return false;
            // Only a captured value nests this deep: it is skipped whole.
            missedValue(m_captureSlot, QStringLiteral("嵌套过深"));
            m_capturing = false;
            m_captured = json();
            m_captureStack.clear();
            m_skipping = true;
            m_skipUntil = m_captureDepth - 1;
            return true;
        }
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
            // Of two "values", a whole parse reads the last.
            forgetValues();
            if (isArray) {
                m_sawValues = false;
                skipContainer();
                return true;
            }
            m_sawValues = true;
            m_stack.emplace_back(Role::values);
            return true;
        case Slot::undecodable:
            forgetKept();
            if (isArray) {
                m_missed << QStringLiteral("无法解析的原始数据（格式不对）");
                skipContainer();
                return true;
            }
            m_stack.emplace_back(Role::undecodable);
            return true;
        case Slot::skip:
            skipContainer();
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
                forgetKeptOf(m_stack.back().key);
                m_stack.emplace_back(Role::keptArray, m_stack.back().key);
                return true;
            }
            break;
        case Slot::original:
            if (isArray) {
                Level level(Role::keptList, m_stack.back().name);
                level.seq = nextKeptSeq(m_db, level.name);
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
        m_captureDepth = m_depth;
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
        if (m_skipping) {
            if (m_depth == m_skipUntil)
                m_skipping = false;
            return true;
        }
        if (m_capturing) {
            m_captureStack.pop_back();
            if (!m_captureStack.empty())
                return true;
            m_capturing = false;
            return deliver(m_captureSlot, std::exchange(m_captured, json()));
        }
        finish(m_stack.back());
        m_stack.pop_back();
        return true;
    }

    // A level read to its end (or to where the document is damaged).
    void finish(const Level& level) {
        if (level.role != Role::keptList)
            return;
        SQLite::Statement update(m_db, "UPDATE kept SET digest = ? WHERE name = ? AND seq = ?");
        const QByteArray digest = level.digest->result();
        update.bind(1, digest.constData(), int(digest.size()));
        update.bind(2, level.name);
        update.bind(3, level.seq);
        update.exec();
    }

    // What a later key of the same name replaces in a whole parse.
    void forgetValues() {
        if (m_entries == 0)
            return;
        deleteElements("kept = 0");
        m_db.exec("DELETE FROM entries");
        m_entries = 0;
    }
    void forgetKept() {
        deleteElements("kept <> 0");
        m_db.exec("DELETE FROM kept");
    }
    void forgetKeptOf(const std::string& name) {
        SQLite::Statement seqs(m_db, "SELECT seq FROM kept WHERE name = ?");
        seqs.bind(1, name);
        std::vector<int64_t> kept;
        while (seqs.executeStep())
            kept.push_back(seqs.getColumn(0).getInt64());
        for (int64_t seq : kept)
            deleteList(m_db, name, seq);
        SQLite::Statement remove(m_db, "DELETE FROM kept WHERE name = ?");
        remove.bind(1, name);
        remove.exec();
    }
    void deleteElements(const char* which) {
        std::vector<int64_t> ids;
        SQLite::Statement query(m_db, std::string("SELECT id FROM elements WHERE ") + which);
        while (query.executeStep())
            ids.push_back(query.getColumn(0).getInt64());
        for (int64_t id : ids)
            deleteElementPieces(m_db, id);
        m_db.exec(std::string("DELETE FROM elements WHERE ") + which);
    }

    // Says what the value being read in `where` belonged to, and why it was not carried.
    void missedValue(Slot where, const QString& why) {
        const Level& parent = m_stack.back();
        const QString name = userWordsFor(QString::fromStdString(
            where == Slot::entry || where == Slot::kept ? parent.key : parent.name));
        switch (where) {
        case Slot::entry: m_missed << QStringLiteral("%1（%2）").arg(name, why); break;
        case Slot::element: m_missed << QStringLiteral("%1中的一项（%2）").arg(name, why); break;
        default: m_missed << QStringLiteral("%1的原始数据（%2）").arg(name, why); break;
        }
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
            const Defaults::StoredText stored(text);
            if (!ElementInserter::fits(stored)) {
                missedValue(where, QStringLiteral("过长"));
                return true;
            }
            m_insert.add(parent.name, where == Slot::element ? 0 : parent.seq, parent.position++,
                         Defaults::fileNameOf(value), stored);
            if (where == Slot::keptElement)
                parent.digest->add(text);
            return true;
        }
        case Slot::kept: // not a list of originals: one original
            forgetKeptOf(parent.key);
            [[fallthrough]];
        case Slot::original: {
            const std::string name = where == Slot::kept ? parent.key : parent.name;
            const std::string text = value.dump();
            const QByteArray digest = digestOfPlain(text);
            SQLite::Statement insert(m_db, "INSERT INTO kept(name, seq, digest, value) VALUES(?, ?, ?, ?)");
            insert.bind(1, name);
            insert.bind(2, nextKeptSeq(m_db, name));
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
    QStringList m_missed;
    std::optional<size_t> m_damageAt; // where the text stops being JSON
    // Skipping a value to the end of its container, at depth m_skipUntil.
    bool m_skipping = false;
    int m_skipUntil = 0;
    // The value being taken whole.
    bool m_capturing = false;
    Slot m_captureSlot = Slot::skip;
    int m_captureDepth = 0;
    json m_captured;
    std::vector<json*> m_captureStack;
    std::string m_key;
};

} // namespace

// Carries the document into a new store, made under another name and
// put in place whole once complete; the document is then set aside. A
// document damaged in places is carried as far as it can be read and kept
// aside as "corrupt"; the user is told what could not be carried.
// False when this run must not touch the disk.
bool Defaults::Store::carry(const QString& document) {
    const QString making = m_path + QStringLiteral(".carrying");
    const auto removeMaking = [&] {
        for (const char* companion : {"", "-journal", "-wal", "-shm"})
            QFile::remove(making + QLatin1String(companion));
    };
    removeMaking();
    std::ifstream in(QFile::encodeName(document).toStdString(), std::ios::binary);
    if (!in) {
        inMemory(QStringLiteral("cannot read %1; changes are kept for this run only").arg(document));
        return false;
    }
    std::array<char, 1 << 16> buffer{};
    in.rdbuf()->pubsetbuf(buffer.data(), std::streamsize(buffer.size()));
    bool preferences = false;
    QStringList missed;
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
        if (!json::sax_parse(in, &carrier, nlohmann::detail::input_format_t::json, true))
            carrier.stoppedAtDamage();
        preferences = carrier.isPreferences();
        missed = carrier.missed();
        entries = carrier.entries();
        if (preferences) {
            transaction.commit();
            db.exec("PRAGMA journal_mode = WAL");
        }
    } catch (const SQLite::Exception& error) {
        removeMaking();
        inMemory(QStringLiteral("cannot carry %1 into %2 (%3); changes are kept for this run only")
                     .arg(document, m_path, QString::fromUtf8(error.what())));
        return false;
    } catch (const json::exception&) {
        preferences = false;
    } catch (const std::exception& error) {
        // Out of memory, say: nothing is lost, the next start tries again.
        removeMaking();
        inMemory(QStringLiteral("cannot carry %1 into %2 (%3); changes are kept for this run only")
                     .arg(document, m_path, QString::fromUtf8(error.what())));
        return false;
    }
    in.close();
    if (!preferences) {
        removeMaking();
        const QString aside = asideName(document, QStringLiteral(".corrupt-"));
        if (!QFile::rename(document, aside)) {
            inMemory(QStringLiteral("%1 is not a preferences document and could not be set aside; "
                                    "changes are kept for this run only")
                         .arg(document));
            return false;
        }
        diagnostic(QStringLiteral("%1 is not a preferences document; kept it as %2 and started empty")
                       .arg(document, aside));
        tellDamage(QStringLiteral("早先版本的设置文件已损坏，其中的设置和历史记录未能恢复。原文件已原样保存为：%1")
                       .arg(QDir::toNativeSeparators(aside)));
        return true;
    }
    if (!QFile::rename(making, m_path)) {
        inMemory(QStringLiteral("cannot put %1 in place; changes are kept for this run only").arg(m_path));
        return false;
    }
    const bool whole = missed.isEmpty();
    const QString aside = asideName(document, whole ? QStringLiteral(".carried-") : QStringLiteral(".corrupt-"));
    const bool setAside = QFile::rename(document, aside);
    const QString kept = setAside ? aside : document;
    if (whole) {
        diagnostic(QStringLiteral("carried %1 entries of %2 into %3; the document is kept as %4")
                       .arg(entries)
                       .arg(document, m_path, kept));
        return true;
    }
    diagnostic(QStringLiteral("%1 is damaged: carried %2 entries into %3, not %4; the document is kept as %5")
                   .arg(document)
                   .arg(entries)
                   .arg(m_path, missed.join(QStringLiteral("; ")), kept));
    tellDamage(QStringLiteral("早先版本的设置文件已损坏，能读出的设置和历史记录已恢复，以下内容未能恢复：%1。"
                              "原文件已原样保存为：%2")
                   .arg(missed.join(QStringLiteral("；")), QDir::toNativeSeparators(kept)));
    return true;
}
