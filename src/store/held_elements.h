#pragma once

// The element writes of one list that another program's lock or a full disk
// holds back, laid over the list as the disk holds it: the list the disk will
// hold once it takes them, and so what every read of the list gives in this
// run. Internal to the store: nothing outside src/store includes it.

#include "store/store_types.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace SQLite {
class Database;
}

namespace prefs {

class HeldElements {
public:
    struct Write {
        std::string fileName;
        prefs::ElementText text;
        bool appendWhenMissing = false;
        int64_t name = 0; // what reads name it where it is appended (namesAppended)
    };
    HeldElements() = default;
    // `writes` in the order the store appends them, looked up in `list` as
    // `db` holds it: each rewrites the first element of its "fileName"
    // there, or is appended when there is none (or, not to be appended,
    // does nothing).
    HeldElements(SQLite::Database& db, const std::string& list, std::vector<Write> writes);

    bool empty() const { return m_rewrites.empty() && m_appended.empty(); }
    // Whether the held writes add elements, so that the list reads as one
    // even where the disk holds none or a plain value under its name.
    bool appends() const { return !m_appended.empty(); }
    // The text a held write gives the element the disk keeps as `id`; null
    // when none rewrites it.
    const prefs::StoredText* textOf(int64_t id) const;
    // The elements the held writes append after the list's own, in the order
    // the store writes them, each with the name forEachElementEnds gives it.
    const std::vector<std::pair<int64_t, prefs::ElementText>>& appended() const { return m_appended; }
    // The appended element named `element`; null when none is so named now.
    const prefs::StoredText* appendedNamed(int64_t element) const;

    // The names of appended elements: below zero, and below the places of a
    // list this run holds in memory (which count down from -1), so that the
    // two are never taken for each other.
    static constexpr int64_t kFirstAppendedName = -(int64_t(1) << 40);
    static bool namesAppended(int64_t element) { return element <= kFirstAppendedName; }

private:
    std::map<int64_t, prefs::ElementText> m_rewrites; // by the id of the element rewritten
    std::vector<std::pair<int64_t, prefs::ElementText>> m_appended;
};

// Hands each element of the live list `list` to `take` with its id (or its
// name, for an element a held write appends) as this run wrote it, in order,
// until `take` returns false; false then.
bool readElementsAsWritten(SQLite::Database& db, const std::string& list, const HeldElements& held,
                           const std::function<bool(int64_t, std::string_view)>& take);

} // namespace prefs
