/*
 * Puts a thin layer between SQLite and the system's default VFS that reads the main database file
 * in larger blocks and answers smaller reads from memory. Opening a file opens the system's file
 * behind it, and nearly every call is then handed on to that one. Each open file holds at most one
 * block, which is only a copy of what was read and never holds unwritten data. Writes, truncation
 * and lock changes drop it, so the next read goes to the file again. The layer is registered once,
 * under a name that a connection has to ask for.
 */
#include "store/read_ahead_vfs.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>

namespace {

// Our file, followed in the same allocation by the system's.
struct AheadFile {
    // Has to stay the first member: SQLite knows the file only by this address, and ahead() casts
    // it back to the whole struct.
    sqlite3_file base;
    // Points just past this struct in the same allocation, so it is closed but never freed by
    // itself.
    sqlite3_file* real;
    char* block;          // null: a file read straight through
    sqlite3_int64 start;  // of the block held
    // While false, the contents of block and the value of start mean nothing.
    bool held;
};

// The system's VFS, put in pAppData at registration.
sqlite3_vfs* rootVfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }
AheadFile* ahead(sqlite3_file* file) { return reinterpret_cast<AheadFile*>(file); }
sqlite3_file* realOf(sqlite3_file* file) { return ahead(file)->real; }

int aheadClose(sqlite3_file* file) {
    AheadFile* f = ahead(file);
    // The system's file may have no methods if it never opened, and then there is nothing to
    // close.
    const int rc = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    sqlite3_free(f->block);
    f->block = nullptr;
    return rc;
}

// Serves a read from the held block, loading that block first if needed. Reads that have no block,
// are larger than one or cross into the next go straight to the system's file.
int aheadRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
    AheadFile* f = ahead(file);
    sqlite3_file* real = f->real;
    if (!f->block || amount <= 0 || amount > prefs::kReadAheadBlock)
        return real->pMethods->xRead(real, out, amount, offset);
    // Rounds down to the block's first byte. Were a block 65536 bytes, a read of 4096 at 69632
    // would give start 65536 and be copied from 4096 bytes into the block.
    const sqlite3_int64 start = offset - offset % prefs::kReadAheadBlock;
    if (offset + amount > start + prefs::kReadAheadBlock) // across two blocks
        return real->pMethods->xRead(real, out, amount, offset);
    if (!f->held || f->start != start) {
        // Cleared before the read, since a failed one may leave the block partly overwritten.
        f->held = false;
        // A block that reaches past the end of the file gives a short read, which is not
        // SQLITE_OK. The caller's own range is then read directly, so the caller gets the result
        // that belongs to that range, not to the block's.
        if (real->pMethods->xRead(real, f->block, prefs::kReadAheadBlock, start) != SQLITE_OK)
            return real->pMethods->xRead(real, out, amount, offset);
        f->held = true;
        f->start = start;
    }
    std::memcpy(out, f->block + (offset - start), size_t(amount));
    return SQLITE_OK;
}

// The block is dropped before the write, so even a write that fails halfway leaves no old bytes to
// be served.
int aheadWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    ahead(file)->held = false;
    return realOf(file)->pMethods->xWrite(realOf(file), data, amount, offset);
}
// A block kept across a truncation could still answer for bytes past the new end.
int aheadTruncate(sqlite3_file* file, sqlite3_int64 size) {
    ahead(file)->held = false;
    return realOf(file)->pMethods->xTruncate(realOf(file), size);
}
int aheadSync(sqlite3_file* file, int flags) { return realOf(file)->pMethods->xSync(realOf(file), flags); }
int aheadFileSize(sqlite3_file* file, sqlite3_int64* size) {
    return realOf(file)->pMethods->xFileSize(realOf(file), size);
}
// Another connection may change the file between two of this one's
// transactions: what was read ahead goes with every change of the lock.
int aheadLock(sqlite3_file* file, int level) {
    ahead(file)->held = false;
    return realOf(file)->pMethods->xLock(realOf(file), level);
}
int aheadUnlock(sqlite3_file* file, int level) {
    ahead(file)->held = false;
    return realOf(file)->pMethods->xUnlock(realOf(file), level);
}
int aheadCheckReservedLock(sqlite3_file* file, int* out) {
    return realOf(file)->pMethods->xCheckReservedLock(realOf(file), out);
}
int aheadFileControl(sqlite3_file* file, int op, void* arg) {
    return realOf(file)->pMethods->xFileControl(realOf(file), op, arg);
}
int aheadSectorSize(sqlite3_file* file) { return realOf(file)->pMethods->xSectorSize(realOf(file)); }
int aheadDeviceCharacteristics(sqlite3_file* file) {
    return realOf(file)->pMethods->xDeviceCharacteristics(realOf(file));
}
int aheadShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    return realOf(file)->pMethods->xShmMap(realOf(file), region, size, extend, out);
}
// In WAL mode the database file's own lock stays shared between transactions, so aheadLock does
// not see a new one begin; these locks do.
int aheadShmLock(sqlite3_file* file, int offset, int n, int flags) {
    // The log's index changes hands here: a new snapshot may follow.
    ahead(file)->held = false;
    return realOf(file)->pMethods->xShmLock(realOf(file), offset, n, flags);
}
void aheadShmBarrier(sqlite3_file* file) { realOf(file)->pMethods->xShmBarrier(realOf(file)); }
int aheadShmUnmap(sqlite3_file* file, int deleteFlag) {
    return realOf(file)->pMethods->xShmUnmap(realOf(file), deleteFlag);
}
// No memory mapping: a page is always read, so that an I/O error is an
// error the caller is told of, never a signal.
int aheadFetch(sqlite3_file*, sqlite3_int64, int, void** out) {
    *out = nullptr;
    // A null page with SQLITE_OK is not an error to SQLite: it falls back to xRead.
    return SQLITE_OK;
}
int aheadUnfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

// Version 3 is the one that has the fetch pair; the shared-memory methods came with version 2. The
// entries are positional and must keep the order of sqlite3_io_methods.
const sqlite3_io_methods kMethods = {
    3,
    aheadClose,
    aheadRead,
    aheadWrite,
    aheadTruncate,
    aheadSync,
    aheadFileSize,
    aheadLock,
    aheadUnlock,
    aheadCheckReservedLock,
    aheadFileControl,
    aheadSectorSize,
    aheadDeviceCharacteristics,
    aheadShmMap,
    aheadShmLock,
    aheadShmBarrier,
    aheadShmUnmap,
    aheadFetch,
    aheadUnfetch,
};

// Opens the system's file in the space behind ours. pMethods stays null until all has succeeded,
// because SQLite calls xClose on any file whose pMethods is set, even after a failed open.
int aheadOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    AheadFile* f = ahead(file);
    f->base.pMethods = nullptr;
    f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(AheadFile));
    f->block = nullptr;
    f->start = 0;
    f->held = false;
    sqlite3_vfs* root = rootVfs(vfs);
    const int rc = root->xOpen(root, name, f->real, flags, outFlags);
    if (rc != SQLITE_OK)
        return rc; // the system's file closed itself, if it opened at all
    if (f->real->pMethods->iVersion < 3) {
        // Fewer methods than ours pass on: read it as it is, without us.
        f->real->pMethods->xClose(f->real);
        // With base.pMethods still null SQLite will not call aheadClose, which is why the system's
        // file is closed by hand above.
        return SQLITE_CANTOPEN;
    }
    // Only the main database reads ahead; journals, the log and temporary files keep a null block.
    if (flags & SQLITE_OPEN_MAIN_DB)
        f->block = static_cast<char*>(sqlite3_malloc(prefs::kReadAheadBlock)); // none: read straight through
    f->base.pMethods = &kMethods;
    return SQLITE_OK;
}

// This and the following calls pass the system's VFS as the first argument, not ours, since its
// methods expect their own structure.
int aheadDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
    return rootVfs(vfs)->xDelete(rootVfs(vfs), name, syncDir);
}
int aheadAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    return rootVfs(vfs)->xAccess(rootVfs(vfs), name, flags, out);
}
int aheadFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    return rootVfs(vfs)->xFullPathname(rootVfs(vfs), name, size, out);
}
void* aheadDlOpen(sqlite3_vfs* vfs, const char* name) { return rootVfs(vfs)->xDlOpen(rootVfs(vfs), name); }
void aheadDlError(sqlite3_vfs* vfs, int size, char* out) { rootVfs(vfs)->xDlError(rootVfs(vfs), size, out); }
void (*aheadDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
    return rootVfs(vfs)->xDlSym(rootVfs(vfs), handle, symbol);
}
void aheadDlClose(sqlite3_vfs* vfs, void* handle) { rootVfs(vfs)->xDlClose(rootVfs(vfs), handle); }
int aheadRandomness(sqlite3_vfs* vfs, int size, char* out) {
    return rootVfs(vfs)->xRandomness(rootVfs(vfs), size, out);
}
int aheadSleep(sqlite3_vfs* vfs, int micros) { return rootVfs(vfs)->xSleep(rootVfs(vfs), micros); }
int aheadCurrentTime(sqlite3_vfs* vfs, double* out) { return rootVfs(vfs)->xCurrentTime(rootVfs(vfs), out); }
int aheadGetLastError(sqlite3_vfs* vfs, int size, char* out) {
    return rootVfs(vfs)->xGetLastError(rootVfs(vfs), size, out);
}
int aheadCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    return rootVfs(vfs)->xCurrentTimeInt64(rootVfs(vfs), out);
}

} // namespace

// Registers the layer on the first call, from whichever thread, and returns the name to open a
// connection with. The structure and the name are static because SQLite keeps pointers to them.
const char* prefs::readAheadVfs() {
    static const char* const kName = "tolkaro-read-ahead";
    static sqlite3_vfs vfs{};
    static std::once_flag registered;
    std::call_once(registered, [] {
        sqlite3_vfs* root = sqlite3_vfs_find(nullptr);
        vfs.iVersion = 2;
        // SQLite allocates this many bytes for each file: our struct and, behind it, the room the
        // system's file needs.
        vfs.szOsFile = int(sizeof(AheadFile)) + root->szOsFile;
        vfs.mxPathname = root->mxPathname;
        vfs.zName = kName;
        vfs.pAppData = root;
        vfs.xOpen = aheadOpen;
        vfs.xDelete = aheadDelete;
        vfs.xAccess = aheadAccess;
        vfs.xFullPathname = aheadFullPathname;
        vfs.xDlOpen = aheadDlOpen;
        vfs.xDlError = aheadDlError;
        vfs.xDlSym = aheadDlSym;
        vfs.xDlClose = aheadDlClose;
        vfs.xRandomness = aheadRandomness;
        vfs.xSleep = aheadSleep;
        vfs.xCurrentTime = aheadCurrentTime;
        vfs.xGetLastError = aheadGetLastError;
        vfs.xCurrentTimeInt64 = aheadCurrentTimeInt64;
        // Zero leaves the default VFS as it was, so connections that do not name this one are
        // unaffected.
        sqlite3_vfs_register(&vfs, 0);
    });
    return kName;
}
