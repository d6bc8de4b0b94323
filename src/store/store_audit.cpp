#include "store/store_audit.h"

#include "store/preferences_tables.h"

#include "common/json_helpers.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <optional>

using namespace prefs;
namespace pg = prefs::pages;

// ---- the start's look at a file SQLite reads whole ---------------------------------------

std::string prefs::audit::unshownInFile(SQLite::Database& db) {
    // Each question is one statement SQLite answers within itself: a step
    // for each piece from the program would cost more than SQLite's own
    // check of the file. The pieces are looked at by their keys (each
    // element's from its piece 0, in one run with no gap), never read.
    struct Question {
        const char* found;
        const char* sql;
    };
    static const Question questions[] = {
        // A list flag out of range, a list's entry that holds a value, a
        // plain entry that holds none (a list whose flag lost its bit reads
        // as an absent setting, its whole list empty).
        {"a value the store never writes",
         "SELECT EXISTS(SELECT 1 FROM entries WHERE typeof(list) <> 'integer' OR list NOT IN (0, 1) OR "
         "(list = 1 AND value IS NOT NULL) OR (list = 0 AND typeof(value) <> 'blob'))"},
        // An element its list does not reach: kept in a list whose entry is
        // no list, kept aside as an original the file does not keep, or of
        // a kept number no store writes.
        {"an element its list does not reach",
         "SELECT EXISTS(SELECT 1 FROM elements e WHERE typeof(e.kept) <> 'integer' OR e.kept < 0 OR "
         "(e.kept = 0 AND NOT EXISTS(SELECT 1 FROM entries WHERE name = e.list AND list = 1)) OR "
         "(e.kept > 0 AND NOT EXISTS(SELECT 1 FROM kept WHERE name = e.list AND seq = e.kept AND value IS NULL)))"},
        // An element whose pieces are not 0, 1, ... with no gap, or a piece
        // that is not a blob: one pass over each element's keys (typeof()
        // reads no piece's bytes past its leaf).
        {"an element's pieces that are not its whole text",
         "SELECT EXISTS(SELECT 1 FROM elements e WHERE e.id BETWEEN 1 AND 8796093022206 AND "
         "COALESCE((SELECT COUNT(*) <> MAX(key) - e.id * 1048576 + 1 OR MIN(key) <> e.id * 1048576 OR "
         "MAX(typeof(text) <> 'blob') FROM pieces WHERE key >= e.id * 1048576 AND key < (e.id + 1) * 1048576), 1))"},
        // Pieces no element holds (their element's row and index cells lost
        // on pages that read whole: a session no list shows): pieces below
        // the first element's, or between one element's and the next's,
        // each a lookup.
        {"pieces of no element",
         "SELECT EXISTS(SELECT 1 FROM pieces WHERE key < "
         "COALESCE((SELECT MIN(id) FROM elements WHERE id >= 1), 8796093022208) * 1048576) OR "
         "EXISTS(SELECT 1 FROM elements e WHERE e.id BETWEEN 1 AND 8796093022206 AND EXISTS(SELECT 1 FROM pieces "
         "WHERE key >= (e.id + 1) * 1048576 AND "
         "key < COALESCE((SELECT MIN(id) FROM elements WHERE id > e.id), 8796093022208) * 1048576))"},
    };
    static_assert(kMaxPieces == 1048576 && kMaxElementId == 8796093022206, "the keys the questions name");
    for (const Question& question : questions) {
        SQLite::Statement query(db, question.sql);
        if (query.executeStep() && query.getColumn(0).getInt() != 0)
            return question.found;
    }
    return {};
}

// ---- a damaged file's witnesses ----------------------------------------------------------

prefs::audit::Held::Held(const pg::PageFile& file, const pg::StoreRead& read) : m_file(file) {
    const pg::TableRead& rows = read[pg::Table::elements];
    const pg::TableRead& pieces = read[pg::Table::pieces];
    // A row out of its place where its tree read whole around it is one
    // removed since (an older copy of its page): no witness.
    const auto counts = [](const pg::TableRead& table, int64_t rowid, bool inPlace) {
        return inPlace || table.inDoubt(rowid);
    };
    for (const pg::Row& row : rows.rows) {
        if (counts(rows, row.rowid, row.inPlace) && hasPieceKeys(row.rowid))
            m_elements[row.rowid].named.emplace_back(row.values[1].bytes, row.values[2].integer);
    }
    // A garbled row still names its list where that reads.
    for (const pg::Row& row : rows.misfits) {
        if (counts(rows, row.rowid, row.inPlace) && hasPieceKeys(row.rowid) && row.values.size() > 2 &&
            row.values[1].type == pg::Type::text)
            m_elements[row.rowid].named.emplace_back(row.values[1].bytes, row.values[2].type == pg::Type::integer
                                                                                ? row.values[2].integer
                                                                                : 0);
    }
    // Each element's first piece, where it is one of the file's (in place,
    // or where the pieces' tree left its place in doubt): an element the
    // file held, whatever else of it reads.
    std::set<int64_t> firstPieces;
    const auto pieceCounts = [&](const pg::RowAt& piece) {
        return (piece.inPlace || pieces.inDoubt(piece.rowid)) && hasPieceKeys(piece.rowid >> kPieceBits);
    };
    for (const pg::RowAt& piece : pieces.places) {
        if (pieceCounts(piece) && (piece.rowid & (kMaxPieces - 1)) == 0)
            firstPieces.insert(piece.rowid >> kPieceBits);
    }
    // An index cell names an element the file held where the element's row
    // may have lain on a page that did not read, or where its pieces are
    // there (a removal takes them with the row): otherwise it is a cell of
    // an element removed since, on an older copy of the index's page.
    for (const pg::Table index : {pg::Table::inOrder, pg::Table::byFile}) {
        for (const pg::Row& cell : read[index].rows) {
            if (cell.values.size() < 2 || cell.values[0].type != pg::Type::text ||
                cell.values[1].type != pg::Type::integer || !hasPieceKeys(cell.rowid))
                continue;
            if (m_elements.contains(cell.rowid) || rows.inDoubt(cell.rowid) || firstPieces.contains(cell.rowid))
                m_elements[cell.rowid].named.emplace_back(cell.values[0].bytes, cell.values[1].integer);
        }
    }
    // Elements held by their pieces alone: their cells kept to be read
    // again, piece 0 on with no gap (the first copy in place), for an owner
    // to judge whose they are.
    std::map<int64_t, std::vector<std::pair<int64_t, pg::RowAt>>> alone;
    for (const int64_t id : firstPieces) {
        if (!m_elements.contains(id))
            alone[id];
    }
    if (!alone.empty()) {
        for (const pg::RowAt& piece : pieces.places) {
            const auto element = alone.find(piece.rowid >> kPieceBits);
            if (element != alone.end() && pieceCounts(piece))
                element->second.emplace_back(piece.rowid & (kMaxPieces - 1), piece);
        }
        for (auto& [id, found] : alone) {
            std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
                return a.first != b.first ? a.first < b.first : a.second.inPlace > b.second.inPlace;
            });
            Element& element = m_elements[id];
            for (const auto& [n, piece] : found) {
                if (n == int64_t(element.pieces.size()))
                    element.pieces.push_back(piece.at);
                else if (n > int64_t(element.pieces.size()))
                    break; // a gap: the text is not whole
            }
        }
    }
    for (const pg::Row& row : read[pg::Table::entries].rows)
        m_names.insert(row.values[0].bytes);
    for (const pg::Row& row : read[pg::Table::entries].misfits) {
        if (!row.values.empty() && row.values[0].type == pg::Type::text)
            m_names.insert(row.values[0].bytes);
    }
    for (const pg::Row& cell : read[pg::Table::entryNames].rows)
        m_names.insert(cell.values[0].bytes);
    m_namesKnown = read[pg::Table::entries].whole || read[pg::Table::entryNames].whole;
    m_originals = listOriginals(read);
}

std::set<std::pair<std::string, int64_t>> prefs::audit::listOriginals(const pg::StoreRead& read) {
    std::set<std::pair<std::string, int64_t>> originals;
    const pg::TableRead& kept = read[pg::Table::kept];
    for (const pg::Row& row : kept.rows) {
        if ((row.inPlace || kept.inDoubt(row.rowid)) && row.values[3].type == pg::Type::null)
            originals.emplace(row.values[0].bytes, row.values[1].integer);
    }
    for (const pg::Row& cell : read[pg::Table::keptNames].rows)
        originals.emplace(cell.values[0].bytes, cell.values[1].integer);
    return originals;
}

// ---- what the store made again shows against it -------------------------------------------

prefs::audit::Difference prefs::audit::compare(const Held& held, SQLite::Database& made,
                                               const std::vector<ListOwner>& owners) {
    Difference difference;
    std::set<std::string> lists;
    {
        SQLite::Statement entries(made, "SELECT name, list, value FROM entries");
        while (entries.executeStep()) {
            const std::string name = entries.getColumn(0).getString();
            if (entries.getColumn(1).getInt64() == 1) {
                lists.insert(name);
                continue;
            }
            // Read as the program reads a setting: JSON, not nested too deep.
            const SQLite::Column value = entries.getColumn(2);
            const std::string_view text = value.getType() == SQLITE_BLOB ? blobOf(value) : std::string_view();
            if (value.getType() != SQLITE_BLOB || jsonNestingDepth(text) > kMaxJsonDepth ||
                !nlohmann::json::accept(text))
                difference.settingsUnread.insert(name);
        }
    }
    std::set<std::pair<std::string, int64_t>> originals;
    {
        SQLite::Statement kept(made, "SELECT name, seq FROM kept WHERE value IS NULL");
        while (kept.executeStep())
            originals.emplace(kept.getColumn(0).getString(), kept.getColumn(1).getInt64());
    }
    SQLite::Statement placeOf(made, "SELECT list, kept FROM elements WHERE id = ?");
    const auto words = [](const std::string& list) { return userWordsFor(QString::fromStdString(list)); };
    for (const auto& [id, element] : held.elements()) {
        // Where the user looks for it: the place most of its witnesses name
        // (the first named of as many), an element kept aside as an
        // original the file does not keep in its live list.
        std::optional<std::pair<std::string, int64_t>> home;
        size_t most = 0;
        for (const auto& place : element.named) {
            const size_t count = size_t(std::count(element.named.begin(), element.named.end(), place));
            if (count > most) {
                most = count;
                home = place;
            }
        }
        if (home && home->second != 0 && !held.originals().contains(*home))
            home->second = 0;
        placeOf.bind(1, id);
        std::optional<std::pair<std::string, int64_t>> at;
        if (placeOf.executeStep())
            at.emplace(placeOf.getColumn(0).getString(), placeOf.getColumn(1).getInt64());
        placeOf.reset();
        const bool reached = at && (at->second == 0 ? lists.contains(at->first) : originals.contains(*at));
        // Shown as held: in a place its witnesses name, or, where none names
        // one, in the list the store made again gave it (told as given).
        if (reached && (element.named.empty() || at == home ||
                        std::find(element.named.begin(), element.named.end(), *at) != element.named.end())) {
            if (at->second == 0)
                difference.listsShown.insert(words(at->first));
            continue;
        }
        if (home) {
            if (home->second == 0 && !held.entryMayBe(home->first))
                continue; // a list the file held no entry of: never shown
            if (home->second == 0)
                ++difference.missing[words(home->first)];
            else
                difference.originalsGone.insert(words(home->first));
            continue;
        }
        // Held by its pieces alone: the list of the owner that holds its
        // text, where one does.
        std::string text;
        for (const pg::CellAt& piece : element.pieces) {
            const auto bytes = pg::readBytes(held.file(), piece, 1);
            if (!bytes) {
                text.clear();
                break;
            }
            text += *bytes;
        }
        const auto owner = std::find_if(owners.begin(), owners.end(),
                                        [&](const ListOwner& o) { return !text.empty() && o.holds && o.holds(text); });
        if (owner != owners.end())
            ++difference.missing[words(owner->name)];
        else
            difference.unknownMissing = true;
    }
    return difference;
}
