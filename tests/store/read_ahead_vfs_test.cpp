// The start's check reads the store through a file system of ours that
// reads its main file ahead in blocks: every read gives the bytes the file
// holds (a short read as SQLite's own gives it), and a transaction never
// sees bytes read ahead before it began.

#include "store/read_ahead_vfs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

// The file as the reference reads it: `amount` bytes at `offset`, zeros
// past its end, and whether all of them were in it.
bool plainRead(const QByteArray& file, char* out, int amount, qint64 offset) {
    std::memset(out, 0, size_t(amount));
    if (offset < file.size())
        std::memcpy(out, file.constData() + offset, size_t(std::min<qint64>(amount, file.size() - offset)));
    return offset + amount <= file.size();
}

void writeAt(const QString& path, qint64 offset, const QByteArray& bytes) {
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::ReadWrite));
    ASSERT_TRUE(out.seek(offset));
    ASSERT_EQ(out.write(bytes), bytes.size());
}

// A table of 2000 rows of 300 bytes each: several blocks of the file.
void makeTable(SQLite::Database& db) {
    db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, text TEXT)");
    SQLite::Statement insert(db, "INSERT INTO t(id, text) VALUES(?, ?)");
    for (int id = 0; id < 2000; ++id) {
        insert.bind(1, id);
        insert.bind(2, std::string(300, char('a' + id % 26)));
        insert.exec();
        insert.reset();
    }
}

} // namespace

// Random reads of every size a page or a header asks for, across blocks and
// past the end, against the file's bytes; between them the file changes
// under a lock taken and given back, as another connection's write lands
// between two transactions.
TEST(ReadAheadVfs, EveryReadGivesWhatTheFileHoldsNow) {
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.sqlite"));
    QByteArray file(3 * prefs::kReadAheadBlock + 12345, '\0');
    for (char& byte : file)
        byte = char(random());
    writeAt(path, 0, file);

    sqlite3_vfs* vfs = sqlite3_vfs_find(prefs::readAheadVfs());
    ASSERT_TRUE(vfs);
    std::unique_ptr<char[]> memory(new char[size_t(vfs->szOsFile)]);
    auto* handle = reinterpret_cast<sqlite3_file*>(memory.get());
    const std::string name = path.toStdString();
    int flags = 0;
    ASSERT_EQ(vfs->xOpen(vfs, name.c_str(), handle, SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READONLY, &flags), SQLITE_OK);
    ASSERT_TRUE(handle->pMethods);
    ASSERT_EQ(handle->pMethods->xLock(handle, SQLITE_LOCK_SHARED), SQLITE_OK);

    std::vector<char> got(size_t(prefs::kReadAheadBlock) + 4096), expected(got.size());
    for (int step = 0; step < 4000; ++step) {
        static const int kSizes[] = {1, 4, 100, 1024, 1024, 1024, 4096, 65536, prefs::kReadAheadBlock + 1024};
        int amount = kSizes[random() % std::size(kSizes)];
        qint64 offset = amount == 1024 && random() % 2 ? qint64(random() % quint32(file.size() / 1024 + 2)) * 1024
                                                         : qint64(random() % quint32(file.size() + 2048));
        if (random() % 20 == 0) {
            // Another writer between two transactions of this connection,
            // in a block this one has just read; then that block read again.
            const qint64 at = qint64(random() % quint32(file.size()));
            char byte = 0;
            ASSERT_EQ(handle->pMethods->xRead(handle, &byte, 1, at), SQLITE_OK);
            ASSERT_EQ(handle->pMethods->xUnlock(handle, SQLITE_LOCK_NONE), SQLITE_OK);
            QByteArray bytes(int(1 + random() % 3000), '\0');
            for (char& one : bytes)
                one = char(random());
            writeAt(path, at, bytes);
            file.replace(at, bytes.size(), bytes);
            ASSERT_EQ(handle->pMethods->xLock(handle, SQLITE_LOCK_SHARED), SQLITE_OK);
            offset = at;
            amount = int(bytes.size());
        }
        SCOPED_TRACE(testing::Message() << "step " << step << ": " << amount << " bytes at " << offset);
        const bool whole = plainRead(file, expected.data(), amount, offset);
        std::memset(got.data(), 0x5a, got.size());
        const int rc = handle->pMethods->xRead(handle, got.data(), amount, offset);
        ASSERT_EQ(rc, whole ? SQLITE_OK : SQLITE_IOERR_SHORT_READ);
        ASSERT_EQ(std::memcmp(got.data(), expected.data(), size_t(amount)), 0);
    }
    handle->pMethods->xUnlock(handle, SQLITE_LOCK_NONE);
    handle->pMethods->xClose(handle);
}

// Through SQLite: a connection reading by blocks, its file changed by
// another between its reads, reads every change, and the whole-file check
// over it says what SQLite's own says.
TEST(ReadAheadVfs, AReaderSeesEveryCommitOfAnotherConnection) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("store.sqlite")).toStdString();
    SQLite::Database writer(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    writer.exec("PRAGMA page_size = 1024; PRAGMA journal_mode = DELETE");
    makeTable(writer);
    SQLite::Database reader(path, SQLite::OPEN_READONLY, 0, prefs::readAheadVfs());
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const int id = (round * 97) % 2000;
        const std::string text = "round " + std::to_string(round);
        SQLite::Statement update(writer, "UPDATE t SET text = ? WHERE id = ?");
        update.bind(1, text);
        update.bind(2, id);
        ASSERT_EQ(update.exec(), 1);
        // A read of the whole table (read ahead), then the row changed.
        ASSERT_EQ(reader.execAndGet("SELECT count(*) FROM t WHERE length(text) > 0").getInt(), 2000);
        SQLite::Statement read(reader, "SELECT text FROM t WHERE id = ?");
        read.bind(1, id);
        ASSERT_TRUE(read.executeStep());
        EXPECT_EQ(read.getColumn(0).getString(), text);
        EXPECT_EQ(reader.execAndGet("PRAGMA integrity_check(1)").getString(), "ok");
    }
}

// In write-ahead mode, as the store runs, a reader keeps its lock on the
// file from one transaction to the next: between them only the log's index
// changes hands. Another connection's commit folded into the file (a
// checkpoint) changes the pages a reader may hold read ahead; its next
// transaction reads the file as it is now, not the block read before.
TEST(ReadAheadVfs, AReaderInWriteAheadModeSeesACommitFoldedIntoTheFile) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("store.sqlite")).toStdString();
    SQLite::Database writer(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    writer.exec("PRAGMA page_size = 1024");
    ASSERT_EQ(writer.execAndGet("PRAGMA journal_mode = WAL").getString(), "wal");
    makeTable(writer);
    writer.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    // Blocks read whole (a block past the file's end is not held): the rows
    // changed lie in the first.
    ASSERT_GT(QFile(QString::fromStdString(path)).size(), 2 * prefs::kReadAheadBlock);

    SQLite::Database reader(path, SQLite::OPEN_READONLY, 0, prefs::readAheadVfs());
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const int id = (round * 37) % 200;
        // The first rows read (their block read ahead), the transaction ended.
        ASSERT_EQ(reader.execAndGet("SELECT count(*) FROM t WHERE id < 200 AND length(text) > 0").getInt(), 200);
        const std::string text = "round " + std::to_string(round);
        SQLite::Statement update(writer, "UPDATE t SET text = ? WHERE id = ?");
        update.bind(1, text);
        update.bind(2, id);
        ASSERT_EQ(update.exec(), 1);
        // Folded into the file, the log begun again: the reader reads the
        // page from the file.
        SQLite::Statement checkpoint(writer, "PRAGMA wal_checkpoint(TRUNCATE)");
        ASSERT_TRUE(checkpoint.executeStep());
        ASSERT_EQ(checkpoint.getColumn(0).getInt(), 0) << "the checkpoint was not held back";
        checkpoint.reset();
        ASSERT_EQ(QFile(QString::fromStdString(path + "-wal")).size(), 0);
        SQLite::Statement read(reader, "SELECT text FROM t WHERE id = ?");
        read.bind(1, id);
        ASSERT_TRUE(read.executeStep());
        EXPECT_EQ(read.getColumn(0).getString(), text);
    }
    EXPECT_EQ(reader.execAndGet("PRAGMA integrity_check(1)").getString(), "ok");
}
