#include "store/preferences_store.h"
#include "store/carry_text.h"
#include "common/json_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <istream>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

using namespace prefs;
using nlohmann::json;

namespace {

// ---- carrying an earlier version's document ----------------------------------------

// Reads the document as a stream of parse events and hands the store each
// entry, each list element and each kept original as soon as it is complete:
// no element ever exists as a tree of values, only as its text, made as the
// events come as a whole parse would write it again (members in order of
// their keys, of two equal keys the last). What a whole parse of the
// document would read is carried (of two equal keys, the last), and where a
// part cannot be read the rest is carried still: a value nested deeper than
// kMaxJsonDepth, or a list element too long to keep, is skipped and the ones
// around it carried; at a point where the text stops being JSON (a document
// cut short), everything read whole before it is carried, and a value the
// damage reached (a number cut short) is not.
class DocumentCarrier : public prefs::DocumentEvents {
public:
    explicit DocumentCarrier(SQLite::Database& db) : m_db(db), m_insert(db) {}

    // The document's "values" is an object: a preferences document.
    bool isPreferences() const { return m_sawValues; }
    size_t entries() const { return m_entries; }
    // What could not be carried, for the user, in the order met; empty when
    // the whole document was.
    const QStringList& missed() const { return m_missed; }
    // Where the text stops being JSON, once the parse stopped there.
    std::optional<size_t> damageAt() const { return m_damageAt; }

    // After the parse stopped where the document is damaged: the value being
    // read is dropped, what was read whole is finished, and the user is told
    // what was stored after the damage: the rest of the list it is in, and
    // the entries whose names still stand after it (`entriesAfter`), or
    // every setting stored after it when none do.
    void stoppedAtDamage(const std::vector<std::string>& entriesAfterDamage) {
        if (m_capturing)
            missedValue(m_captureSlot, QStringLiteral("不完整"));
        else if (!m_stack.empty() && m_stack.back().role == Role::values && m_stack.back().valueDue)
            missedValue(Slot::entry, QStringLiteral("不完整")); // a value cut before it was read whole
        if (m_damageAt) {
            const bool inValues = m_stack.size() >= 2 && m_stack[1].role == Role::values;
            if (m_stack.size() >= 3 && m_stack[2].role == Role::list)
                m_missed << QStringLiteral("%1中其后的各项").arg(userWordsFor(QString::fromStdString(m_stack[2].name)));
            QStringList after;
            for (const std::string& name : entriesAfterDamage) {
                const QString words = userWordsFor(QString::fromStdString(name));
                if (!after.contains(words))
                    after << words;
            }
            if (inValues && !after.isEmpty())
                m_missed << QStringLiteral("此后保存的%1等").arg(after.join(QStringLiteral("、")));
            else
                m_missed << QStringLiteral("此后保存的全部设置和记录（文件不完整或有错）");
        }
        m_capturing = false;
        m_captureStack.clear();
        m_captured = {};
        while (!m_stack.empty()) {
            finish(m_stack.back());
            m_stack.pop_back();
        }
    }

    bool literal(json value) override { return scalar(std::move(value)); }
    bool number(json value, int after) override {
        if (m_skipping || m_capturing || m_stack.empty())
            return scalar(std::move(value));
        // A number is whole when what ended it is a space, a comma or a
        // closing bracket; one the document's end or junk ended may have
        // been longer ("1" of "14" cut short) and is not read as a value.
        if (after == ' ' || after == '\t' || after == '\n' || after == '\r' || after == ',' || after == ']' ||
            after == '}')
            return scalar(std::move(value));
        const Slot where = slot();
        if (where != Slot::skip && where != Slot::values && where != Slot::undecodable)
            missedValue(where, QStringLiteral("不完整"));
        m_stack.back().valueDue = false;
        return true; // the read stops at what follows
    }
    // A text is written as a dump writes it as its parts come: into the
    // value being taken whole, or on its own when it is a value by itself,
    // and not at all where nothing keeps it.
    void textBegins() override {
        m_textTo = TextTo::nothing;
        if (m_skipping)
            return;
        if (m_capturing) {
            capturedValueBegins();
            m_textTo = TextTo::captured;
            m_textStart = m_captured.size();
            m_textIsFileName = m_fileNameDue;
            m_fileNameText.clear();
            m_captured.append('"');
            return;
        }
        const Slot where = slot();
        if (where == Slot::root || where == Slot::values || where == Slot::undecodable || where == Slot::skip) {
            m_textTo = TextTo::placeOnly; // what it is matters, not its text
            return;
        }
        m_textTo = TextTo::alone;
        m_alone.clear();
        m_alone.append('"');
    }
    void textPart(std::string_view part) override {
        if (m_textTo == TextTo::alone)
            m_alone.appendEscaped(part);
        if (m_textTo != TextTo::captured)
            return;
        m_captured.appendEscaped(part);
        if (m_textIsFileName) {
            // A "fileName" longer than a name is no name.
            if (m_captured.size() - m_textStart < kLongestFileName)
                m_fileNameText.append(part);
            else
                m_textIsFileName = false;
        }
    }
    bool textEnds() override {
        switch (std::exchange(m_textTo, TextTo::nothing)) {
        case TextTo::nothing: return true;
        case TextTo::captured:
            m_captured.append('"');
            if (m_textIsFileName && m_captured.size() - m_textStart < kLongestFileName)
                m_fileName = std::move(m_fileNameText);
            m_fileNameDue = false;
            m_textIsFileName = false;
            return true;
        case TextTo::alone: m_alone.append('"'); break;
        case TextTo::placeOnly: break;
        }
        return placed(m_alone, std::nullopt);
    }
    bool open(bool isArray) override { return opened(isArray); }
    bool key(std::string name) override {
        if (m_skipping)
            return true;
        if (m_capturing) {
            capturedKey(name);
        } else {
            m_stack.back().key = std::move(name);
            m_stack.back().valueDue = true;
        }
        return true;
    }
    bool close() override { return closed(); }
    void damaged(size_t position) override { m_damageAt = position; }

private:
    enum class Role { root, values, undecodable, list, keptArray, keptList };
    struct Level {
        explicit Level(Role role, std::string name = {}) : role(role), name(std::move(name)) {}
        Role role;
        std::string key;        // the last key read at this level
        bool valueDue = false;  // its value not begun yet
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
        if (m_capturing) { // not a text: those come in parts
            capturedValueBegins();
            m_fileNameDue = false;
            appendDump(m_captured, value);
            return true;
        }
        TextParts text = TextOf(value.dump());
        return placed(text, prefs::fileNameOf(value));
    }

    // A value that holds no other as a dump writes it: a literal or a
    // whole number in its digits, without the dump's own machinery.
    static void appendDump(TextParts& to, const json& value) {
        std::array<char, 24> digits{};
        std::to_chars_result written{};
        switch (value.type()) {
        case json::value_t::null: to.append("null"); return;
        case json::value_t::boolean: to.append(value.get<bool>() ? "true" : "false"); return;
        case json::value_t::number_integer:
            written = std::to_chars(digits.data(), digits.data() + digits.size(), value.get<int64_t>());
            break;
        case json::value_t::number_unsigned:
            written = std::to_chars(digits.data(), digits.data() + digits.size(), value.get<uint64_t>());
            break;
        default: to.append(value.dump()); return;
        }
        to.append(std::string_view(digits.data(), size_t(written.ptr - digits.data())));
    }

    // A value read whole at the top level, `text` as a dump writes it.
    bool placed(TextParts& text, const std::optional<std::string>& fileName) {
        if (!m_stack.empty())
            m_stack.back().valueDue = false;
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
        default: return deliver(slot(), text, fileName);
        }
    }

    // From here to the end of the container just opened, nothing is read.
    void skipContainer() {
        m_skipping = true;
        m_skipUntil = m_depth - 1;
    }

    bool opened(bool isArray) {
        ++m_depth;
        if (m_skipping)
            return true;
        if (m_depth > kMaxJsonDepth) {
            if (!m_capturing)
                return false;
            // Only a captured value nests this deep: it is skipped whole.
            missedValue(m_captureSlot, QStringLiteral("嵌套过深"));
            m_capturing = false;
            m_captureStack.clear();
            m_captured = {};
            m_skipping = true;
            m_skipUntil = m_captureDepth - 1;
            return true;
        }
        if (m_capturing) {
            capturedValueBegins();
            m_fileNameDue = false;
            m_captureStack.emplace_back(!isArray, m_captured.size());
            m_captured.append(isArray ? '[' : '{');
            return true;
        }
        const Slot where = slot();
        if (!m_stack.empty())
            m_stack.back().valueDue = false;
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
        // A value taken whole: its text made until it closes.
        m_capturing = true;
        m_captureSlot = where;
        m_captureDepth = m_depth;
        m_captureStack.clear();
        m_captured.clear(); // its memory kept for the next value
        m_fileName.reset();
        m_fileNameDue = false;
        m_captureStack.emplace_back(!isArray, 0);
        m_captured.append(isArray ? '[' : '{');
        return true;
    }

    static TextParts TextOf(std::string_view text) {
        TextParts parts;
        parts.append(text);
        return parts;
    }

    // A container being taken whole. Its text is made in m_captured as the
    // events come, as a dump of its tree would write it; an object's members
    // are put in their keys' order when it closes, unless they came so.
    struct Capture {
        Capture(bool object, size_t start) : object(object), start(start) {}
        bool object;
        size_t start;         // where its bracket is in m_captured
        bool empty = true;
        bool inOrder = true;  // each key after the one before it
        std::string lastKey;
        size_t members = 0;
    };

    // An item of the array being taken is about to be written.
    void capturedValueBegins() {
        Capture& parent = m_captureStack.back();
        if (parent.object)
            return; // its key wrote the comma
        if (!parent.empty)
            m_captured.append(',');
        parent.empty = false;
    }

    void capturedKey(const std::string& name) {
        Capture& parent = m_captureStack.back();
        if (!parent.empty)
            m_captured.append(',');
        ++parent.members;
        if (parent.inOrder) {
            if (!parent.empty && !(parent.lastKey < name))
                parent.inOrder = false;
            else
                parent.lastKey = name;
        }
        parent.empty = false;
        appendQuoted(name);
        m_captured.append(':');
        if (m_captureStack.size() == 1 && name == "fileName") {
            m_fileNameDue = true; // a later "fileName" replaces an earlier one
            m_fileName.reset();
        }
    }

    // A key as a dump writes it: quoted, and escaped where JSON needs it.
    void appendQuoted(std::string_view text) {
        m_captured.append('"');
        m_captured.appendEscaped(text);
        m_captured.append('"');
    }

    // The members of the object from `start` to the end of m_captured put in
    // their keys' order, of two equal keys the last only, as a tree of them
    // would hold them. Each member is known by where its text lies, in
    // offsets from `start` as narrow as the object's length allows, and its
    // key compared where it lies: the index takes no more than a few bytes
    // a member, whatever the keys.
    void putInOrder(size_t start, size_t members) {
        if (m_captured.size() - start <= std::numeric_limits<uint32_t>::max())
            putInOrder<uint32_t>(start, members);
        else
            putInOrder<uint64_t>(start, members);
    }
    template <class Offset>
    void putInOrder(size_t start, size_t count) {
        struct Member {
            Offset from, to; // from `start`
        };
        std::vector<Member> members;
        members.reserve(count);
        const size_t end = m_captured.size();
        // The members' bounds: the commas outside of strings and of nested values.
        size_t from = start + 1;
        int depth = 0;
        bool inString = false, escaped = false;
        for (size_t i = from; i <= end; ++i) {
            const char c = i < end ? m_captured.at(i) : ',';
            if (inString) {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                --depth;
            } else if (c == ',' && depth == 0) {
                members.push_back({Offset(from - start), Offset(i - start)});
                from = i + 1;
            }
        }
        // Of two equal keys the one written later comes later, and is kept.
        std::sort(members.begin(), members.end(), [&](const Member& a, const Member& b) {
            const int order = compareKeys(start + a.from, start + b.from);
            return order != 0 ? order < 0 : a.from < b.from;
        });
        // A part wholly inside the object is let go as soon as every member
        // in it is copied, a long member's part by part as it is copied: no
        // member is ever held twice.
        constexpr size_t kPart = TextParts::kPart;
        const size_t firstInside = (start + 1 + kPart - 1) / kPart;
        std::vector<uint32_t> waiting(m_captured.partCount(), 0);
        for (const Member& member : members) {
            for (size_t part = (start + member.from) / kPart; part <= (start + member.to - 1) / kPart; ++part)
                ++waiting[part];
        }
        TextParts ordered;
        for (size_t i = 0; i < members.size(); ++i) {
            const size_t memberFrom = start + members[i].from, memberTo = start + members[i].to;
            // Of two equal keys the later replaces the earlier.
            const bool kept = i + 1 == members.size() || compareKeys(start + members[i + 1].from, memberFrom) != 0;
            if (kept && ordered.size() > 0)
                ordered.append(',');
            for (size_t part = memberFrom / kPart; part <= (memberTo - 1) / kPart; ++part) {
                if (kept) {
                    m_captured.read(std::max(memberFrom, part * kPart), std::min(memberTo, (part + 1) * kPart),
                                    [&](std::string_view text) { ordered.append(text); });
                }
                if (--waiting[part] == 0 && part >= firstInside)
                    m_captured.letGo(part);
            }
        }
        std::vector<Member>().swap(members);
        m_captured.cut(start + 1);
        ordered.drainTo([&](std::string_view part) { m_captured.append(part); });
    }

    // The byte of a key's text in m_captured at `at` (as a dump writes it,
    // after its opening quote), its escapes undone: the byte and where the
    // next one is; -1 at its closing quote.
    std::pair<int, size_t> keyByte(size_t at) const {
        const auto byte = [&](size_t i) { return static_cast<unsigned char>(m_captured.at(i)); };
        const int c = byte(at);
        if (c == '"')
            return {-1, at};
        if (c != '\\')
            return {c, at + 1};
        switch (byte(at + 1)) {
        case 'b': return {'\b', at + 2};
        case 't': return {'\t', at + 2};
        case 'n': return {'\n', at + 2};
        case 'f': return {'\f', at + 2};
        case 'r': return {'\r', at + 2};
        case 'u': { // "\u00XX": a control character
            const auto hex = [&](size_t i) {
                const int h = byte(i);
                return h <= '9' ? h - '0' : h - 'a' + 10;
            };
            return {hex(at + 4) * 16 + hex(at + 5), at + 6};
        }
        default: return {byte(at + 1), at + 2}; // '"' or '\\'
        }
    }
    // The order of the keys of the members whose texts begin at `a` and
    // `b` in m_captured, as std::string orders them.
    int compareKeys(size_t a, size_t b) const {
        ++a;
        ++b;
        for (;;) {
            const auto [ca, nextA] = keyByte(a);
            const auto [cb, nextB] = keyByte(b);
            if (ca != cb)
                return ca < cb ? -1 : 1;
            if (ca < 0)
                return 0;
            a = nextA;
            b = nextB;
        }
    }

    bool closed() {
        --m_depth;
        if (m_skipping) {
            if (m_depth == m_skipUntil)
                m_skipping = false;
            return true;
        }
        if (m_capturing) {
            const Capture& done = m_captureStack.back();
            if (!done.inOrder)
                putInOrder(done.start, done.members);
            m_captured.append(done.object ? '}' : ']');
            m_captureStack.pop_back();
            if (!m_captureStack.empty())
                return true;
            m_capturing = false;
            return deliver(m_captureSlot, m_captured, std::exchange(m_fileName, std::nullopt));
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

    // Hands on the value's text, which is left empty.
    bool deliver(Slot where, TextParts& text, const std::optional<std::string>& fileName) {
        Level& parent = m_stack.back();
        switch (where) {
        case Slot::entry: {
            deleteList(m_db, parent.key, 0);
            putPlainEntry(m_db, parent.key, text.take());
            ++m_entries;
            return true;
        }
        case Slot::element:
        case Slot::keptElement: {
            m_builder.expect(text.size());
            text.drainTo([&](std::string_view part) { m_builder.append(part); });
            prefs::StoredText stored = m_builder.finish();
            if (!ElementInserter::fits(stored)) {
                missedValue(where, QStringLiteral("过长"));
            } else {
                m_insert.add(parent.name, where == Slot::element ? 0 : parent.seq, parent.position++, fileName,
                             stored);
                if (where == Slot::keptElement)
                    parent.digest->add(stored);
            }
            m_builder.reuse(std::move(stored)); // the next element's text is made in its memory
            return true;
        }
        case Slot::kept: // not a list of originals: one original
            forgetKeptOf(parent.key);
            [[fallthrough]];
        case Slot::original: {
            const std::string name = where == Slot::kept ? parent.key : parent.name;
            const std::string value = text.take();
            const QByteArray digest = digestOfPlain(value);
            SQLite::Statement insert(m_db, "INSERT INTO kept(name, seq, digest, value) VALUES(?, ?, ?, ?)");
            insert.bind(1, name);
            insert.bind(2, nextKeptSeq(m_db, name));
            insert.bind(3, digest.constData(), int(digest.size()));
            bindText(insert, 4, value);
            insert.exec();
            return true;
        }
        default: return true;
        }
    }

    SQLite::Database& m_db;
    ElementInserter m_insert;
    prefs::StoredText::Builder m_builder; // each element's text in turn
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
    std::vector<Capture> m_captureStack;
    TextParts m_captured;
    // An element's "fileName", when it is an object holding one as text.
    std::optional<std::string> m_fileName;
    bool m_fileNameDue = false; // the value being read is the element's "fileName"
    // Where the text being read goes.
    enum class TextTo { nothing, captured, alone, placeOnly };
    TextTo m_textTo = TextTo::nothing;
    TextParts m_alone;        // a text that is a value by itself, as a dump writes it
    size_t m_textStart = 0;   // where a captured text's quote is in m_captured
    bool m_textIsFileName = false;
    std::string m_fileNameText;
    static constexpr size_t kLongestFileName = 4096; // its text as a dump writes it, quotes included
};

} // namespace

// Carries the document into a new store, made under another name and
// put in place whole once complete; the document is then set aside. A
// document damaged in places is carried as far as it can be read and kept
// aside as "corrupt"; the user is told what could not be carried.
// False when this run must not touch the disk.
bool prefs::Store::carry(const QString& document) {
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
        if (!readDocument(in, carrier)) {
            // What stands after the damage is read from the file as it lies
            // (mapped, not copied): the names of the entries stored there.
            std::vector<std::string> after;
            QFile file(document);
            if (carrier.damageAt() && file.open(QIODevice::ReadOnly) && file.size() > 0) {
                if (const uchar* bytes = file.map(0, file.size()))
                    after = entriesAfter(std::string_view(reinterpret_cast<const char*>(bytes), size_t(file.size())),
                                         *carrier.damageAt());
            }
            carrier.stoppedAtDamage(after);
        }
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
                       .arg(QDir::toNativeSeparators(aside)),
                   DamageLoss::everything);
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
