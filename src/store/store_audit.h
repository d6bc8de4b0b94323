#pragma once

// What a store file holds by every witness of it, held against what the
// program will show of it: the one judge of what the user is told after
// damage. SQLite's own check compares each index with its table, and the
// rebuild's bookkeeping counts what it could not place; neither sees a
// session its list no longer reaches (a list's entry read as a plain
// setting, an element kept aside as no original, pieces whose element's
// leaf another page took), and a count kept by the rebuild is of what it
// met, not of what the user finds missing.
//
// Used twice: at the end of the start's check of the whole file (the file
// reads whole for SQLite: does every element reach its list, every piece
// its element?), and at the end of every rebuild (every element any witness
// of the damaged file names, against the store made again).

#include "store/store_page_reader.h"
#include "store/store_types.h"

#include <SQLiteCpp/Database.h>

#include <QStringList>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace prefs::audit {

// What in a file SQLite reads whole the program would not show as the file
// holds it: an element whose list's entry is no list, an element kept
// aside as an original the file does not keep, an element without its
// piece 0 or with a gap in its pieces, a piece of no element, a value of a
// kind the store never writes. Empty where nothing. Reads the pieces' keys
// only (no piece's bytes past its leaf).
std::string unshownInFile(SQLite::Database& db);

// The lists' originals a file keeps aside (name, kept number): their
// elements are the rows of `elements` kept with that number; an element
// kept with a number no original has is reached by no read.
std::set<std::pair<std::string, int64_t>> listOriginals(const pages::StoreRead& read);

// The elements a damaged file holds by its witnesses (their rows, their
// index cells, their pieces), each with the places (list, kept number) its
// witnesses name, and the originals the file keeps. A few bytes an element:
// no text is held, only the cells of the pieces of an element no other
// witness names (read again where its owner is to judge it).
class Held {
public:
    // `read` with its pieces held by their places (pages::Pieces::byPlace).
    Held(const pages::PageFile& file, const pages::StoreRead& read);

    struct Element {
        std::vector<std::pair<std::string, int64_t>> named; // (list, kept) as each witness names it
        std::vector<pages::CellAt> pieces; // only where nothing else names it: its pieces, 0 on
    };
    const std::map<int64_t, Element>& elements() const { return m_elements; }
    const std::set<std::pair<std::string, int64_t>>& originals() const { return m_originals; }
    // Whether the file held an entry of this name, where that can be told:
    // elements of a list no entry names were never shown.
    bool entryMayBe(const std::string& name) const { return !m_namesKnown || m_names.contains(name); }
    const pages::PageFile& file() const { return m_file; }

private:
    const pages::PageFile& m_file;
    std::map<int64_t, Element> m_elements;
    std::set<std::pair<std::string, int64_t>> m_originals;
    std::set<std::string> m_names; // of the entries, by their rows and their index cells
    bool m_namesKnown = true;
};

// What the user will find different in the store made again from what the
// damaged file held: by the words the user knows each list by, how many of
// its elements are not shown (summed over the lists of one word: two
// accounts' histories that each lost 4 are 8); the lists of which elements
// are missing that cannot be counted; the originals kept aside that are
// gone; the settings that read absent; the lists of which something is
// shown.
struct Difference {
    std::map<QString, int> missing;
    std::set<QString> uncounted;
    std::set<QString> originalsGone;
    std::set<std::string> settingsUnread; // plain entries whose value the program reads as absent
    std::set<QString> listsShown;
    bool unknownMissing = false; // an element not shown whose list no owner claims
    bool none() const {
        return missing.empty() && uncounted.empty() && originalsGone.empty() && settingsUnread.empty() &&
               !unknownMissing;
    }
};

// `made` is the store made again (inside its transaction or after).
// `owners` judge an element shown in a list none of its witnesses named.
Difference compare(const Held& held, SQLite::Database& made, const std::vector<ListOwner>& owners);

} // namespace prefs::audit
