#pragma once

// Which list an element read from a damaged file goes to, when the store is
// made again: the decision taken from its witnesses (its row, its index
// cells, the entries that name lists, the places other elements hold), kept
// apart from the rebuild's reading and writing so that it is read in one
// place.

#include "store/store_page_reader.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace prefs::placement {

// Whether two values read are the same value.
bool sameValue(const pages::Value& a, const pages::Value& b);

// Each element's index cells by the rowid they end with, in the order they
// were read (a cell whose rowid was damaged names another element's).
using CellsByRowid = std::map<int64_t, std::vector<const pages::Row*>>;

// How an element's list was told.
enum class Decided {
    // Its witnesses hold one name, or all but one cell of an index (that
    // cell's own damage).
    asWritten,
    // Its row's name replaced by the one its index cells and the entries
    // hold: the row's own damage, the name as written known.
    mended,
    // Its row's name kept against both of its index cells, which hold a
    // name the entries do not: the index's pages are older than the rows
    // (a write of them lost), so the file holds pages of two moments and
    // what changed between them cannot all be told.
    againstIndex,
    // As many witnesses held each name and the one taken is the one no
    // other element's witnesses contradict, or no more than that tells
    // them: a guess, never "all restored".
    byVote,
    // Two lists of the file hold as many witnesses and nothing tells them
    // apart: it goes to neither, as taking one could show it in another
    // account's history.
    notPlaced,
};

struct ListOf {
    pages::Value list;
    Decided how = Decided::asWritten;
};

// The lists of a damaged file's elements, told from what reads of it.
class ElementLists {
public:
    ElementLists(const pages::StoreRead& read, const CellsByRowid& inOrder, const CellsByRowid& byFile);

    // The list the element `row` (a row of the elements' table) goes to.
    ListOf of(const pages::Row& row) const;

private:
    // Whether the place (list, kept, position) is held by another element
    // than `id` whose row and index cells all agree on it.
    bool heldByOther(const std::string& list, const pages::Value& kept, const pages::Value& position, int64_t id) const;

    // The lists the settings' table names (its list rows, and the names its
    // key index holds where their rows did not read).
    std::set<std::string> m_lists;
    std::map<std::tuple<std::string, int64_t, int64_t>, int64_t> m_agreed;
    const CellsByRowid& m_inOrder;
    const CellsByRowid& m_byFile;
};

} // namespace prefs::placement
