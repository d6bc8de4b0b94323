#pragma once

// The text the carry-over of an earlier version's document makes and reads:
// the document read as a stream of events (`readDocument`), a value's text
// as it is made (`TextParts`), and the names of the entries that still
// stand after the point where a damaged document stops being JSON.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace prefs {

// A value's text as it is made, in parts of at most kPart bytes, every part
// but the last one full: it grows without being copied to a larger block, a
// short text takes no more than about its length, and it is handed on part
// by part.
class TextParts {
public:
    static constexpr size_t kPart = 64 * 1024;

    void append(std::string_view text) {
        // Most of what is added is a few bytes that fit in the last part.
        if (!m_parts.empty() && m_parts.back().size() + text.size() <= std::min(m_parts.back().capacity(), kPart)) {
            m_parts.back().append(text);
            m_size += text.size();
            return;
        }
        m_size += text.size();
        while (!text.empty()) {
            if (m_parts.empty() || m_parts.back().size() == kPart) {
                m_parts.emplace_back();
                if (m_parts.size() > 1)
                    m_parts.back().reserve(kPart); // a long text: its parts fill
            }
            std::string& last = m_parts.back();
            const size_t taken = std::min(text.size(), kPart - last.size());
            if (last.size() + taken > last.capacity())
                last.reserve(std::min(kPart, std::max(last.size() + taken, 2 * last.capacity())));
            last.append(text.data(), taken);
            text.remove_prefix(taken);
        }
    }
    void append(char c) {
        if (!m_parts.empty() && m_parts.back().size() < std::min(m_parts.back().capacity(), kPart)) {
            m_parts.back().push_back(c);
            ++m_size;
            return;
        }
        append(std::string_view(&c, 1));
    }
    // A text's bytes as a dump writes them inside its quotes: '"', '\\'
    // and the control characters escaped, everything else (well-formed
    // UTF-8, as the reader takes only that) as it is.
    void appendEscaped(std::string_view text);
    size_t size() const { return m_size; }
    char at(size_t i) const { return m_parts[i / kPart][i % kPart]; }
    // Hands the text from `from` to `to` to `put`, part by part.
    template <class Put>
    void read(size_t from, size_t to, Put&& put) const {
        while (from < to) {
            const size_t within = from % kPart;
            const size_t length = std::min(to - from, kPart - within);
            put(std::string_view(m_parts[from / kPart]).substr(within, length));
            from += length;
        }
    }
    size_t partCount() const { return m_parts.size(); }
    // Lets go of a part's memory: what it held is not read again, and a
    // `cut` before it drops it before anything is added.
    void letGo(size_t part) { std::string().swap(m_parts[part]); }
    // Keeps the first `size` bytes only.
    void cut(size_t size) {
        m_parts.resize((size + kPart - 1) / kPart);
        if (!m_parts.empty())
            m_parts.back().resize(size - (m_parts.size() - 1) * kPart);
        m_size = size;
    }
    // Hands the text to `put` part by part, each part let go once handed
    // but the first, which is kept empty for the next text made in it: texts
    // made one after another in the same parts take no new memory.
    template <class Put>
    void drainTo(Put&& put) {
        for (size_t i = 0; i < m_parts.size(); ++i) {
            put(std::string_view(m_parts[i]));
            if (i > 0)
                std::string().swap(m_parts[i]);
        }
        if (!m_parts.empty()) {
            m_parts.resize(1);
            m_parts.front().clear();
        }
        m_size = 0;
    }
    // Empties it, its first part's memory kept.
    void clear() {
        drainTo([](std::string_view) {});
    }
    std::string take() {
        std::string text;
        text.reserve(m_size);
        drainTo([&](std::string_view part) { text.append(part); });
        return text;
    }

private:
    std::vector<std::string> m_parts;
    size_t m_size = 0;
};

// What the reader hands on as it reads a document, in the document's
// order. A text is handed on as it is read, in parts of its own bytes
// (escapes undone), so that no text is ever held whole by the reader; one
// that the document breaks off before its end gets no `textEnds`. A false
// answer stops the read there.
class DocumentEvents {
public:
    virtual bool literal(nlohmann::json value) = 0; // null, true or false
    // A number as a whole parse reads it; `after` the byte that ended it,
    // -1 the document's end.
    virtual bool number(nlohmann::json value, int after) = 0;
    virtual void textBegins() = 0;
    virtual void textPart(std::string_view part) = 0;
    virtual bool textEnds() = 0;
    virtual bool key(std::string name) = 0;
    virtual bool open(bool array) = 0;
    virtual bool close() = 0;
    // Where the text stops being JSON: the bytes read up to and with the
    // one that showed it (past the end when the document stops short).
    virtual void damaged(size_t position) = 0;

protected:
    ~DocumentEvents() = default;
};

// Reads a JSON document from `in` as a whole parse of it (nlohmann::json,
// strict: one value and nothing after it but spaces) accepts and reads it,
// handing `events` each value as it comes. True when the document was read
// to its end; false where it was damaged (`damaged` told) or an event
// stopped it. Memory: a block of the file, and a key at a time; a number
// however long takes a few KiB (its first digits, which decide its value).
bool readDocument(std::istream& in, DocumentEvents& events);

// The names of the entries whose text still stands whole after `from` in a
// document damaged there, in the document's order. The text is read back
// from its end for as long as it reads as JSON: what is after the damage is
// the document's own end, so the keys met at the second level, in the
// object the damage lies in (the document's "values"), are entries stored
// after it. Junk or the damage itself ends the read; a key counts once the
// comma or brace before it is read too. None when the end is no document's.
std::vector<std::string> entriesAfter(std::string_view document, size_t from);

} // namespace prefs
