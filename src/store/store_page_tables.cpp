// The store's tables read from its file's pages (store_page_reader.h): through
// each table's tree where it reads, and by the shape of their cells where it
// does not.

#include "store/store_page_reader.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace prefs::pages {

namespace {

constexpr int64_t kLowest = std::numeric_limits<int64_t>::min();
constexpr int64_t kHighest = std::numeric_limits<int64_t>::max();
// Deeper than any tree of a file of 2^32 pages.
constexpr int kDeepest = 64;

constexpr const char* kNames[kTables] = {
    "entries", "elements", "pieces", "kept", "sqlite_sequence", "elements_in_order", "elements_by_file",
    "sqlite_autoindex_entries_1", "sqlite_autoindex_kept_1"};

// Whose a page is: a table's or index's (its number), the schema's, the
// freelist's, or no tree's.
constexpr uint8_t kNobody = 0xff;
constexpr uint8_t kSchema = 0xfe;
constexpr uint8_t kFree = 0xfd;
constexpr uint8_t kOrphan = 0xfc; // read as a page no tree reaches

bool isText(const Value& value) { return value.type == Type::text; }
uint32_t be32At(const std::string& bytes, size_t at) {
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint8_t(bytes[at + 3]);
}
bool isInteger(const Value& value) { return value.type == Type::integer; }

// The blobs of a table whose texts are read later, one element at a time
// (readBytes): its rows hold their sizes only.
uint64_t holdUpTo(Table table) { return table == Table::pieces ? 0 : UINT64_MAX; }

// Keeps a row read: a piece's by its place only (where rows are wanted,
// readStore makes them of the places at its end, so the pieces are read
// one way for both), a row of another table as it read.
void keep(TableRead& into, Table table, Row&& row, bool fit) {
    if (fit && table == Table::pieces)
        into.places.push_back({row.rowid, row.at, uint32_t(row.values[1].size), row.inPlace});
    else
        (fit ? into.rows : into.misfits).push_back(std::move(row));
}

// The overflow pages of a row kept (the last one kept in its table's rows,
// or places for the pieces), checked once every tree is read: a chain that
// goes through a page of a tree, of the freelist or of another row's chain
// is not the row's (a page in the place of another led it there).
struct Chain {
    uint8_t tag = 0; // the table's number, or kSchema
    bool place = false;
    size_t index = 0;
    std::vector<uint32_t> pages;
};
void noteChain(std::vector<Chain>& chains, std::vector<uint32_t>& pages, uint8_t tag, Table table, const TableRead& into,
               bool fit) {
    if (pages.empty())
        return;
    if (fit) {
        const bool place = table == Table::pieces;
        chains.push_back({tag, place, (place ? into.places.size() : into.rows.size()) - 1, std::move(pages)});
    }
    pages.clear();
}

bool isSchemaPage(const PageFile& file, const std::string& page, const PageView& view);
bool leadsToSchemaRows(const PageFile& file, std::string page, uint32_t number);

struct Walker {
    const PageFile& file;
    std::vector<uint8_t>& owner;
    // The tree a page reached from two trees belongs to (kNobody where no
    // other tree reaches it): a page of one tree in the place of another's
    // points to the first tree's pages, which are not the second's.
    const std::vector<uint8_t>& belongs;
    std::string page;
    std::vector<uint32_t> chain;   // the overflow pages of the cell last decoded
    std::vector<Chain> chains;     // of every row kept
    size_t undecoded = 0;          // cells of the trees' pages that did not decode

    // Reads the tree of `table` (kSchema for the schema's) from `root`,
    // marking its pages as the tree's; each row of a leaf (and of an index's
    // interior page) goes to `read`, or for the schema to `schema`.
    void walk(uint32_t root, uint8_t tag, TableRead& read, Table table) {
        struct Step {
            uint32_t page;
            int64_t from, to; // the rowids the pages above give it
            int depth;
            bool trusted; // every page above it read whole
        };
        std::vector<Step> steps{{root, kLowest, kHighest, 0, true}};
        const bool index = tag != kSchema && isIndex(table);
        const auto doubt = [&](const Step& step) {
            read.whole = false;
            read.doubt.emplace_back(step.from, step.to);
        };
        bool cellsRead = true; // of the step's page
        const auto unread = [&](const Step& step) {
            read.cellsRead = false;
            doubt(step);
        };
        Cell cell;
        while (!steps.empty()) {
            const Step step = steps.back();
            steps.pop_back();
            if (step.page < 1 || step.page > file.pageCount() || owner[step.page] != kNobody || step.depth > kDeepest ||
                (belongs[step.page] != kNobody && belongs[step.page] != tag) || !file.page(step.page, page)) {
                unread(step);
                continue;
            }
            const auto view = viewOf(page, step.page, file.usable());
            const PageKind leaf = index ? PageKind::indexLeaf : PageKind::tableLeaf;
            const PageKind interior = index ? PageKind::indexInterior : PageKind::tableInterior;
            if (!view || (view->kind != leaf && view->kind != interior)) {
                unread(step);
                continue;
            }
            // A page below the schema's root that leads to no row of the
            // schema is another tree's in its place (a root of another
            // table where a leaf of the schema was): its pages are that
            // tree's, found by their shape.
            if (tag == kSchema && step.page != 1 && !leadsToSchemaRows(file, page, step.page)) {
                unread(step);
                continue;
            }
            owner[step.page] = tag;
            bool pageWhole = true;
            cellsRead = step.trusted;
            if (view->kind == interior) {
                std::vector<Step> children;
                int64_t from = step.from;
                for (uint32_t i = 0; i < view->cells; ++i) {
                    const auto offset = cellOffset(page, *view, i, file.usable());
                    chain.clear();
                    if (!offset || !decodeCell(file, page, view->kind, *offset, cell, holdUpTo(table), &chain)) {
                        pageWhole = cellsRead = false;
                        ++undecoded;
                        continue;
                    }
                    if (index) {
                        take(read, table, tag, cell, {step.page, *offset}, step.trusted);
                        children.push_back({cell.child, kLowest, kHighest, step.depth + 1, true});
                        continue;
                    }
                    // A child's rows are those past the key before and up
                    // to its own.
                    if (cell.rowid < from || cell.rowid > step.to)
                        pageWhole = cellsRead = false;
                    children.push_back({cell.child, from, cell.rowid, step.depth + 1, true});
                    from = cell.rowid < kHighest ? std::max(from, cell.rowid + 1) : kHighest;
                }
                children.push_back({view->rightChild, from, step.to, step.depth + 1, true});
                if (!cellsRead)
                    unread(step);
                else if (!pageWhole)
                    doubt(step);
                for (Step& child : children) {
                    child.trusted = step.trusted && pageWhole;
                    if (!child.trusted) {
                        child.from = step.from;
                        child.to = step.to;
                    }
                }
                // Read in order: the last pushed is read first.
                steps.insert(steps.end(), children.rbegin(), children.rend());
                continue;
            }
            for (uint32_t i = 0; i < view->cells; ++i) {
                const auto offset = cellOffset(page, *view, i, file.usable());
                chain.clear();
                if (!offset || !decodeCell(file, page, view->kind, *offset, cell, holdUpTo(table), &chain)) {
                    pageWhole = cellsRead = false;
                    ++undecoded;
                    continue;
                }
                const bool inPlace = step.trusted && (index || (cell.rowid >= step.from && cell.rowid <= step.to));
                // A cell not of the table's kinds (a page of another table in
                // its place) says as little of what lay there as one that
                // does not decode.
                if (!take(read, table, tag, cell, {step.page, *offset}, inPlace) || !inPlace)
                    pageWhole = false;
                cellsRead = cellsRead && inPlace;
            }
            if (!cellsRead)
                unread(step);
            else if (!pageWhole)
                doubt(step);
        }
    }

    std::vector<Row> schema;

    // Whether the cell is a row of the table's kinds.
    bool take(TableRead& read, Table table, uint8_t tag, Cell& cell, CellAt at, bool inPlace) {
        Row row{cell.rowid, std::move(cell.values), at, inPlace};
        if (tag == kSchema) {
            schema.push_back(std::move(row));
            if (!chain.empty())
                chains.push_back({kSchema, false, 0, std::move(chain)});
            chain.clear();
            return true;
        }
        const bool fit = fits(table, row.values);
        if (fit && isIndex(table))
            row.rowid = row.values.back().integer;
        keep(read, table, std::move(row), fit);
        noteChain(chains, chain, tag, table, read, fit);
        return fit;
    }
};

// The pages a freelist trunk page lists, where `page` has a trunk's form.
std::vector<uint32_t> trunkList(const std::string& page, uint32_t usable, uint32_t pageCount) {
    const auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(page[at])) << 24) | (uint32_t(uint8_t(page[at + 1])) << 16) |
               (uint32_t(uint8_t(page[at + 2])) << 8) | uint8_t(page[at + 3]);
    };
    std::vector<uint32_t> listed;
    if (page.size() < usable || usable < 8)
        return listed;
    const uint32_t count = be32(4);
    if (be32(0) > pageCount || count > usable / 4 - 2)
        return listed;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t number = be32(8 + 4 * size_t(i));
        if (number < 2 || number > pageCount)
            return {};
        listed.push_back(number);
    }
    return listed;
}

std::optional<Table> shapeOf(const PageFile& file, const std::string& page, const PageView& view);

} // namespace

bool isIndex(Table table) { return table >= Table::inOrder && table < Table::count; }

bool fits(Table table, const std::vector<Value>& v) {
    const auto is = [&](size_t i, Type type) { return v[i].type == type; };
    switch (table) {
    case Table::entries: return v.size() == 3 && isText(v[0]) && isInteger(v[1]);
    case Table::elements:
        return v.size() == 5 && is(0, Type::null) && isText(v[1]) && isInteger(v[2]) && isInteger(v[3]) &&
               (isText(v[4]) || is(4, Type::null));
    case Table::pieces: return v.size() == 2 && is(0, Type::null) && is(1, Type::blob);
    case Table::kept: return v.size() == 4 && isText(v[0]) && isInteger(v[1]) && is(2, Type::blob);
    case Table::sequence: return v.size() == 2 && isText(v[0]) && isInteger(v[1]);
    case Table::inOrder:
        return v.size() == 4 && isText(v[0]) && isInteger(v[1]) && isInteger(v[2]) && isInteger(v[3]);
    case Table::byFile:
        return v.size() == 4 && isText(v[0]) && isInteger(v[1]) && (isText(v[2]) || is(2, Type::null)) &&
               isInteger(v[3]);
    case Table::entryNames: return v.size() == 2 && isText(v[0]) && isInteger(v[1]);
    case Table::keptNames: return v.size() == 3 && isText(v[0]) && isInteger(v[1]) && isInteger(v[2]);
    case Table::count: break;
    }
    return false;
}

bool TableRead::inDoubt(int64_t rowid) const {
    // The ranges are sorted by their start and do not overlap (readStore).
    auto after = std::upper_bound(doubt.begin(), doubt.end(), rowid,
                                  [](int64_t key, const std::pair<int64_t, int64_t>& range) { return key < range.first; });
    return after != doubt.begin() && std::prev(after)->second >= rowid;
}

PlacedRows::PlacedRows(std::vector<RowAt> places, const TableRead& table) : m_rows(std::move(places)) {
    std::erase_if(m_rows, [&](const RowAt& row) { return !row.inPlace && !table.inDoubt(row.rowid); });
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const RowAt& a, const RowAt& b) {
        return a.rowid != b.rowid ? a.rowid < b.rowid : a.inPlace > b.inPlace;
    });
}

std::vector<RowAt>::const_iterator PlacedRows::firstFrom(int64_t rowid) const {
    return std::lower_bound(m_rows.begin(), m_rows.end(), rowid, [](const RowAt& row, int64_t key) { return row.rowid < key; });
}

PlacedRows::Run PlacedRows::runFrom(std::vector<RowAt>::const_iterator at) const {
    auto end = at;
    while (end != m_rows.end() && end->rowid == at->rowid)
        ++end;
    return {at, end};
}

PlacedRows::Run PlacedRows::of(int64_t rowid) const {
    const auto at = firstFrom(rowid);
    return at != m_rows.end() && at->rowid == rowid ? runFrom(at) : Run{};
}

void PlacedRows::eachFrom(int64_t from, int64_t to, const std::function<bool(Run)>& visit) const {
    for (auto at = firstFrom(from); at != m_rows.end() && at->rowid < to;) {
        const Run run = runFrom(at);
        if (!visit(run))
            return;
        at += ptrdiff_t(run.size());
    }
}

namespace {

// The table a page of no tree's is of, by the kinds of its cells' columns:
// the one most of them fit, where one does.
std::optional<Table> shapeOf(const PageFile& file, const std::string& page, const PageView& view) {
    const bool tablePage = view.kind == PageKind::tableLeaf || view.kind == PageKind::tableInterior;
    std::array<size_t, kTables> fitting{};
    Cell cell;
    for (uint32_t i = 0; i < view.cells; ++i) {
        const auto offset = cellOffset(page, view, i, file.usable());
        if (!offset || !decodeCell(file, page, view.kind, *offset, cell, 0))
            continue;
        for (size_t t = 0; t < kTables; ++t)
            fitting[t] += isIndex(Table(t)) != tablePage && fits(Table(t), cell.values) ? 1 : 0;
    }
    const auto most = std::max_element(fitting.begin(), fitting.end());
    if (*most == 0 || std::count(fitting.begin(), fitting.end(), *most) > 1)
        return std::nullopt;
    return Table(most - fitting.begin());
}

// Whether a page holds rows of the schema (type, name, table, root, text):
// a leaf of it past the first page, which holds no row of the store's.
bool isSchemaPage(const PageFile& file, const std::string& page, const PageView& view) {
    if (view.kind != PageKind::tableLeaf || view.cells == 0)
        return false;
    Cell cell;
    for (uint32_t i = 0; i < view.cells; ++i) {
        const auto offset = cellOffset(page, view, i, file.usable());
        if (!offset || !decodeCell(file, page, view.kind, *offset, cell, 0))
            return false;
        const std::vector<Value>& v = cell.values;
        if (v.size() != 5 || !isText(v[0]) || !isText(v[1]) || !isText(v[2]) || !isInteger(v[3]))
            return false;
    }
    return true;
}

// Whether the schema's page `number` (its bytes `page`) holds rows of the
// schema, or, a page of pointers, its first leaf does; an empty leaf too.
bool leadsToSchemaRows(const PageFile& file, std::string page, uint32_t number) {
    for (int depth = 0; depth <= kDeepest; ++depth) {
        const auto view = viewOf(page, number, file.usable());
        if (!view)
            return false;
        if (view->kind == PageKind::tableLeaf)
            return view->cells == 0 || isSchemaPage(file, page, *view);
        if (view->kind != PageKind::tableInterior)
            return false;
        const auto first = cellOffset(page, *view, 0, file.usable());
        number = first && *first + 4 <= file.usable() ? be32At(page, *first) : view->rightChild;
        if (number < 2 || !file.page(number, page))
            return false;
    }
    return false;
}

// The tree each page reached from more than one table's root belongs to:
// the table the rows of the first leaf below it fit, where that is one of
// the trees reaching it. A page of one tree in the place of another's (a
// root overwritten by a copy of another table's root) leads to the first
// tree's pages; read as the second's, they would hide the first tree's rows
// from it.
std::vector<uint8_t> treesOfSharedPages(const PageFile& file, const std::array<uint32_t, kTables>& roots,
                                        const std::vector<uint8_t>& owner) {
    const uint32_t count = file.pageCount();
    std::vector<uint8_t> belongs(size_t(count) + 1, kNobody);
    std::vector<uint16_t> reachedBy(size_t(count) + 1, 0);
    std::vector<uint32_t> seen(size_t(count) + 1, 0); // the walk that saw a page last, from 1
    std::string page;
    bool shared = false;
    for (size_t t = 0; t < kTables; ++t) {
        if (!roots[t])
            continue;
        const bool index = isIndex(Table(t));
        std::vector<std::pair<uint32_t, int>> steps{{roots[t], 0}};
        while (!steps.empty()) {
            const auto [number, depth] = steps.back();
            steps.pop_back();
            if (number < 2 || number > count || owner[number] != kNobody || seen[number] == t + 1 || depth > kDeepest)
                continue;
            seen[number] = uint32_t(t + 1);
            shared = shared || reachedBy[number] != 0;
            reachedBy[number] |= uint16_t(1u << t);
            if (!file.page(number, page))
                continue;
            const auto view = viewOf(page, number, file.usable());
            if (!view || view->kind != (index ? PageKind::indexInterior : PageKind::tableInterior))
                continue;
            for (uint32_t i = 0; i < view->cells; ++i) {
                if (const auto offset = cellOffset(page, *view, i, file.usable()); offset && *offset + 4 <= file.usable())
                    steps.emplace_back(be32At(page, *offset), depth + 1);
            }
            steps.emplace_back(view->rightChild, depth + 1);
        }
    }
    if (!shared)
        return belongs;
    for (uint32_t number = 2; number <= count; ++number) {
        const uint16_t trees = reachedBy[number];
        if ((trees & (trees - 1)) == 0)
            continue;
        // Down the first child to a leaf, whose rows tell the table.
        uint32_t at = number;
        for (int depth = 0; depth <= kDeepest && file.page(at, page); ++depth) {
            const auto view = viewOf(page, at, file.usable());
            if (!view)
                break;
            if (view->kind == PageKind::tableLeaf || view->kind == PageKind::indexLeaf) {
                const auto table = shapeOf(file, page, *view);
                if (table && (trees >> size_t(*table)) & 1)
                    belongs[number] = uint8_t(*table);
                break;
            }
            const auto first = cellOffset(page, *view, 0, file.usable());
            at = first && *first + 4 <= file.usable() ? be32At(page, *first) : view->rightChild;
        }
    }
    return belongs;
}

} // namespace

namespace {

// The last page of the database, past which no page is taken for one whose
// pointer was lost: the header's count, or the log's. Without either (the
// first page lost, no log), the last page any page points to (a child of an
// interior page, a page a freelist trunk lists or follows): SQLite's pages
// are all pointed to but the roots, which come first, and b-tree pages past
// it were left past the end (a copy over a longer file) with rows removed
// since, which no page points to.
uint32_t lastPageOf(const PageFile& file) {
    if (file.headerRead() || file.committedFrames() > 0)
        return file.claimedPages();
    uint32_t last = 0;
    std::string page;
    for (uint32_t number = 2; number <= file.pageCount(); ++number) {
        if (!file.page(number, page))
            continue;
        const auto view = viewOf(page, number, file.usable());
        if (!view) {
            const std::vector<uint32_t> listed = trunkList(page, file.usable(), file.pageCount());
            if (!listed.empty())
                last = std::max({last, be32At(page, 0), *std::max_element(listed.begin(), listed.end())});
            continue;
        }
        if (view->kind != PageKind::tableInterior && view->kind != PageKind::indexInterior)
            continue;
        for (uint32_t i = 0; i < view->cells; ++i) {
            if (const auto offset = cellOffset(page, *view, i, file.usable()); offset && *offset + 4 <= file.usable())
                last = std::max(last, std::min(be32At(page, *offset), file.pageCount()));
        }
        last = std::max(last, std::min(view->rightChild, file.pageCount()));
    }
    return last > 0 ? std::min(last, file.claimedPages()) : file.claimedPages();
}

StoreRead readStoreAsItSays(const PageFile& file, Pieces pieces) {
    StoreRead read;
    const uint32_t count = file.pageCount();
    if (count == 0)
        return read;
    read.pages = true;
    std::vector<uint8_t> owner(size_t(count) + 1, kNobody);
    std::vector<uint8_t> belongs(size_t(count) + 1, kNobody);
    Walker walker{file, owner, belongs, {}, {}, {}, 0, {}};

    // ---- the schema: each table's root ----
    std::array<uint32_t, kTables> roots{};
    if (file.headerRead()) {
        TableRead schema;
        walker.walk(1, kSchema, schema, Table::count);
        for (const Row& row : walker.schema) {
            if (row.values.size() != 5 || !isText(row.values[1]) || !isInteger(row.values[3]))
                continue;
            for (size_t t = 0; t < kTables; ++t) {
                if (row.values[1].bytes == kNames[t] && !roots[t] && row.values[3].integer > 1 &&
                    row.values[3].integer <= count)
                    roots[t] = uint32_t(row.values[3].integer);
            }
        }
        read.schemaRead = std::count_if(roots.begin(), roots.end(), [](uint32_t root) { return root != 0; }) >= 8;
    }
    belongs = treesOfSharedPages(file, roots, owner);
    // sqlite_sequence is made with the first element: a store without one
    // has none.
    for (size_t t = 0; t < kTables; ++t) {
        TableRead& table = read.tables[t];
        if (roots[t])
            walker.walk(roots[t], uint8_t(t), table, Table(t));
        else if (!(read.schemaRead && Table(t) == Table::sequence)) {
            table.whole = table.cellsRead = false;
            table.doubt.emplace_back(kLowest, kHighest);
        }
    }

    // ---- the freelist: pages whose rows were deleted ----
    bool freelistRead = file.headerRead();
    if (file.headerRead()) {
        uint32_t trunk = file.firstTrunk();
        uint64_t listed = 0;
        std::string page;
        for (uint32_t n = 0; trunk != 0 && n <= count; ++n) {
            if (trunk > count || owner[trunk] == kFree || !file.page(trunk, page)) {
                freelistRead = false;
                break;
            }
            if (owner[trunk] == kNobody)
                owner[trunk] = kFree;
            const auto pages = trunkList(page, file.usable(), count);
            for (const uint32_t number : pages) {
                if (owner[number] == kNobody)
                    owner[number] = kFree;
            }
            listed += 1 + pages.size();
            trunk = (uint32_t(uint8_t(page[0])) << 24) | (uint32_t(uint8_t(page[1])) << 16) |
                    (uint32_t(uint8_t(page[2])) << 8) | uint8_t(page[3]);
        }
        freelistRead = freelistRead && trunk == 0 && listed == file.freePages();
    }

    const auto damaged = [&] {
        return std::any_of(read.tables.begin(), read.tables.end(), [](const TableRead& t) { return !t.whole; });
    };
    // Where the freelist reads, a page of a tree that no tree reaches is one
    // whose pointer was lost (SQLite leaves no other): its rows are read,
    // whichever table they are of. Without it, only for tables whose trees
    // did not read, since the pages of rows deleted are among them.
    if (freelistRead || damaged()) {
        // ---- the pages no tree reaches ----
        std::string page;
        std::vector<uint32_t> orphans;
        std::vector<uint8_t> referenced(size_t(count) + 1, 0);
        const uint32_t last = lastPageOf(file);
        for (uint32_t number = 2; number <= file.claimedPages(); ++number) {
            if (owner[number] != kNobody || !file.page(number, page))
                continue;
            if (const auto view = viewOf(page, number, file.usable())) {
                if (number > last)
                    continue;
                orphans.push_back(number);
                if (view->kind != PageKind::tableInterior && view->kind != PageKind::indexInterior)
                    continue;
                Cell cell;
                for (uint32_t i = 0; i < view->cells; ++i) {
                    const auto offset = cellOffset(page, *view, i, file.usable());
                    if (offset && decodeCell(file, page, view->kind, *offset, cell, 0) && cell.child >= 2 &&
                        cell.child <= count)
                        referenced[cell.child] = 1;
                }
                if (view->rightChild >= 2 && view->rightChild <= count)
                    referenced[view->rightChild] = 1;
            } else if (!freelistRead) {
                // Without the freelist, a page of a trunk's form tells the
                // pages it lists as free: their rows were deleted.
                for (const uint32_t listed : trunkList(page, file.usable(), count)) {
                    if (owner[listed] == kNobody)
                        owner[listed] = kFree;
                }
            }
        }
        // A table whose root the schema does not give (its first page lost)
        // is read through its tree all the same where one page, and only
        // one, is at the top of a tree of its rows: the root.
        std::array<std::vector<uint32_t>, kTables> tops;
        std::array<size_t, 2> emptyTops{}; // of tables, of indexes: a table that holds no row
        for (const uint32_t number : orphans) {
            if (referenced[number] || owner[number] != kNobody)
                continue;
            uint32_t at = number;
            for (int depth = 0; depth <= kDeepest && file.page(at, page); ++depth) {
                const auto view = viewOf(page, at, file.usable());
                if (!view)
                    break;
                if (view->kind == PageKind::tableLeaf || view->kind == PageKind::indexLeaf) {
                    if (const auto table = shapeOf(file, page, *view))
                        tops[size_t(*table)].push_back(number);
                    else if (view->cells == 0 && at == number)
                        ++emptyTops[view->kind == PageKind::indexLeaf ? 1 : 0];
                    break;
                }
                const auto first = cellOffset(page, *view, 0, file.usable());
                Cell cell;
                if (first && !decodeCell(file, page, view->kind, *first, cell, 0))
                    break;
                at = first ? cell.child : view->rightChild;
            }
        }
        std::array<std::vector<size_t>, 2> topless; // the tables and indexes found nowhere
        for (size_t t = 0; t < kTables; ++t) {
            if (roots[t] || tops[t].size() > 1)
                continue;
            if (tops[t].empty()) {
                topless[isIndex(Table(t)) ? 1 : 0].push_back(t);
                continue;
            }
            read.tables[t] = TableRead{};
            walker.walk(tops[t].front(), uint8_t(t), read.tables[t], Table(t));
        }
        // As many empty pages at a top as tables found nowhere: those
        // tables hold no row (sqlite_sequence, made with the first element,
        // may not be there at all).
        for (const size_t kind : {0, 1}) {
            const size_t left = topless[kind].size();
            const bool sequenceAmong = kind == 0 && std::count(topless[0].begin(), topless[0].end(), size_t(Table::sequence));
            if (left > 0 &&
                (emptyTops[kind] == left || (sequenceAmong && emptyTops[kind] + 1 == left))) {
                for (const size_t t : topless[kind])
                    read.tables[t] = TableRead{};
            }
        }
        Cell cell;
        for (const uint32_t number : freelistRead || damaged() ? orphans : std::vector<uint32_t>{}) {
            if (owner[number] != kNobody || !file.page(number, page))
                continue;
            const auto view = viewOf(page, number, file.usable());
            if (!view)
                continue;
            if (view->kind == PageKind::tableInterior) {
                owner[number] = kOrphan; // its leaves are read as pages no tree reaches
                continue;
            }
            const auto table = shapeOf(file, page, *view);
            if (!table) {
                if (!isSchemaPage(file, page, *view))
                    read.unknownCells += view->cells;
                else
                    owner[number] = kOrphan;
                continue;
            }
            TableRead& into = read[*table];
            if (into.whole && !freelistRead)
                continue; // a page of a table that read whole: maybe one of rows deleted
            into.whole = into.cellsRead = false;
            owner[number] = kOrphan;
            int64_t lowest = kHighest, highest = kLowest;
            for (uint32_t i = 0; i < view->cells; ++i) {
                const auto offset = cellOffset(page, *view, i, file.usable());
                walker.chain.clear();
                if (!offset || !decodeCell(file, page, view->kind, *offset, cell, holdUpTo(*table), &walker.chain)) {
                    ++walker.undecoded;
                    continue;
                }
                Row row{cell.rowid, std::move(cell.values), {number, *offset}, false};
                const bool fit = fits(*table, row.values);
                if (fit && isIndex(*table))
                    row.rowid = row.values.back().integer;
                lowest = std::min(lowest, row.rowid);
                highest = std::max(highest, row.rowid);
                keep(into, *table, std::move(row), fit);
                noteChain(walker.chains, walker.chain, uint8_t(*table), *table, into, fit);
            }
            // What lay between this page's rows and its neighbours' is not
            // known: its own span at least.
            if (lowest <= highest)
                into.doubt.emplace_back(lowest, highest);
        }
    }

    // ---- the rows' overflow chains ----
    // A chain through a page a tree holds, the freelist lists or another
    // row's chain went through first is not the row's own: the row did not
    // decode whole, and its place is in doubt. A freelist that does not
    // read whole (its trunks do not list the pages the header counts: an
    // older copy of a trunk) is no witness against a chain that decodes
    // whole: SQLite reads the row through that page.
    // A page two rows' chains go through is neither's by the order they
    // were read in: each of the two decodes whole (one of them led there by
    // a page in the place of another, or a pointer changed), and which one
    // the page is the own of cannot be told, so neither is taken as read
    // and both are in doubt (said lost where they are named). Copies of one
    // row (a leaf and a copy of it) share their chain as one: the first
    // read keeps it.
    std::vector<uint8_t> chained(size_t(count) + 1, 0);
    bool chainsWhole = true;
    std::array<std::vector<size_t>, kTables> badRows, badPlaces;
    const auto rowOf = [&](size_t at) {
        const Chain& chain = walker.chains[at];
        if (chain.tag >= kTables)
            return std::pair<int64_t, int64_t>{-1, int64_t(at)};
        const TableRead& table = read.tables[chain.tag];
        return std::pair<int64_t, int64_t>{chain.tag, chain.place ? table.places[chain.index].rowid
                                                                  : table.rows[chain.index].rowid};
    };
    const auto crossesAPage = [&](const Chain& chain) {
        return std::any_of(chain.pages.begin(), chain.pages.end(), [&](uint32_t number) {
            return number > count || (owner[number] != kNobody && (owner[number] != kFree || freelistRead));
        });
    };
    constexpr size_t kUnclaimed = std::numeric_limits<size_t>::max();
    std::vector<size_t> claimedBy(size_t(count) + 1, kUnclaimed); // the first chain through each page
    std::vector<uint8_t> twoRows(size_t(count) + 1, 0);             // a page two rows' chains go through
    for (size_t at = 0; at < walker.chains.size(); ++at) {
        if (crossesAPage(walker.chains[at]))
            continue;
        for (const uint32_t number : walker.chains[at].pages) {
            if (claimedBy[number] == kUnclaimed)
                claimedBy[number] = at;
            else if (rowOf(claimedBy[number]) != rowOf(at))
                twoRows[number] = 1;
        }
    }
    for (size_t at = 0; at < walker.chains.size(); ++at) {
        const Chain& chain = walker.chains[at];
        const bool clash = crossesAPage(chain) || std::any_of(chain.pages.begin(), chain.pages.end(), [&](uint32_t number) {
                               return twoRows[number] || claimedBy[number] != at;
                           });
        if (!clash) {
            for (const uint32_t number : chain.pages)
                chained[number] = 1;
            continue;
        }
        chainsWhole = false;
        if (chain.tag < kTables)
            (chain.place ? badPlaces : badRows)[chain.tag].push_back(chain.index);
    }
    for (size_t t = 0; t < kTables; ++t) {
        TableRead& table = read.tables[t];
        for (const auto* bad : {&badRows[t], &badPlaces[t]}) {
            if (bad->empty())
                continue;
            const bool places = bad == &badPlaces[t];
            std::vector<uint8_t> drop(places ? table.places.size() : table.rows.size(), 0);
            for (const size_t index : *bad)
                drop[index] = 1;
            table.whole = table.cellsRead = false;
            size_t at = 0;
            if (places) {
                std::erase_if(table.places, [&](const RowAt& row) {
                    if (drop[at++])
                        table.doubt.emplace_back(row.rowid, row.rowid);
                    return drop[at - 1] != 0;
                });
            } else {
                std::vector<Row> kept;
                kept.reserve(table.rows.size());
                for (Row& row : table.rows) {
                    if (!drop[at++]) {
                        kept.push_back(std::move(row));
                        continue;
                    }
                    table.doubt.emplace_back(row.rowid, row.rowid);
                    table.misfits.push_back(std::move(row));
                }
                table.rows = std::move(kept);
            }
        }
    }
    // Every page of the database read and given to a tree, the freelist or
    // a row's chain, and every cell of them read whole.
    read.everyPageRead = chainsWhole && walker.undecoded == 0 && read.unknownCells == 0;
    for (uint32_t number = 1; read.everyPageRead && number <= file.claimedPages(); ++number)
        read.everyPageRead = owner[number] != kNobody || chained[number];

    // The ranges in doubt in order, joined where they meet.
    for (TableRead& table : read.tables) {
        std::sort(table.doubt.begin(), table.doubt.end());
        std::vector<std::pair<int64_t, int64_t>> joined;
        for (const auto& range : table.doubt) {
            if (!joined.empty() && (joined.back().second == kHighest || range.first <= joined.back().second + 1))
                joined.back().second = std::max(joined.back().second, range.second);
            else
                joined.push_back(range);
        }
        table.doubt = std::move(joined);
    }
    if (pieces == Pieces::asRows) {
        TableRead& table = read[Table::pieces];
        table.rows.reserve(table.places.size());
        for (const RowAt& place : table.places) {
            Value text;
            text.type = Type::blob;
            text.size = place.size;
            table.rows.push_back({place.rowid, {Value{}, std::move(text)}, place.at, place.inPlace});
        }
        table.places = {};
    }
    return read;
}

} // namespace

StoreRead readStore(const PageFile& file, Pieces pieces) {
    StoreRead read = readStoreAsItSays(file, pieces);
    // The store writes its texts as UTF-8 only: a header byte that says
    // UTF-16 (SQLite then refuses the schema) would read every name and
    // text as another. Where the schema does not read in the header's
    // encoding, the file is read as the store wrote it.
    if (file.encoding() != 1 && !read.schemaRead) {
        file.readUtf8();
        read = readStoreAsItSays(file, pieces);
    }
    return read;
}

std::optional<std::string> readBytes(const PageFile& file, CellAt at, size_t column) {
    std::string page;
    if (!file.page(at.page, page))
        return std::nullopt;
    const auto view = viewOf(page, at.page, file.usable());
    Cell cell;
    if (!view || view->kind != PageKind::tableLeaf || !decodeCell(file, page, view->kind, at.offset, cell) ||
        column >= cell.values.size() ||
        (cell.values[column].type != Type::blob && cell.values[column].type != Type::text))
        return std::nullopt;
    return std::move(cell.values[column].bytes);
}

} // namespace prefs::pages
