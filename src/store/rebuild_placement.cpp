#include "store/rebuild_placement.h"

#include <algorithm>

using namespace prefs::placement;
namespace pg = prefs::pages;

bool prefs::placement::sameValue(const pg::Value& a, const pg::Value& b) {
    if (a.type != b.type)
        return false;
    switch (a.type) {
    case pg::Type::integer: return a.integer == b.integer;
    case pg::Type::real: return a.real == b.real;
    case pg::Type::text:
    case pg::Type::blob: return a.bytes == b.bytes;
    case pg::Type::null: return true;
    }
    return false;
}

namespace {

const std::vector<const pg::Row*>& cellsOf(const CellsByRowid& cells, int64_t id) {
    static const std::vector<const pg::Row*> kNone;
    const auto found = cells.find(id);
    return found == cells.end() ? kNone : found->second;
}

bool isText(const pg::Value& value) { return value.type == pg::Type::text; }
bool isInteger(const pg::Value& value) { return value.type == pg::Type::integer; }

} // namespace

ElementLists::ElementLists(const pg::StoreRead& read, const CellsByRowid& inOrder, const CellsByRowid& byFile)
    : m_inOrder(inOrder), m_byFile(byFile) {
    std::set<int64_t> entryRowids;
    for (const pg::Row& row : read[pg::Table::entries].rows) {
        entryRowids.insert(row.rowid);
        if (row.values.size() >= 2 && isText(row.values[0]) && isInteger(row.values[1]) && row.values[1].integer == 1)
            m_lists.insert(row.values[0].bytes);
    }
    // A name the key index holds whose row did not read may be a list's.
    for (const pg::Row& row : read[pg::Table::entryNames].rows) {
        if (!row.values.empty() && isText(row.values[0]) && !entryRowids.contains(row.rowid))
            m_lists.insert(row.values[0].bytes);
    }
    // The places of the elements whose row, read in place, and every index
    // cell of it hold the same list, kept number and place.
    for (const pg::Row& row : read[pg::Table::elements].rows) {
        if (!row.inPlace || row.values.size() < 4 || !isText(row.values[1]) || !isInteger(row.values[2]) ||
            !isInteger(row.values[3]))
            continue;
        const std::vector<const pg::Row*>& placed = cellsOf(inOrder, row.rowid);
        const std::vector<const pg::Row*>& named = cellsOf(byFile, row.rowid);
        const auto holds = [&](const pg::Row* cell, size_t columns) {
            if (cell->values.size() < columns)
                return false;
            for (size_t column = 0; column < columns; ++column) {
                if (!sameValue(cell->values[column], row.values[column + 1]))
                    return false;
            }
            return true;
        };
        if (placed.empty() || !std::all_of(placed.begin(), placed.end(), [&](const pg::Row* cell) { return holds(cell, 3); }) ||
            !std::all_of(named.begin(), named.end(), [&](const pg::Row* cell) { return holds(cell, 2); }))
            continue;
        m_agreed.emplace(std::make_tuple(row.values[1].bytes, row.values[2].integer, row.values[3].integer), row.rowid);
    }
}

bool ElementLists::heldByOther(const std::string& list, const pg::Value& kept, const pg::Value& position, int64_t id) const {
    if (!isInteger(kept) || !isInteger(position))
        return false;
    const auto found = m_agreed.find(std::make_tuple(list, kept.integer, position.integer));
    return found != m_agreed.end() && found->second != id;
}

ListOf ElementLists::of(const pg::Row& row) const {
    const pg::Value& own = row.values[1];
    const std::vector<const pg::Row*>& placed = cellsOf(m_inOrder, row.rowid);
    const std::vector<const pg::Row*>& named = cellsOf(m_byFile, row.rowid);
    std::vector<const pg::Row*> cells(placed);
    cells.insert(cells.end(), named.begin(), named.end());
    const auto cellHolds = [](const pg::Row* cell, const pg::Value& value) {
        return !cell->values.empty() && sameValue(cell->values[0], value);
    };
    if (std::all_of(cells.begin(), cells.end(), [&](const pg::Row* cell) { return cellHolds(cell, own); }))
        return {own, Decided::asWritten};
    const bool ownHeldByACell = std::any_of(cells.begin(), cells.end(), [&](const pg::Row* cell) { return cellHolds(cell, own); });

    // A name the entries hold as a list beats one they do not, whatever the
    // count of witnesses: an element belongs to a list the file has.
    std::vector<const pg::Value*> names{&own};
    for (const pg::Row* cell : cells) {
        if (!cell->values.empty() &&
            std::none_of(names.begin(), names.end(), [&](const pg::Value* name) { return sameValue(*name, cell->values[0]); }))
            names.push_back(&cell->values[0]);
    }
    std::vector<const pg::Value*> listed;
    for (const pg::Value* name : names) {
        if (isText(*name) && m_lists.contains(name->bytes))
            listed.push_back(name);
    }
    if (listed.size() == 1) {
        if (listed.front() != &own)
            return {*listed.front(), Decided::mended};
        return {own, ownHeldByACell ? Decided::asWritten : Decided::againstIndex};
    }

    // The two cells of an element's indexes are written in one transaction
    // with its row: alike, they are one witness, not two (two pages of one
    // older write hold the same older name). Where they differ among
    // themselves, the name more of the three hold is taken.
    const pg::Value& first = cells.front()->values.empty() ? own : cells.front()->values[0];
    const bool cellsAgree = std::all_of(cells.begin(), cells.end(), [&](const pg::Row* cell) { return cellHolds(cell, first); });
    if (!cellsAgree) {
        const auto heldBy = [&](const pg::Value& value) {
            return size_t(std::count_if(cells.begin(), cells.end(), [&](const pg::Row* cell) { return cellHolds(cell, value); }));
        };
        const size_t witnesses = cells.size() + 1;
        if ((heldBy(own) + 1) * 2 > witnesses)
            return {own, Decided::asWritten};
        for (const pg::Row* cell : cells) {
            if (!cell->values.empty() && heldBy(cell->values[0]) * 2 > witnesses)
                return {cell->values[0], Decided::mended};
        }
        return {own, Decided::byVote};
    }

    // The row against its index: as many witnesses hold each name. A name
    // whose place another element's agreeing witnesses hold is not the
    // element's (its row or cell was garbled into that list's name).
    const pg::Value& kept = row.values[2];
    const pg::Value& position = row.values[3];
    const pg::Value& cellKept = cells.front()->values.size() > 1 ? cells.front()->values[1] : kept;
    const pg::Value& cellPosition = !placed.empty() && placed.front()->values.size() > 2 ? placed.front()->values[2] : position;
    const bool ownTaken = isText(own) && heldByOther(own.bytes, kept, position, row.rowid);
    const bool cellTaken = isText(first) && heldByOther(first.bytes, cellKept, cellPosition, row.rowid);
    if (ownTaken && !cellTaken)
        return {first, Decided::byVote};
    if (cellTaken && !ownTaken)
        return {own, Decided::byVote};
    // Two lists of the file, nothing telling which: never put in one of
    // them, which may be another account's.
    if (isText(own) && isText(first) && m_lists.contains(own.bytes) && m_lists.contains(first.bytes))
        return {own, Decided::notPlaced};
    // Neither is a list the file names (its entry lost too): the index's,
    // as a byte of one row is likelier than two pages of an older write.
    return {first, Decided::byVote};
}
