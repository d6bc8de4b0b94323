#pragma once

// The store's file read page by page, as SQLite lays it out, without SQLite:
// what a damaged store still holds where SQLite's own reads stop at the
// damage (a page of pointers, the first page). Every read is bounded by the
// file's size: a hostile file can make it find nothing, never loop, read
// past a page or hold more than its pages.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct sqlite3_file;

namespace prefs::pages {

enum class Type : uint8_t { null, integer, real, text, blob };

// One column of a record. A text or blob is held in `bytes` unless it was
// read without its bytes (its size only).
struct Value {
    Type type = Type::null;
    int64_t integer = 0;
    double real = 0;
    std::string bytes;
    uint64_t size = 0;
};

// Where a cell lies: its page and its offset on the page.
struct CellAt {
    uint32_t page = 0;
    uint32_t offset = 0;
};

// The pages of a database file as its last commit left them: the committed
// frames of its write-ahead log (whose checksums and salts hold) over the
// file's own pages. Nothing is written; a file that cannot be opened has no
// pages.
class PageFile {
public:
    // `main`, where given, is SQLite's own handle of the file at `path`:
    // read through it, so that no descriptor of this reader's, once closed,
    // takes the locks of SQLite's connection with it.
    explicit PageFile(const std::string& path, sqlite3_file* main = nullptr);
    ~PageFile();
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    // Whether the first page's header reads (a database of this format).
    bool headerRead() const { return m_headerRead; }
    uint32_t pageSize() const { return m_pageSize; }
    // The bytes of a page that its cells may use.
    uint32_t usable() const { return m_usable; }
    uint32_t pageCount() const { return m_pageCount; }
    // The pages the database says it has (the header's count, or the last
    // commit's in the log): past them, only what a tree reaches is read.
    uint32_t claimedPages() const { return m_claimedPages; }
    // The freelist's first trunk page and its length, as the header says.
    uint32_t firstTrunk() const { return m_firstTrunk; }
    uint32_t freePages() const { return m_freePages; }
    // 1 for UTF-8 text, 2 and 3 for UTF-16 (little- and big-endian).
    int encoding() const { return m_encoding; }
    // Reads texts as UTF-8 from here on, whatever the header says.
    void readUtf8() const { m_encoding = 1; }
    uint32_t userVersion() const { return m_userVersion; }
    size_t committedFrames() const { return m_frames.size(); }

    // The bytes of page `n` (from 1), pageSize() long; false where that
    // page does not read (past the end, a short read).
    bool page(uint32_t n, std::string& bytes) const;

    // Takes one overflow page from what the reads of this file may follow in
    // all: each page a few times over (a cell read, its blob read again, a
    // copy of its page), never a cycle's worth for each cell of a hostile
    // file. False once that is spent.
    bool takeOverflowPage() const;

private:
    void readLog(const std::string& path);
    void guessPageSize();
    void layoutOfPages();
    double layoutScore(uint32_t size, uint32_t usable) const;
    std::pair<uint32_t, uint32_t> bestLayout(uint32_t size, uint32_t usable, double score) const;
    bool readAt(int fd, uint64_t offset, size_t size, std::string& bytes) const;

    bool readMain(uint64_t offset, size_t size, std::string& bytes) const;

    sqlite3_file* m_main = nullptr;
    int m_fd = -1;
    int m_logFd = -1;
    uint64_t m_fileSize = 0;
    bool m_headerRead = false;
    uint32_t m_pageSize = 0;
    uint32_t m_usable = 0;
    uint32_t m_pageCount = 0;
    uint32_t m_claimedPages = 0;
    uint32_t m_headerPages = 0; // the header's count, where its change counter agrees
    uint32_t m_firstTrunk = 0;
    uint32_t m_freePages = 0;
    mutable int m_encoding = 1;
    uint32_t m_userVersion = 0;
    uint32_t m_logPageSize = 0;
    uint32_t m_logPageCount = 0;      // as the last committed frame says
    std::map<uint32_t, uint64_t> m_frames; // page -> offset of its last committed frame's page in the log
    mutable uint64_t m_overflowLeft = 0;
};

// The b-tree page kinds, as their first byte says.
enum class PageKind : uint8_t { none = 0, indexInterior = 2, tableInterior = 5, indexLeaf = 10, tableLeaf = 13 };

// A b-tree page's header, checked against the page's bounds.
struct PageView {
    PageKind kind = PageKind::none;
    uint32_t headerAt = 0; // 100 on the first page
    uint32_t cells = 0;
    uint32_t rightChild = 0; // interior pages
};
std::optional<PageView> viewOf(const std::string& page, uint32_t number, uint32_t usable);
// The offset of cell `i` of a page, within the page's cell content area.
std::optional<uint32_t> cellOffset(const std::string& page, const PageView& view, uint32_t i, uint32_t usable);

struct Cell {
    int64_t rowid = 0;   // a table's cells
    uint32_t child = 0;  // interior cells
    std::vector<Value> values; // leaf cells and index cells
};
// Decodes the cell at `offset` of `page` (of `kind`), its payload followed
// through its overflow pages. Blobs and texts longer than `holdUpTo` bytes
// are read for their size only (their pages checked, their bytes not kept).
// False where the cell does not decode within its page and its chain, or
// its chain's last page points on. The chain's pages, where `chain` is
// given, are appended to it.
bool decodeCell(const PageFile& file, const std::string& page, PageKind kind, uint32_t offset, Cell& cell,
                uint64_t holdUpTo = UINT64_MAX, std::vector<uint32_t>* chain = nullptr);

// ---- the store's tables ---------------------------------------------------------

// The store's tables and indexes, each known by its columns' kinds.
enum class Table : uint8_t {
    entries,   // (name TEXT, list INT, value any)
    elements,  // (id alias NULL, list TEXT, kept INT, position INT, fileName TEXT or NULL)
    pieces,    // (key alias NULL, text BLOB)
    kept,      // (name TEXT, seq INT, digest BLOB, value any)
    sequence,  // sqlite_sequence (name TEXT, seq INT)
    inOrder,   // elements_in_order (list, kept, position, rowid)
    byFile,    // elements_by_file (list, kept, fileName, rowid)
    entryNames,// the entries' key (name, rowid)
    keptNames, // the kept rows' key (name, seq, rowid)
    count
};
constexpr size_t kTables = size_t(Table::count);
bool isIndex(Table table);
// Whether a record's columns are of the kinds the store writes to `table`.
bool fits(Table table, const std::vector<Value>& values);

struct Row {
    int64_t rowid = 0; // an index row's: the rowid it ends with
    std::vector<Value> values;
    CellAt at;
    // Read through its table's tree from its root, within the keys the
    // pages above it give (a row of a page in the place of another's is not).
    bool inPlace = false;
};

// A row held by where it lies only: its rowid, its cell, how long its blob
// is. The pieces' rows are held so where a whole file is read: there are
// many of them, and their texts (most of the file's bytes) are read again
// from their cells, one element at a time, as each is written (readBytes).
struct RowAt {
    int64_t rowid = 0;
    CellAt at;
    uint32_t size = 0;
    bool inPlace = false;
};

struct TableRead {
    std::vector<Row> rows;    // every cell that fits the table's kinds, in place or found by its page's shape
    std::vector<RowAt> places; // the pieces' rows instead, where they are held by their places (readStore)
    std::vector<Row> misfits; // cells of the table's pages that do not fit them: garbled
    bool whole = true;        // its tree read from a known root, every cell in place
    // Its tree read from a known root, every page and cell of it read whole
    // in place (cells of another table's kinds among them, each read).
    bool cellsRead = true;
    // Rowid ranges (from, to) where a page of the tree did not read or did
    // not read in place: what lay there is not known.
    std::vector<std::pair<int64_t, int64_t>> doubt;
    bool inDoubt(int64_t rowid) const;
};

struct StoreRead {
    bool pages = false;      // the file reads as pages at all
    bool schemaRead = false; // the first page's schema read, with the store's tables' roots
    std::array<TableRead, kTables> tables;
    // Cells of pages no table's tree reaches that fit none of the tables,
    // while some table's tree is damaged.
    size_t unknownCells = 0;
    // Every page of the database was read and given to a tree (the store's,
    // the schema's, the freelist) or to a row's overflow chain, every cell
    // of them decoded whole, and no chain crossed a page of another's.
    bool everyPageRead = false;
    TableRead& operator[](Table table) { return tables[size_t(table)]; }
    const TableRead& operator[](Table table) const { return tables[size_t(table)]; }
};

// A table's rows held by their places, as the store made again takes them:
// a row out of its place only where its rowid is in doubt (where the tree
// read whole around it, it is a row removed since), in rowid order, each
// rowid's candidates together: those in place first, the others in the
// order they were read. A few bytes a row, where rows by rowid in a map
// would hold many times that.
class PlacedRows {
public:
    PlacedRows(std::vector<RowAt> places, const TableRead& table);
    using Run = std::span<const RowAt>;
    // The candidates of `rowid`; none: an empty run.
    Run of(int64_t rowid) const;
    // Hands `visit` the candidates of each rowid from `from` up to, not
    // with, `to`, in rowid order, while it returns true.
    void eachFrom(int64_t from, int64_t to, const std::function<bool(Run)>& visit) const;

private:
    std::vector<RowAt>::const_iterator firstFrom(int64_t rowid) const;
    Run runFrom(std::vector<RowAt>::const_iterator at) const;
    std::vector<RowAt> m_rows;
};

// How the pieces' rows are held: as rows (their texts' sizes only, not
// their bytes), or by their places only (TableRead::places), a few bytes a
// row, where the whole store is read to be written again.
enum class Pieces : uint8_t { asRows, byPlace };

// Reads every table of the store from its file's pages: a table's leaves
// through its tree where the tree reads (its root from the schema), and,
// where it does not, every leaf that no tree reaches and no freelist holds
// by the kinds of its cells. The pieces' texts are not held (readBytes).
StoreRead readStore(const PageFile& file, Pieces pieces = Pieces::asRows);
// The blob or text of column `column` of the cell at `at` of a table's leaf;
// none where it does not read.
std::optional<std::string> readBytes(const PageFile& file, CellAt at, size_t column);

} // namespace prefs::pages
