#pragma once

// What the store's thread and the typed interface (Defaults) both speak of:
// the problems a write meets, the damage told, the texts of list elements as
// the store keeps them, the values not on disk yet, and the settings and
// handlers of the store as a whole. The store's own files include this, never
// defaults.h: the calls go from Defaults to the store, not back.

#include <QString>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace prefs {

// ---- when changes cannot be kept -----------------------------------------
// Why the store could not keep a change on disk.
enum class WriteProblem { readOnly, diskFull, busy, failed };
// Told on the main thread, once per episode of each kind of problem:
// the first time a write meets it (or the store opens read-only; for
// another program's lock, once it was held past the busy wait), and
// again after a write reached the disk since. `detail` is the
// database's own words, for the log; the program shows the user its
// own words for `problem`.
using WriteProblemHandler = std::function<void(WriteProblem problem, const QString& detail)>;
// `allWritten` is told on the main thread when an episode ends: every
// change the disk did not take while a problem was told is on disk now,
// so what was said of the problem no longer holds.
void setWriteProblemHandler(WriteProblemHandler handler, std::function<void()> allWritten = {});
// The kind of problem a database failure is.
WriteProblem writeProblemOf(int sqliteErrorCode);

// ---- when what is stored is damaged ---------------------------------------
// Told on the main thread, once for each damage the store finds at its
// start or on the way (an earlier document carried in part or not at
// all, a store file that is not the store's and was kept aside, a
// damaged store made again from what read, an empty store file): a
// message for the user, in the program's language, that says what could
// not be carried and where the original was kept. What is told before a
// handler is set waits for it. `loss` says how much of it was lost.
enum class DamageLoss {
    some,       // what read was carried or kept; the rest is named
    everything, // nothing could be read: the program started blank
    nothing,    // the damage was mended and everything kept
    // Nothing is known lost, but what lay where the damage is cannot all
    // be told: more may be.
    unknown,
};
using DamageHandler = std::function<void(DamageLoss loss, const QString& message)>;
void setDamageHandler(DamageHandler handler);

// ---- whose elements a store made again finds --------------------------------
// A store made again from a damaged file may find an element whose pieces
// read whole while its row, its index cells and its list's entry were lost.
// Which list held it is told by what still reads of the file (an index cell,
// an entry that names a list) and, where more than one list could have held
// it, by the text itself, which each list's owner judges: the store knows no
// list's format.
struct ListOwner {
    // Its lists' name: this word alone, or for a per-user list this word
    // followed by a user's id (as Defaults::perUserKeyName names it).
    std::string name;
    bool perUser = false;
    // Whether `text` is one of its lists' elements.
    std::function<bool(std::string_view text)> holds;
    bool owns(std::string_view list) const { return perUser ? list.starts_with(name) : list == name; }
};
// The lists' owners, set before the store opens (each owner gives its
// own). An element a per-user owner holds whose list the file does not
// tell goes to the list of the user the store's profile names, as the
// history gives rows of no known account to the one signed in, and the
// notice says so.
void setListOwners(std::vector<ListOwner> owners);
// The owners set.
std::vector<ListOwner> listOwners();

// ---- the texts of list elements -------------------------------------------
// A text cut into pieces where its content says (a rolling hash of the
// last bytes), never longer than kMaxPiece: the same bytes give the same
// cuts however the text is handed over, and a change in one place of a
// text changes the pieces around it only. Stored piece by piece, so that
// rewriting a text writes the pieces that differ.
class StoredText {
    struct Piece {
        uint32_t block;  // in m_blocks
        uint16_t offset; // in its block
        uint16_t size;
    };

public:
    static constexpr size_t kMinPiece = 128;
    static constexpr size_t kMaxPiece = 960; // a piece fits in one database page
    explicit StoredText(std::string_view text);
    std::string text() const;
    void appendTo(std::string& out) const;
    // Hands the text to `put` in order, piece by piece.
    void writeTo(const std::function<void(std::string_view)>& put) const;
    size_t size() const { return m_size; }

    // The pieces, in order: views into the text, valid while it lives.
    class Pieces {
    public:
        class Iterator {
        public:
            Iterator(const Pieces& pieces, size_t at) : m_pieces(&pieces), m_at(at) {}
            std::string_view operator*() const { return (*m_pieces)[m_at]; }
            Iterator& operator++() {
                ++m_at;
                return *this;
            }
            bool operator==(const Iterator& other) const { return m_at == other.m_at; }

        private:
            const Pieces* m_pieces;
            size_t m_at;
        };
        explicit Pieces(const StoredText& text) : m_text(&text) {}
        size_t size() const { return m_text->m_pieces.size(); }
        std::string_view operator[](size_t i) const {
            const Piece& piece = m_text->m_pieces[i];
            return std::string_view(m_text->m_blocks[piece.block]).substr(piece.offset, piece.size);
        }
        Iterator begin() const { return Iterator(*this, 0); }
        Iterator end() const { return Iterator(*this, size()); }

    private:
        const StoredText* m_text;
    };
    Pieces pieces() const { return Pieces(*this); }

    // Makes one piece by piece as the text comes.
    class Builder {
    public:
        // The length of the text to come, when known: its blocks are made
        // that long at once, not grown by doubling and copied again.
        void expect(size_t bytes) { m_expected = bytes; }
        void append(std::string_view text);
        StoredText finish();
        // Takes back the memory of a text this builder made once it is let
        // go (its first block and its list of pieces), for the texts it
        // makes next, which are let go as soon as they are handed on: texts
        // made one after another take no new memory, and are not made to
        // fit once finished.
        void reuse(StoredText&& done);

    private:
        void put(std::string_view piece);

        std::vector<std::string> m_blocks;
        std::vector<Piece> m_pieces;
        std::string m_current; // the piece not cut yet
        uint64_t m_hash = 0;
        size_t m_size = 0;
        size_t m_expected = 0; // the text's length as told, 0 when not told
        size_t m_placed = 0;   // bytes in m_blocks
        std::string m_spareBlock;
        bool m_handedOn = false; // the texts made are let go soon
    };

private:
    StoredText() = default;
    // The text in blocks of whole pieces, kBlock bytes at most: a piece
    // costs its bytes and a few more whatever its length, and a long text
    // grows block by block, never copied to a larger one.
    static constexpr size_t kBlock = 64 * 1024;
    std::vector<std::string> m_blocks;
    std::vector<Piece> m_pieces;
    size_t m_size = 0;
};
// The text of one list element as the store keeps it; pure, so any
// thread may make it.
using ElementText = std::shared_ptr<const StoredText>;
ElementText elementText(const nlohmann::json& element);
// The same text for an element whose member `listKey` holds a long
// array: the array's `count` items are asked for one at a time, in
// order, in place of what `element` holds under `listKey`, so the whole
// element never exists as one tree of values.
ElementText elementText(const nlohmann::json& element, const std::string& listKey, size_t count,
                        const std::function<nlohmann::json(size_t)>& item);
// The element's "fileName", when it is an object holding one as text.
std::optional<std::string> fileNameOf(const nlohmann::json& element);

// What became of the last write asked of an element (Defaults::setListElement):
// on its way (queued), on disk, waiting (another program holds the lock,
// or the disk is full: the store keeps the element and writes it as soon
// as the disk takes it, without another call; until then the element is
// as it was before on disk), not written (the disk refuses it for this
// run: a read-only store, a store kept in memory, a failure; the element
// is as it was before on disk, absent if it never was), or not done
// because the element was no longer in the list (missing). An element
// never asked for: onDisk.
enum class ElementWriteState { queued, onDisk, waiting, notWritten, missing };

struct ListElement {
    ElementText text;
    std::optional<std::string> fileName; // the element's "fileName", when it has one
};

// A value of this run the disk has not taken yet (another connection's
// lock held past the busy wait, a full disk): it is what reads give in
// this run, and it is written again at the next write.
struct Unwritten {
    enum class Kind { none, plain, list, removed };
    uint64_t seq = 0;       // this value's place among the run's changes
    bool keepAside = false; // the stored original is kept aside first
    Kind kind = Kind::none;
    std::string plain;             // a plain entry's text
    std::vector<ListElement> list; // a list's elements
};

// ---- the store as a whole --------------------------------------------------
// How long a write waits for another connection's lock before it counts
// as held back and the program is told (5 s unless set; tests shorten
// it). Held-back writes are tried again in the background meanwhile and
// after, never on the main thread.
void setBusyWaitMs(int ms);
int busyWaitMs();
// Whether a store's first use waits for the start's check of the whole file
// (tests: what the check finds is handled then, not at some point of a
// test). The program's start does not wait for it.
void setStartCheckAwaited(bool awaited);
bool startCheckAwaited();
// "preferences.json" in the folder of `storePath`: the document earlier
// versions kept, carried into the store at its first start.
QString earlierDocumentPath(const QString& storePath);
// For tests that kill a writer in the middle of a write: called on the
// store's thread after each piece an element write puts in the database,
// inside the write's transaction, with the pieces written so far.
void setPieceWrittenHook(std::function<void(size_t)> hook);

} // namespace prefs
