// Pieces of no element: a file that passes SQLite's integrity check may hold
// pieces whose element is not there (a damaged or hostile file; the program
// never leaves one). The next element made with that id would take them as
// its own text: the list just saved would read back undecodable, or its
// write fail on the piece's key and be lost with the run. Each start looks
// at the highest piece key (one lookup), and new ids go past it.

#include "store/preferences_store.h"

#include <SQLiteCpp/Transaction.h>


using namespace prefs;

void prefs::Store::idsPastStrayPieces(SQLite::Database& db) {
    const auto lastPiece = [&db] {
        SQLite::Statement last(db, "SELECT MAX(key) FROM pieces");
        last.executeStep();
        return last.getColumn(0).isNull() ? int64_t(0) : last.getColumn(0).getInt64();
    };
    int64_t lastKey = lastPiece();
    // The highest id used or given so far: the next new element's is past it.
    SQLite::Statement used(db, "SELECT MAX(COALESCE((SELECT MAX(id) FROM elements), 0), "
                               "COALESCE((SELECT seq FROM sqlite_sequence WHERE name = 'elements'), 0))");
    used.executeStep();
    const int64_t lastId = used.getColumn(0).getInt64();
    used.reset();
    // The start numbered the elements within kMaxElementId / 2 (numberElementsWithinKeys).
    const int64_t highest = kMaxElementId / 2;
    if (lastId < 0 || lastId >= highest || lastKey < pieceKey(lastId + 1, 0))
        return;
    diagnostic(QStringLiteral("pieces of elements that are not there; new elements are numbered past them"));
    SQLite::Transaction transaction(db);
    if (lastKey >= pieceKey(highest + 1, 0)) {
        // So far past every element that no new one is to reach them: they
        // are no element's text and cannot become one.
        SQLite::Statement remove(db, "DELETE FROM pieces WHERE key >= ?");
        remove.bind(1, pieceKey(highest + 1, 0));
        remove.exec();
        lastKey = lastPiece();
    }
    if (lastKey >= pieceKey(lastId + 1, 0)) {
        // Nothing is lost: the pieces stay as they are, and no element takes them.
        const int64_t past = lastKey / kMaxPieces;
        SQLite::Statement update(db, "UPDATE sqlite_sequence SET seq = ? WHERE name = 'elements'");
        update.bind(1, past);
        if (update.exec() == 0) {
            SQLite::Statement insert(db, "INSERT INTO sqlite_sequence(name, seq) VALUES('elements', ?)");
            insert.bind(1, past);
            insert.exec();
        }
    }
    transaction.commit();
}
