#include "store/store_page_reader.h"

#include <QString>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <unordered_set>

namespace prefs::pages {

namespace {

uint32_t be16(const std::string& bytes, size_t at) {
    return (uint32_t(uint8_t(bytes[at])) << 8) | uint8_t(bytes[at + 1]);
}
uint32_t be32(const std::string& bytes, size_t at) {
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint8_t(bytes[at + 3]);
}

// A varint of at most nine bytes starting at `at`, read no further than
// `end`; the offset past it in `at`.
std::optional<uint64_t> varint(const std::string& bytes, size_t& at, size_t end) {
    uint64_t value = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= end)
            return std::nullopt;
        const uint8_t byte = uint8_t(bytes[at++]);
        if (i == 8)
            return (value << 8) | byte;
        value = (value << 7) | (byte & 0x7f);
        if (!(byte & 0x80))
            return value;
    }
    return value;
}

bool validPageSize(uint32_t size) { return size >= 512 && size <= 65536 && (size & (size - 1)) == 0; }

constexpr char kMagic[] = "SQLite format 3";

// A log's checksum over `bytes` (a multiple of 8 long), going on from `sum`.
void logChecksum(const std::string& bytes, size_t from, size_t size, bool bigEndian, uint32_t sum[2]) {
    for (size_t i = from; i + 8 <= from + size; i += 8) {
        uint32_t x0 = 0, x1 = 0;
        if (bigEndian) {
            x0 = be32(bytes, i);
            x1 = be32(bytes, i + 4);
        } else {
            x0 = uint32_t(uint8_t(bytes[i])) | (uint32_t(uint8_t(bytes[i + 1])) << 8) |
                 (uint32_t(uint8_t(bytes[i + 2])) << 16) | (uint32_t(uint8_t(bytes[i + 3])) << 24);
            x1 = uint32_t(uint8_t(bytes[i + 4])) | (uint32_t(uint8_t(bytes[i + 5])) << 8) |
                 (uint32_t(uint8_t(bytes[i + 6])) << 16) | (uint32_t(uint8_t(bytes[i + 7])) << 24);
        }
        sum[0] += x0 + sum[1];
        sum[1] += x1 + sum[0];
    }
}

// The most a payload may be: SQLite's own bound on a value.
constexpr uint64_t kMostPayload = 0x7fffffff;

struct Local {
    uint64_t payload = 0;   // the whole payload's size
    uint32_t local = 0;     // bytes of it on the page
    size_t at = 0;          // where they start
    bool overflow = false;  // a first overflow page's number follows them
};

// The part of a cell's payload on its page, as SQLite splits it.
std::optional<Local> localPart(const std::string& page, PageKind kind, uint32_t offset, uint32_t usable, int64_t* rowid,
                               uint32_t* child) {
    size_t at = offset;
    if (kind == PageKind::tableInterior || kind == PageKind::indexInterior) {
        if (size_t(offset) + 4 > usable)
            return std::nullopt;
        if (child)
            *child = be32(page, offset);
        at += 4;
    }
    Local part;
    if (kind != PageKind::tableInterior) {
        const auto size = varint(page, at, usable);
        if (!size || *size > kMostPayload)
            return std::nullopt;
        part.payload = *size;
    }
    if (kind == PageKind::tableLeaf || kind == PageKind::tableInterior) {
        const auto key = varint(page, at, usable);
        if (!key)
            return std::nullopt;
        if (rowid)
            *rowid = int64_t(*key);
    }
    part.at = at;
    if (kind == PageKind::tableInterior)
        return part;
    const uint64_t most = kind == PageKind::tableLeaf ? usable - 35 : (uint64_t(usable - 12) * 64 / 255) - 23;
    const uint64_t least = (uint64_t(usable - 12) * 32 / 255) - 23;
    if (part.payload <= most) {
        part.local = uint32_t(part.payload);
    } else {
        const uint64_t k = least + (part.payload - least) % (usable - 4);
        part.local = uint32_t(k <= most ? k : least);
        part.overflow = true;
    }
    if (at + part.local + (part.overflow ? 4 : 0) > usable)
        return std::nullopt;
    return part;
}

// Where a cell ends on its page; none where it does not lie within it.
std::optional<size_t> cellEnd(const std::string& page, PageKind kind, uint32_t offset, uint32_t usable) {
    const auto part = localPart(page, kind, offset, usable, nullptr, nullptr);
    if (!part)
        return std::nullopt;
    return part->at + part->local + (part->overflow ? 4 : 0);
}

} // namespace

// ---- the file and its log -------------------------------------------------------

PageFile::PageFile(const std::string& path, sqlite3_file* main) : m_main(main) {
    if (m_main) {
        sqlite3_int64 size = 0;
        if (!m_main->pMethods || m_main->pMethods->xFileSize(m_main, &size) != SQLITE_OK || size < 0)
            return;
        m_fileSize = uint64_t(size);
    } else {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (m_fd < 0 || ::fstat(m_fd, &info) != 0)
            return;
        m_fileSize = uint64_t(info.st_size);
    }
    std::string header;
    const auto readHeader = [&](const std::string& first) {
        if (first.size() < 100 || std::memcmp(first.data(), kMagic, 16) != 0)
            return false;
        const uint32_t size = be16(first, 16) == 1 ? 65536 : be16(first, 16);
        const uint32_t reserved = uint8_t(first[20]);
        if (!validPageSize(size) || size - reserved < 480)
            return false;
        m_pageSize = size;
        m_usable = size - reserved;
        m_firstTrunk = be32(first, 32);
        m_freePages = be32(first, 36);
        m_userVersion = be32(first, 60);
        const uint32_t encoding = be32(first, 56);
        m_encoding = encoding >= 1 && encoding <= 3 ? int(encoding) : 1;
        const uint32_t inHeader = be32(first, 28);
        // A file longer than the header's count is read whole all the same
        // (its trees say which pages are theirs), but no page past the count
        // is taken for a page no tree reaches: pages left past the end (a
        // copy over a longer file) hold rows removed since. SQLite trusts
        // the count only while the change counter agrees, for files of
        // versions that did not keep it; every version that writes a log
        // keeps it, so a counter that disagrees is one byte of the header
        // changed, and the count holds all the same.
        const uint32_t inFile = uint32_t(std::min<uint64_t>(m_fileSize / size, UINT32_MAX));
        m_headerPages = inHeader;
        m_claimedPages = m_headerPages ? m_headerPages : inFile;
        m_pageCount = std::max(m_claimedPages, inFile);
        return true;
    };
    m_headerRead = readMain(0, 100, header) && readHeader(header);
    if (m_headerRead)
        layoutOfPages();
    readLog(path + "-wal");
    if (!m_frames.empty()) {
        // The log's pages are its own page size's; a header that says
        // another is not this log's file.
        if (m_headerRead && m_pageSize != m_logPageSize)
            m_frames.clear();
        else if (m_frames.contains(1) && readAt(m_logFd, m_frames.at(1), 100, header) && readHeader(header))
            m_headerRead = true;
    }
    if (!m_headerRead) {
        m_usable = m_pageSize = m_logPageSize;
        if (!m_pageSize)
            guessPageSize();
        m_pageCount = uint32_t(std::min<uint64_t>(m_fileSize / m_pageSize, UINT32_MAX));
        m_firstTrunk = m_freePages = 0;
    }
    if (!m_headerRead)
        m_claimedPages = m_pageCount;
    if (!m_frames.empty())
        m_pageCount = m_claimedPages = m_logPageCount;
    // No page past what the file and its log hold.
    uint64_t most = m_fileSize / m_pageSize;
    if (!m_frames.empty())
        most = std::max<uint64_t>(most, m_frames.rbegin()->first);
    m_pageCount = uint32_t(std::min<uint64_t>(m_pageCount, most));
    m_claimedPages = std::min(m_claimedPages, m_pageCount);
    m_overflowLeft = 8 * uint64_t(m_pageCount) + 4096;
}

// One byte of the header changed (its page size, its reserved bytes) reads
// every page wrongly, where SQLite refuses the file for it: where the file's
// pages read as b-tree pages at another size, with none of their bytes
// reserved as the store makes its files, and not at the header's, they are
// read at that size. A file whose pages read at the header's size keeps it.
void PageFile::layoutOfPages() {
    const auto [size, usable] = bestLayout(m_pageSize, m_usable, layoutScore(m_pageSize, m_usable));
    if (size == m_pageSize && usable == m_usable)
        return;
    m_pageSize = size;
    m_usable = usable;
    const uint32_t inFile = uint32_t(std::min<uint64_t>(m_fileSize / size, UINT32_MAX));
    m_claimedPages = m_headerPages ? m_headerPages : inFile;
    m_pageCount = std::max(m_claimedPages, inFile);
}

PageFile::~PageFile() {
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_logFd >= 0)
        ::close(m_logFd);
}

bool PageFile::readMain(uint64_t offset, size_t size, std::string& bytes) const {
    if (!m_main)
        return m_fd >= 0 && readAt(m_fd, offset, size, bytes);
    bytes.resize(size);
    return offset + size <= m_fileSize &&
           m_main->pMethods->xRead(m_main, bytes.data(), int(size), sqlite3_int64(offset)) == SQLITE_OK;
}

bool PageFile::readAt(int fd, uint64_t offset, size_t size, std::string& bytes) const {
    bytes.resize(size);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, bytes.data() + done, size - done, off_t(offset + done));
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

void PageFile::readLog(const std::string& path) {
    m_logFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_logFd < 0)
        return;
    struct stat info {};
    std::string header;
    if (::fstat(m_logFd, &info) != 0 || !readAt(m_logFd, 0, 32, header))
        return;
    const uint32_t magic = be32(header, 0);
    const uint32_t size = be32(header, 8);
    if ((magic & 0xfffffffe) != 0x377f0682 || be32(header, 4) != 3007000 || !validPageSize(size))
        return;
    const bool bigEndian = magic & 1;
    uint32_t sum[2] = {0, 0};
    logChecksum(header, 0, 24, bigEndian, sum);
    if (sum[0] != be32(header, 24) || sum[1] != be32(header, 28))
        return;
    const uint32_t salt1 = be32(header, 16), salt2 = be32(header, 20);
    // Frames count while their salts and running checksum hold; only those
    // up to the last commit frame are the database.
    std::map<uint32_t, uint64_t> pending;
    std::string frame;
    const uint64_t frameSize = 24 + uint64_t(size);
    for (uint64_t at = 32; at + frameSize <= uint64_t(info.st_size); at += frameSize) {
        if (!readAt(m_logFd, at, size_t(frameSize), frame))
            break;
        const uint32_t page = be32(frame, 0);
        if (page == 0 || be32(frame, 8) != salt1 || be32(frame, 12) != salt2)
            break;
        logChecksum(frame, 0, 8, bigEndian, sum);
        logChecksum(frame, 24, size, bigEndian, sum);
        if (sum[0] != be32(frame, 16) || sum[1] != be32(frame, 20))
            break;
        pending[page] = at + 24;
        if (const uint32_t commit = be32(frame, 4)) {
            for (const auto& [number, offset] : pending)
                m_frames[number] = offset;
            pending.clear();
            m_logPageCount = commit;
        }
    }
    m_logPageSize = size;
}

// The share of the file's pages (a sample of them, past the first) that read
// as b-tree pages whose cells reach the end of the bytes they may use, as
// SQLite fills a page from its end, read at `size` with `usable` of its bytes
// for cells. A page read at a size larger than its own ends short of it; at
// a smaller one, most pages start in the middle of another's cells; with
// fewer bytes to use than its own, its last cells lie past them.
double PageFile::layoutScore(uint32_t size, uint32_t usable) const {
    const uint64_t count = m_fileSize / size;
    if (count < 2)
        return 0;
    const uint64_t samples = std::min<uint64_t>(count - 1, 256);
    uint64_t good = 0;
    std::string bytes;
    for (uint64_t s = 0; s < samples; ++s) {
        const uint64_t number = 2 + s * (count - 1) / samples;
        if (number > count || !readMain((number - 1) * size, size, bytes))
            continue;
        const auto view = viewOf(bytes, uint32_t(number), usable);
        if (!view || view->cells == 0)
            continue;
        size_t reach = 0;
        for (uint32_t i = 0; i < view->cells; ++i) {
            const auto offset = cellOffset(bytes, *view, i, usable);
            const auto end = offset ? cellEnd(bytes, view->kind, *offset, usable) : std::nullopt;
            if (!end) {
                reach = 0;
                break;
            }
            reach = std::max(reach, *end);
        }
        good += reach == usable ? 1 : 0;
    }
    return double(good) / double(samples);
}

// The page size, with none of its bytes reserved as the store makes its
// files, at which more pages read as b-tree pages (layoutScore) than at
// `size` with `usable` bytes, which score `score`; those where none does.
std::pair<uint32_t, uint32_t> PageFile::bestLayout(uint32_t size, uint32_t usable, double score) const {
    for (uint32_t candidate = 512; candidate <= 65536 && m_fileSize / candidate >= 2; candidate *= 2) {
        const double candidateScore = layoutScore(candidate, candidate);
        if (candidateScore > score) {
            score = candidateScore;
            size = usable = candidate;
        }
    }
    return {size, usable};
}

// Without a header nor a log: the size at which most pages read as b-tree
// pages, 1024 (the store's own) where none does.
void PageFile::guessPageSize() {
    std::tie(m_pageSize, m_usable) = bestLayout(1024, 1024, 0);
}

bool PageFile::page(uint32_t n, std::string& bytes) const {
    if (n == 0 || n > m_pageCount)
        return false;
    if (const auto frame = m_frames.find(n); frame != m_frames.end())
        return readAt(m_logFd, frame->second, m_pageSize, bytes);
    const uint64_t offset = uint64_t(n - 1) * m_pageSize;
    return offset + m_pageSize <= m_fileSize && readMain(offset, m_pageSize, bytes);
}

// ---- pages and cells ------------------------------------------------------------

std::optional<PageView> viewOf(const std::string& page, uint32_t number, uint32_t usable) {
    PageView view;
    view.headerAt = number == 1 ? 100 : 0;
    if (page.size() < usable || size_t(view.headerAt) + 12 > usable)
        return std::nullopt;
    const uint8_t kind = uint8_t(page[view.headerAt]);
    if (kind != 2 && kind != 5 && kind != 10 && kind != 13)
        return std::nullopt;
    view.kind = PageKind(kind);
    const bool interior = kind == 2 || kind == 5;
    view.cells = be16(page, view.headerAt + 3);
    if (view.headerAt + (interior ? 12u : 8u) + 2 * view.cells > usable)
        return std::nullopt;
    if (interior)
        view.rightChild = be32(page, view.headerAt + 8);
    return view;
}

std::optional<uint32_t> cellOffset(const std::string& page, const PageView& view, uint32_t i, uint32_t usable) {
    if (i >= view.cells)
        return std::nullopt;
    const bool interior = view.kind == PageKind::tableInterior || view.kind == PageKind::indexInterior;
    const uint32_t array = view.headerAt + (interior ? 12 : 8);
    const uint32_t offset = be16(page, array + 2 * i);
    if (offset < array + 2 * view.cells || offset >= usable)
        return std::nullopt;
    return offset;
}

bool PageFile::takeOverflowPage() const {
    if (m_overflowLeft == 0)
        return false;
    --m_overflowLeft;
    return true;
}

namespace {

std::string utf8Of(const std::string& bytes, int encoding) {
    if (encoding == 1)
        return bytes;
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        const uint8_t a = uint8_t(bytes[2 * i]), b = uint8_t(bytes[2 * i + 1]);
        units[i] = encoding == 2 ? char16_t(a | (b << 8)) : char16_t((a << 8) | b);
    }
    return QString::fromUtf16(units.data(), qsizetype(units.size())).toStdString();
}

} // namespace

bool decodeCell(const PageFile& file, const std::string& page, PageKind kind, uint32_t offset, Cell& cell,
                uint64_t holdUpTo, std::vector<uint32_t>* chain) {
    const uint32_t usable = file.usable();
    cell = Cell{};
    const auto part = localPart(page, kind, offset, usable, &cell.rowid, &cell.child);
    if (!part)
        return false;
    if (kind == PageKind::tableInterior)
        return true;
    // The payload, as far as it is held: the whole of it, or its first bytes
    // where long values are read for their size only.
    const uint64_t held = holdUpTo == UINT64_MAX ? part->payload : std::min<uint64_t>(part->payload, std::max<uint64_t>(part->local, 4096));
    std::string payload = page.substr(part->at, part->local);
    if (part->overflow) {
        uint64_t left = part->payload - part->local;
        uint32_t next = be32(page, part->at + part->local);
        std::unordered_set<uint32_t> seen;
        std::string overflow;
        while (left > 0) {
            if (next < 2 || next > file.pageCount() || !seen.insert(next).second || !file.takeOverflowPage() ||
                !file.page(next, overflow))
                return false;
            if (chain)
                chain->push_back(next);
            const uint64_t here = std::min<uint64_t>(left, usable - 4);
            if (payload.size() < held)
                payload.append(overflow, 4, size_t(std::min<uint64_t>(here, held - payload.size())));
            left -= here;
            next = be32(overflow, 0);
        }
        // SQLite ends a chain where its payload ends: a last page that
        // points on is not this cell's (a copy of another page in its place).
        if (next != 0)
            return false;
    }
    // The record: its header's size, each column's serial type, the values.
    size_t at = 0;
    const auto headerSize = varint(payload, at, payload.size());
    if (!headerSize || *headerSize < at || *headerSize > part->payload || *headerSize > payload.size())
        return false;
    std::vector<uint64_t> types;
    while (at < *headerSize) {
        const auto type = varint(payload, at, size_t(*headerSize));
        if (!type || *type == 10 || *type == 11)
            return false;
        types.push_back(*type);
    }
    uint64_t body = *headerSize;
    // As many as the header names (never more than its bytes): a row held
    // for the whole rebuild holds no room for values it has not.
    cell.values.reserve(types.size());
    for (const uint64_t type : types) {
        Value value;
        uint64_t size = 0;
        if (type == 0) {
            value.type = Type::null;
        } else if (type <= 6 || type == 8 || type == 9) {
            static constexpr uint64_t kSizes[] = {0, 1, 2, 3, 4, 6, 8};
            value.type = Type::integer;
            size = type <= 6 ? kSizes[type] : 0;
            if (body + size > payload.size())
                return false;
            if (type == 8 || type == 9) {
                value.integer = int64_t(type - 8);
            } else {
                uint64_t bits = uint8_t(payload[size_t(body)]) & 0x80 ? ~uint64_t(0) : 0;
                for (uint64_t i = 0; i < size; ++i)
                    bits = (bits << 8) | uint8_t(payload[size_t(body + i)]);
                value.integer = int64_t(bits);
            }
        } else if (type == 7) {
            value.type = Type::real;
            size = 8;
            if (body + size > payload.size())
                return false;
            uint64_t bits = 0;
            for (uint64_t i = 0; i < 8; ++i)
                bits = (bits << 8) | uint8_t(payload[size_t(body + i)]);
            std::memcpy(&value.real, &bits, 8);
        } else {
            value.type = type & 1 ? Type::text : Type::blob;
            size = (type - 12) / 2;
            value.size = size;
            if (body + size > part->payload)
                return false;
            if (size <= holdUpTo && body + size <= payload.size()) {
                value.bytes = payload.substr(size_t(body), size_t(size));
                if (value.type == Type::text)
                    value.bytes = utf8Of(value.bytes, file.encoding());
            }
        }
        body += size;
        cell.values.push_back(std::move(value));
    }
    // A record fills its payload exactly, as SQLite writes it.
    return body == part->payload;
}

} // namespace prefs::pages
