#include "store/store_salvage.h"
#include "store/preferences_store.h"
#include "store/rebuild_placement.h"
#include "store/store_audit.h"

#include "common/json_helpers.h"

#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>

using namespace prefs;
namespace pg = prefs::pages;
using prefs::placement::sameValue;

namespace {

// ---- making a damaged store again from what reads ---------------------------------------

// The rows of a table by rowid, each rowid's candidates in order: those read
// in place through the table's tree first, then those of pages no tree
// reaches (a page whose pointers were lost, or a copy left behind) or of a
// page in the place of another. A row out of its place fills only a rowid
// whose place is in doubt: where the tree read whole around it, the row is
// one removed since (an older copy of a page), never one to bring back.
std::map<int64_t, std::vector<const pg::Row*>> byRowid(const pg::TableRead& table) {
    std::map<int64_t, std::vector<const pg::Row*>> candidates;
    for (const pg::Row& row : table.rows) {
        if (row.inPlace || table.inDoubt(row.rowid))
            candidates[row.rowid].push_back(&row);
    }
    for (auto& [rowid, list] : candidates)
        std::stable_sort(list.begin(), list.end(), [](const pg::Row* a, const pg::Row* b) { return a->inPlace > b->inPlace; });
    return candidates;
}

// The rowids in the order their rows are taken: those with a row in place
// first, so that a row found elsewhere never takes a name or a place a row
// in place holds.
template <class Candidates>
std::vector<int64_t> takingOrder(const Candidates& candidates) {
    std::vector<int64_t> order;
    for (const int pass : {0, 1}) {
        for (const auto& [rowid, list] : candidates) {
            if (list.front()->inPlace == (pass == 0))
                order.push_back(rowid);
        }
    }
    return order;
}

// The text of the element `id`: each piece of its own (piece 0, 1, ... with
// no gap) read whole; none where one did not read, where two copies of one
// differ and neither is in place, or where there is none. Whether its last
// piece is known: no piece past it may have lain where a page did not read.
struct ElementPieces {
    std::vector<std::string> pieces;
    bool endKnown = true;
};
std::optional<ElementPieces> piecesOf(const pg::PageFile& file, const pg::TableRead& table, const pg::PlacedRows& pieces,
                                      int64_t id) {
    ElementPieces read;
    int64_t n = 0;
    bool whole = true;
    pieces.eachFrom(pieceKey(id, 0), pieceKey(id + 1, 0), [&](pg::PlacedRows::Run copies) {
        // Not whole: a piece not there before one that is, a piece that
        // does not read, copies of one that differ.
        whole = copies.front().rowid == pieceKey(id, n);
        auto text = whole ? pg::readBytes(file, copies.front().at, 1) : std::nullopt;
        whole = whole && text;
        for (size_t c = 1; whole && !copies.front().inPlace && c < copies.size(); ++c)
            whole = pg::readBytes(file, copies[c].at, 1) == text;
        if (whole) {
            read.pieces.push_back(std::move(*text));
            ++n;
        }
        return whole;
    });
    if (!whole || read.pieces.empty())
        return std::nullopt;
    read.endKnown = !table.inDoubt(pieceKey(id, n));
    return read;
}

// Binds a value as the damaged file held it; an empty blob stays a blob.
void bindValue(SQLite::Statement& to, int at, const pg::Value& value) {
    switch (value.type) {
    case pg::Type::integer: to.bind(at, value.integer); break;
    case pg::Type::real: to.bind(at, value.real); break;
    case pg::Type::text: to.bind(at, value.bytes); break;
    case pg::Type::blob: {
        static const char kNoBytes = 0; // a null pointer binds NULL
        to.bind(at, value.bytes.empty() ? static_cast<const void*>(&kNoBytes) : value.bytes.data(), int(value.bytes.size()));
        break;
    }
    case pg::Type::null: to.bind(at); break;
    }
}



// Whether an index names only rows its table holds, each by the values its
// table row holds in the index's columns (`columns`: the table's column of
// each of the index's, its rowid aside). A row it names that the table does
// not hold was lost from the table (a leaf of it replaced by a page that
// reads whole), or removed since (an older copy of the index's page); a row
// it names by other values than its table row holds is one of the two
// damaged (a byte of either): either way what the table held cannot all be
// told. A row the index does not name is the index's own damage.
bool namesOnlyRowsOf(const pg::TableRead& index, const auto& tableRows, std::initializer_list<size_t> columns) {
    return std::all_of(index.rows.begin(), index.rows.end(), [&](const pg::Row& row) {
        const auto found = tableRows.find(row.rowid);
        if (found == tableRows.end())
            return false;
        const pg::Row& held = *found->second.front();
        size_t at = 0;
        return std::all_of(columns.begin(), columns.end(),
                           [&](size_t column) { return sameValue(row.values[at++], held.values[column]); });
    });
}

} // namespace

// Copies every row of the damaged file's pages that reads into `to`, a new
// store inside its transaction: an element only with every piece of its
// own, and a list's element only when its text parses whole; nothing the
// damaged file does not hold, and no row its freelist holds. Returns what
// did not read.
Salvaged prefs::salvage(const pg::PageFile& file, pg::StoreRead read, SQLite::Database& to) {
    struct Element {
        std::string list;
        int64_t kept = 0;
    };
    std::map<std::pair<std::string, int64_t>, int> lostElements; // by list and kept number
    const auto lose = [&](const Element& element) { ++lostElements[{element.list, element.kept}]; };
    bool unknown = read.unknownCells > 0; // something was lost that cannot be named

    // ---- list elements, each with its pieces ----
    std::map<int64_t, Element> indexedElements; // by the elements' indexes
    for (const pg::Table index : {pg::Table::inOrder, pg::Table::byFile}) {
        for (const pg::Row& row : read[index].rows)
            indexedElements.emplace(row.rowid, Element{row.values[0].bytes, row.values[1].integer});
    }
    const bool indexWhole = read[pg::Table::inOrder].whole || read[pg::Table::byFile].whole;
    int64_t highestElement = 0; // of any element of the damaged file, its row read or not
    int64_t highestPieceOwner = 0;
    for (const auto& [id, element] : indexedElements)
        highestElement = std::max(highestElement, hasPieceKeys(id) ? id : 0);

    // New elements take ids past every one the damaged file used (see
    // below), its pieces' among them, taken or not.
    for (const pg::RowAt& piece : read[pg::Table::pieces].places)
        highestPieceOwner = std::max(highestPieceOwner, piece.rowid >> kPieceBits);
    const pg::PlacedRows pieces(std::move(read[pg::Table::pieces].places), read[pg::Table::pieces]);
    std::map<int64_t, Element> elements;
    std::set<int64_t> elementRowids; // every element row that read, taken or not
    SQLite::Statement putElement(to, "INSERT OR IGNORE INTO elements(id, list, kept, position, fileName) "
                                     "VALUES(?, ?, ?, ?, ?)");
    SQLite::Statement putPiece(to, "INSERT INTO pieces(key, text) VALUES(?, ?)");
    const std::set<std::pair<std::string, int64_t>> originalsHeld = audit::listOriginals(read);
    // Elements kept aside as an original the file does not keep: no read
    // reaches them there. They go to their live list, past its last.
    std::vector<pg::Row> toLiveList;
    // Whether the element `row` goes whole into the new store with its pieces.
    const auto putWhole = [&](const pg::Row& row) {
        const int64_t id = row.rowid;
        const Element element{row.values[1].bytes, row.values[2].integer};
        if (element.kept < 0 || !hasPieceKeys(id))
            return false;
        if (element.kept > 0 && !originalsHeld.contains({element.list, element.kept})) {
            toLiveList.push_back(row);
            return true;
        }
        // An element with a piece that did not read has lost a part of its
        // text: it goes whole, as never stored, rather than as a text cut;
        // so does a list's element whose text does not parse. An element
        // whose last piece is not known is whole only when its text parses
        // whole.
        const auto text = piecesOf(file, read[pg::Table::pieces], pieces, id);
        if (!text)
            return false;
        if (element.kept == 0 || !text->endKnown) {
            std::string joined;
            for (const std::string& piece : text->pieces)
                joined += piece;
            // Read as a list's element is read (parseJson), checked without
            // building its tree.
            if (jsonNestingDepth(joined) > kMaxJsonDepth || !nlohmann::json::accept(joined))
                return false;
        }
        putElement.bind(1, id);
        for (int column = 1; column < 5; ++column)
            bindValue(putElement, column + 1, row.values[size_t(column)]);
        const bool put = putElement.exec() == 1;
        putElement.reset();
        if (!put)
            return false; // a row no store of ours holds (a place taken twice)
        for (size_t n = 0; n < text->pieces.size(); ++n) {
            putPiece.bind(1, pieceKey(id, int64_t(n)));
            bindText(putPiece, 2, text->pieces[n]);
            putPiece.exec();
            putPiece.reset();
        }
        elements.emplace(id, element);
        return true;
    };
    // Each element's index cells by its rowid, in the order they were read
    // (a cell whose rowid was damaged names another element's).
    placement::CellsByRowid inOrderRows;
    placement::CellsByRowid byFileRows;
    for (const pg::Row& row : read[pg::Table::inOrder].rows)
        inOrderRows[row.rowid].push_back(&row);
    for (const pg::Row& row : read[pg::Table::byFile].rows)
        byFileRows[row.rowid].push_back(&row);
    const placement::ElementLists listOf(read, inOrderRows, byFileRows);
    const auto isText = [](const pg::Value& value) { return value.type == pg::Type::text; };
    const auto isInteger = [](const pg::Value& value) { return value.type == pg::Type::integer; };
    // The file name an element's text gives itself, where it is JSON.
    const auto fileNameInText = [&](int64_t id) -> std::optional<std::string> {
        const auto text = piecesOf(file, read[pg::Table::pieces], pieces, id);
        if (!text)
            return std::nullopt;
        std::string joined;
        for (const std::string& piece : text->pieces)
            joined += piece;
        if (jsonNestingDepth(joined) > kMaxJsonDepth)
            return std::nullopt;
        const nlohmann::json parsed = nlohmann::json::parse(joined, nullptr, false);
        if (parsed.is_object() && parsed.contains("fileName") && parsed["fileName"].is_string())
            return parsed["fileName"].get<std::string>();
        return std::nullopt;
    };
    // The row the witnesses of an element hold: its table row, each of its
    // index cells and its text's own file name. Its list is told by
    // placement::ElementLists (none: it goes to no list). Any other column
    // is taken as the table row holds it unless more than half of them hold
    // one value instead. A disagreement that no such majority settles (its
    // place, held by the row and one index cell only), or a list told by a
    // vote, keeps "all restored" from being said.
    bool witnessesSplit = false;
    const auto asWitnessed = [&](const pg::Row& row) -> std::optional<pg::Row> {
        static const std::vector<const pg::Row*> kNone;
        const auto placed = inOrderRows.find(row.rowid);
        const auto named = byFileRows.find(row.rowid);
        const std::vector<const pg::Row*>& a = placed != inOrderRows.end() ? placed->second : kNone;
        const std::vector<const pg::Row*>& b = named != byFileRows.end() ? named->second : kNone;
        pg::Row voted = row;
        // `held` the values of the column `column` its witnesses other than
        // the row hold.
        const auto vote = [&](size_t column, const std::vector<const pg::Value*>& held) {
            const pg::Value& own = row.values[column];
            if (std::all_of(held.begin(), held.end(), [&](const pg::Value* value) { return sameValue(*value, own); }))
                return;
            const size_t witnesses = held.size() + 1;
            const auto heldBy = [&](const pg::Value& value) {
                return size_t(std::count_if(held.begin(), held.end(), [&](const pg::Value* other) { return sameValue(*other, value); }));
            };
            if ((heldBy(own) + 1) * 2 > witnesses)
                return;
            for (const pg::Value* other : held) {
                if (heldBy(*other) * 2 > witnesses) {
                    voted.values[column] = *other;
                    return;
                }
            }
            witnessesSplit = true;
        };
        std::vector<const pg::Value*> keptNumbers, places, fileNames;
        for (const std::vector<const pg::Row*>* cells : {&a, &b}) {
            for (const pg::Row* cell : *cells) {
                keptNumbers.push_back(&cell->values[1]);
                (cells == &a ? places : fileNames).push_back(&cell->values[2]);
            }
        }
        const placement::ListOf list = listOf.of(row);
        switch (list.how) {
        case placement::Decided::asWritten:
        case placement::Decided::mended: break;
        case placement::Decided::againstIndex:
        case placement::Decided::byVote: witnessesSplit = true; break;
        case placement::Decided::notPlaced: witnessesSplit = true; return std::nullopt;
        }
        voted.values[1] = list.list;
        vote(2, keptNumbers);
        vote(3, places);
        pg::Value inText;
        if (std::any_of(fileNames.begin(), fileNames.end(), [&](const pg::Value* name) { return !sameValue(*name, row.values[4]); })) {
            // Told apart by the name the element's text gives itself.
            if (const auto name = fileNameInText(row.rowid)) {
                inText.type = pg::Type::text;
                inText.bytes = *name;
                fileNames.push_back(&inText);
            }
        }
        vote(4, fileNames);
        return voted;
    };
    const auto elementRows = byRowid(read[pg::Table::elements]);
    for (const int64_t id : takingOrder(elementRows)) {
        elementRowids.insert(id);
        if (hasPieceKeys(id))
            highestElement = std::max(highestElement, id);
        // A garbled cell that reads as a row of this rowid never hides the
        // row the file holds whole: the first candidate that goes whole is
        // taken.
        const std::vector<const pg::Row*>& candidates = elementRows.at(id);
        if (std::none_of(candidates.begin(), candidates.end(), [&](const pg::Row* row) {
                const std::optional<pg::Row> witnessed = asWitnessed(*row);
                return witnessed && putWhole(*witnessed);
            })) {
            const pg::Row lost = asWitnessed(*candidates.front()).value_or(*candidates.front());
            lose({lost.values[1].bytes, lost.values[2].integer});
        }
    }
    // Rows no store of ours writes: what they were cannot be told, but by
    // their list's name where that reads.
    bool elementsUnnamed = false; // a row of theirs whose list does not read
    for (const pg::Row& row : read[pg::Table::elements].misfits) {
        if (elementRowids.contains(row.rowid) || indexedElements.contains(row.rowid))
            continue; // read whole as another cell, or counted by its index below
        if (row.values.size() == 2 && row.values[1].type == pg::Type::blob) {
            // A sentences' page in the place of a page of this table (a torn
            // write): its cells are copies of pieces, lost nowhere when each
            // reads alike in its own place.
            const pg::PlacedRows::Run same = pieces.of(row.rowid);
            if (std::any_of(same.begin(), same.end(), [&](const pg::RowAt& piece) {
                    return piece.inPlace && pg::readBytes(file, piece.at, 1) == pg::readBytes(file, row.at, 1);
                }))
                continue;
        }
        if (row.values.size() > 2 && row.values[1].type == pg::Type::text)
            lose({row.values[1].bytes, row.values[2].type == pg::Type::integer ? row.values[2].integer : 0});
        else
            elementsUnnamed = unknown = true;
    }
    // Elements whose rows did not read: the two indexes together hold all
    // of such a row (its list, kept number, place and file name), so where
    // both name it alike it is made again from them and taken with its
    // pieces as a row that read. Where one index only reads, the rest of
    // the row is had from the element's text (its file name) or given (a
    // place past the list's last, a name of its own); where neither does,
    // the pieces' own keys still say which element each piece is of, and
    // the element is kept in the one list the file's elements belong to.
    // Otherwise it is lost, by the names its indexes hold.
    // Elements made again without a place: put past their list's last, in
    // the order of their ids, once every other element is in.
    struct Unplaced {
        int64_t id;
        pg::Value list, kept, fileName;
    };
    std::vector<Unplaced> unplaced;
    const auto nameOfItsOwn = [&](int64_t id) {
        pg::Value name;
        name.type = pg::Type::text;
        name.bytes = fileNameInText(id).value_or("recovered-" + std::to_string(id));
        return name;
    };
    // An element whose row or index cell read as no store of ours writes
    // it is not made again from what else reads of it.
    std::set<int64_t> garbled;
    for (const pg::Row& row : read[pg::Table::elements].misfits)
        garbled.insert(row.rowid);
    for (const pg::Table index : {pg::Table::inOrder, pg::Table::byFile}) {
        for (const pg::Row& row : read[index].misfits) {
            if (!row.values.empty() && row.values.back().type == pg::Type::integer)
                garbled.insert(row.values.back().integer);
        }
    }
    for (const auto& [id, element] : indexedElements) {
        if (elementRowids.contains(id))
            continue;
        // Where the elements' tree read whole around its rowid, the element
        // may be one removed, named by an older copy of an index page (its
        // pieces went with it), or one whose leaf another page took the
        // place of (a copy of another tree's leaf reads whole): made again
        // where both indexes and every piece of it read, never counted lost.
        const bool inDoubt = read[pg::Table::elements].inDoubt(id);
        const auto placed = inOrderRows.find(id);
        const auto named = byFileRows.find(id);
        const pg::Row* a = placed != inOrderRows.end() ? placed->second.front() : nullptr;
        const pg::Row* b = named != byFileRows.end() ? named->second.front() : nullptr;
        const bool aReads = a && a->values.size() >= 3 && isText(a->values[0]) && isInteger(a->values[1]) &&
                            isInteger(a->values[2]);
        const bool bReads = b && b->values.size() >= 3 && isText(b->values[0]) && isInteger(b->values[1]) &&
                            (isText(b->values[2]) || b->values[2].type == pg::Type::null);
        if (aReads && bReads && a->values[0].bytes == b->values[0].bytes &&
            a->values[1].integer == b->values[1].integer) {
            pg::Row made;
            made.rowid = id;
            made.values = {pg::Value{}, a->values[0], a->values[1], a->values[2], b->values[2]};
            if (putWhole(made))
                continue;
        } else if (inDoubt && aReads && !b && !garbled.contains(id)) {
            pg::Row made;
            made.rowid = id;
            made.values = {pg::Value{}, a->values[0], a->values[1], a->values[2], nameOfItsOwn(id)};
            if (putWhole(made))
                continue;
        } else if (inDoubt && bReads && !a && !garbled.contains(id)) {
            unplaced.push_back({id, b->values[0], b->values[1], b->values[2]});
            continue;
        }
        if (inDoubt)
            lose(element);
    }
    // Elements of which only pieces read (their row and index cells lost)
    // given to a list the file does not tell, by the owner that holds their
    // text: counted by list, for the notice.
    std::map<std::string, int> givenToProfile;
    std::set<int64_t> given;
    bool profileNamed = false; // the user they were given to: the profile's, or nobody's
    bool untold = false; // an element of which only pieces read, its list not told: lost, not counted
    {
        // Their list is told by what still reads of the file's lists: the
        // indexes' cells, the element rows, the entries that name a list
        // (and the names' index, where a list's owner owns the name); where
        // more than one could have held one, by its text, as each list's
        // owner judges it (a list no owner judges could hold any).
        std::set<std::string> lists;
        for (const auto& [id, element] : indexedElements)
            lists.insert(element.list);
        for (const auto& [id, candidates] : elementRows)
            lists.insert(candidates.front()->values[1].bytes);
        for (const pg::Row& row : read[pg::Table::entries].rows) {
            if (row.values[1].integer == 1)
                lists.insert(row.values[0].bytes);
        }
        const std::vector<ListOwner> owners = listOwners();
        const auto ownerOf = [&](const std::string& list) {
            const auto owner = std::find_if(owners.begin(), owners.end(), [&](const ListOwner& o) { return o.owns(list); });
            return owner == owners.end() ? nullptr : &*owner;
        };
        for (const pg::Row& row : read[pg::Table::entryNames].rows) {
            if (ownerOf(row.values[0].bytes))
                lists.insert(row.values[0].bytes);
        }
        std::set<int64_t> orphans;
        // Pieces in place whose element's tree read whole around it: their
        // element's row and index cells were lost on pages that read whole
        // (a leaf replaced by an empty one), since a removal takes the
        // pieces with the row. Taken only into a list whose owner holds
        // the text: a piece no owner claims may be a hostile file's.
        std::set<int64_t> claimedOnly;
        pieces.eachFrom(pieceKey(1, 0), pieceKey(kMaxElementId, 0), [&](pg::PlacedRows::Run run) {
            const int64_t id = run.front().rowid >> kPieceBits;
            const bool inDoubt = read[pg::Table::elements].inDoubt(id);
            if (run.front().rowid == pieceKey(id, 0) && !elementRowids.contains(id) && !indexedElements.contains(id) &&
                !garbled.contains(id) && (inDoubt || run.front().inPlace)) {
                orphans.insert(id);
                if (!inDoubt)
                    claimedOnly.insert(id);
            }
            return true;
        });
        // The user the profile names, where its entry reads: an element no
        // list can be told for goes to that user's list of the owner that
        // holds it (the bare word's list where no profile reads: the one
        // read while nobody is signed in).
        std::optional<QString> userId;
        const auto profileUser = [&]() -> const QString& {
            if (!userId) {
                userId = QString();
                for (const pg::Row& row : read[pg::Table::entries].rows) {
                    if (row.values[0].bytes == "userInfo" && row.values[1].integer == 0 &&
                        row.values[2].type == pg::Type::blob && jsonNestingDepth(row.values[2].bytes) <= kMaxJsonDepth)
                        userId = userIdOfProfile(parseJson(row.values[2].bytes, false));
                }
            }
            return *userId;
        };
        for (const int64_t id : orphans) {
            // Its text read, and each owner asked, once.
            std::optional<std::string> joined;
            std::map<const ListOwner*, bool> held;
            const auto holds = [&](const ListOwner& owner) {
                if (!joined) {
                    joined.emplace();
                    if (const auto got = piecesOf(file, read[pg::Table::pieces], pieces, id)) {
                        for (const std::string& piece : got->pieces)
                            *joined += piece;
                    }
                }
                const auto [at, asked] = held.try_emplace(&owner, false);
                if (asked)
                    at->second = owner.holds(*joined);
                return at->second;
            };
            std::vector<std::string> could;
            for (const std::string& list : lists) {
                const ListOwner* owner = ownerOf(list);
                if (owner ? holds(*owner) : !claimedOnly.contains(id))
                    could.push_back(list);
            }
            pg::Value list;
            list.type = pg::Type::text;
            if (could.size() == 1) {
                list.bytes = could.front();
            } else {
                const auto owner = std::find_if(owners.begin(), owners.end(),
                                                [&](const ListOwner& o) { return o.perUser && holds(o); });
                if (owner == owners.end()) {
                    untold = unknown = true; // an element whose list cannot be told
                    continue;
                }
                list.bytes = owner->name + profileUser().toStdString();
                profileNamed = !profileUser().isEmpty();
                given.insert(id);
            }
            pg::Value live; // the live list, kept 0
            live.type = pg::Type::integer;
            unplaced.push_back({id, list, live, nameOfItsOwn(id)});
        }
    }
    for (const pg::Row& row : toLiveList) {
        pg::Value live;
        live.type = pg::Type::integer;
        unplaced.push_back({row.rowid, row.values[1], live, row.values[4]});
    }
    std::sort(unplaced.begin(), unplaced.end(), [](const Unplaced& x, const Unplaced& y) { return x.id < y.id; });
    for (const Unplaced& element : unplaced) {
        SQLite::Statement last(to, "SELECT COALESCE(MAX(position), -1) + 1 FROM elements WHERE list = ? AND kept = ?");
        last.bind(1, element.list.bytes);
        last.bind(2, element.kept.integer);
        last.executeStep();
        pg::Value position;
        position.type = pg::Type::integer;
        position.integer = last.getColumn(0).getInt64();
        pg::Row made;
        made.rowid = element.id;
        made.values = {pg::Value{}, element.list, element.kept, position, element.fileName};
        if (!putWhole(made))
            lose({element.list.bytes, element.kept.integer});
        else if (given.contains(element.id))
            ++givenToProfile[element.list.bytes];
    }
    // Every element is known (each kept or counted) where an index of them
    // read whole, or every page and cell of their own tree did, each row
    // of it named.
    const bool elementsCounted = (indexWhole || (read[pg::Table::elements].cellsRead && !elementsUnnamed)) && !untold;
    if (!elementsCounted)
        unknown = true;
    bool indexesAgree = !witnessesSplit && namesOnlyRowsOf(read[pg::Table::inOrder], elementRows, {}) &&
                        namesOnlyRowsOf(read[pg::Table::byFile], elementRows, {});

    // ---- entries ----
    std::set<std::string> indexedNames;
    // The names whose rows are not known: where the entries' tree read whole
    // around the row an index cell names, a name it does not hold is the
    // index's own damage (a byte of its cell) or a setting removed since
    // (an older copy of its page), never a setting lost.
    std::set<std::string> namesInDoubt;
    for (const pg::Row& row : read[pg::Table::entryNames].rows) {
        indexedNames.insert(row.values[0].bytes);
        if (read[pg::Table::entries].inDoubt(row.rowid))
            namesInDoubt.insert(row.values[0].bytes);
    }
    std::set<std::string> entries;
    std::set<std::string> entriesLost;
    bool entriesGarbled = false; // a row of the wrong kinds: a page of another table in the place of theirs
    const auto entryLost = [&](const pg::Row& row) {
        if (!row.values.empty() && row.values[0].type == pg::Type::text)
            entriesLost.insert(row.values[0].bytes);
        else
            unknown = true;
        entriesGarbled = true;
    };
    SQLite::Statement putEntry(to, "INSERT OR IGNORE INTO entries(name, list, value) VALUES(?, ?, ?)");
    const auto entryRows = byRowid(read[pg::Table::entries]);
    // A setting's name has two witnesses, its row and its index cell, and
    // two more that tell them apart where they differ (a byte of either): the
    // index's order where the cell lies (the name between those of the cells
    // beside it on its page), and for a list the elements that name it. The
    // name more of them hold is taken; where as many hold each, the row's,
    // the index's name told lost and "all restored" not said.
    const std::vector<pg::Row>& nameCells = read[pg::Table::entryNames].rows;
    std::map<int64_t, size_t> nameCellOf;
    for (size_t i = 0; i < nameCells.size(); ++i)
        nameCellOf.emplace(nameCells[i].rowid, i);
    std::set<std::string> elementLists;
    for (const auto& [id, element] : indexedElements)
        elementLists.insert(element.list);
    for (const pg::Row& row : read[pg::Table::elements].rows)
        elementLists.insert(row.values[1].bytes);
    const auto nameWitnessed = [&](const pg::Row& row) -> const std::string& {
        const std::string& own = row.values[0].bytes;
        const auto cell = nameCellOf.find(row.rowid);
        if (cell == nameCellOf.end() || nameCells[cell->second].values[0].bytes == own)
            return own;
        const size_t i = cell->second;
        const std::string& indexed = nameCells[i].values[0].bytes;
        const auto heldBy = [&](const std::string& name) {
            const auto beside = [&](size_t j) { return nameCells[j].at.page == nameCells[i].at.page; };
            const bool inOrderThere = (i == 0 || !beside(i - 1) || nameCells[i - 1].values[0].bytes < name) &&
                                      (i + 1 == nameCells.size() || !beside(i + 1) || name < nameCells[i + 1].values[0].bytes);
            const bool namedByElements = row.values[1].integer == 1 && elementLists.contains(name);
            return int(inOrderThere) + int(namedByElements);
        };
        const int forOwn = heldBy(own), forIndexed = heldBy(indexed);
        if (forIndexed > forOwn)
            return indexed;
        if (forIndexed == forOwn) {
            witnessesSplit = true;
            namesInDoubt.insert(indexed);
        }
        return own;
    };
    for (const int64_t rowid : takingOrder(entryRows)) {
        const std::vector<const pg::Row*>& candidates = entryRows.at(rowid);
        const auto valid = [](const pg::Row* row) {
            const std::vector<pg::Value>& v = row->values;
            const bool list = v[1].integer == 1, plain = v[1].integer == 0;
            return list ? v[2].type == pg::Type::null : plain && v[2].type == pg::Type::blob;
        };
        const auto taken = std::find_if(candidates.begin(), candidates.end(), valid);
        if (taken == candidates.end()) {
            entryLost(*candidates.front());
            continue;
        }
        const std::string& name = nameWitnessed(**taken);
        putEntry.bind(1, name);
        for (int column = 1; column < 3; ++column)
            bindValue(putEntry, column + 1, (*taken)->values[size_t(column)]);
        if (putEntry.exec() == 1)
            entries.insert(name);
        putEntry.reset();
    }
    const bool namesWhole = read[pg::Table::entryNames].whole;
    for (const pg::Row& row : read[pg::Table::entries].misfits) {
        if (entryRows.contains(row.rowid))
            continue;
        // A row of another kind where the entries lie (a page of another
        // table in their place): where the names' index read whole and does
        // not hold its first text, that text is no setting's name (a
        // schema row's "table"), and the user is not told of it.
        const bool named = !row.values.empty() && row.values[0].type == pg::Type::text;
        if (namesWhole && named && !indexedNames.contains(row.values[0].bytes)) {
            entriesGarbled = true;
            continue;
        }
        entryLost(row);
    }
    const bool entriesWhole = read[pg::Table::entries].whole && !entriesGarbled;
    indexesAgree = indexesAgree && !witnessesSplit && namesOnlyRowsOf(read[pg::Table::entryNames], entryRows, {});
    if (!namesWhole && !entriesWhole)
        unknown = true;
    // A list whose entry did not read is a list still, where the damaged
    // file held that entry: its elements say so.
    std::set<std::string> listsMade;
    for (const auto& [id, element] : elements) {
        const bool held = indexedNames.contains(element.list) || (!namesWhole && !entriesWhole) ||
                          givenToProfile.contains(element.list);
        if (element.kept == 0 && held && !entries.contains(element.list) && listsMade.insert(element.list).second)
            makeListEntry(to, element.list);
    }
    for (const std::string& name : namesInDoubt) {
        if (!entries.contains(name) && !listsMade.contains(name))
            entriesLost.insert(name);
    }

    // ---- originals kept aside ----
    std::set<std::string> originalsLost;
    for (const auto& [where, count] : lostElements) {
        if (where.second != 0)
            originalsLost.insert(where.first);
    }
    std::set<std::pair<std::string, int64_t>> kept;
    SQLite::Statement putKept(to, "INSERT OR IGNORE INTO kept(name, seq, digest, value) VALUES(?, ?, ?, ?)");
    const auto keptRows = byRowid(read[pg::Table::kept]);
    for (const int64_t rowid : takingOrder(keptRows)) {
        const pg::Row& row = *keptRows.at(rowid).front();
        const pg::Type value = row.values[3].type;
        if (value != pg::Type::blob && value != pg::Type::null) {
            originalsLost.insert(row.values[0].bytes);
            continue;
        }
        for (int column = 0; column < 4; ++column)
            bindValue(putKept, column + 1, row.values[size_t(column)]);
        if (putKept.exec() == 1)
            kept.emplace(row.values[0].bytes, row.values[1].integer);
        putKept.reset();
    }
    for (const pg::Row& row : read[pg::Table::kept].misfits) {
        if (keptRows.contains(row.rowid))
            continue;
        if (!row.values.empty() && row.values[0].type == pg::Type::text)
            originalsLost.insert(row.values[0].bytes);
        else
            unknown = true;
    }
    for (const pg::Row& row : read[pg::Table::keptNames].rows) {
        if (!kept.contains({row.values[0].bytes, row.values[1].integer}) && read[pg::Table::kept].inDoubt(row.rowid))
            originalsLost.insert(row.values[0].bytes);
    }
    if (!read[pg::Table::keptNames].whole && (!read[pg::Table::kept].whole || !read[pg::Table::kept].misfits.empty()))
        unknown = true;
    indexesAgree = indexesAgree && namesOnlyRowsOf(read[pg::Table::keptNames], keptRows, {0, 1});

    // New elements take ids past every one the damaged file used, so that
    // no stray piece of it is ever taken for theirs.
    int64_t sequence = highestElement;
    for (const pg::Row& row : read[pg::Table::sequence].rows) {
        if (row.values[0].bytes == "elements")
            sequence = std::max(sequence, row.values[1].integer);
    }
    sequence = std::max(sequence, highestPieceOwner);
    sequence = std::min(sequence, kMaxElementId);
    {
        SQLite::Statement update(to, "UPDATE sqlite_sequence SET seq = MAX(seq, ?1) WHERE name = 'elements'");
        update.bind(1, sequence);
        if (update.exec() == 0 && sequence > 0) {
            SQLite::Statement insert(to, "INSERT INTO sqlite_sequence(name, seq) VALUES('elements', ?)");
            insert.bind(1, sequence);
            insert.exec();
        }
    }

    Salvaged salvaged;
    salvaged.entriesLost = std::move(entriesLost);
    salvaged.originalsLost = std::move(originalsLost);
    salvaged.elementsCounted = elementsCounted;
    for (const auto& [list, count] : givenToProfile)
        // Where no profile read, they are kept under the list's bare word
        // until an account signs in and takes them (Defaults::takeListElementsLater).
        salvaged.given << QStringLiteral("%1中有 %2 项未能确定原属哪个账号，%3")
                              .arg(userWordsFor(QString::fromStdString(list)))
                              .arg(count)
                              .arg(profileNamed ? QStringLiteral("已归入当前账号") : QStringLiteral("将归入下次登录的账号"));
    // What lay on a page that did not read, or where an index and its table
    // disagree, cannot all be told.
    salvaged.moreMayBeLost = unknown || !read.everyPageRead || !indexesAgree;
    return salvaged;
}
