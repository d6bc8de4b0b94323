#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

// Thrown by DatabaseQueue::write once the file is known to be damaged.
class DamagedDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One open connection behind a lock: every statement of the program runs
// through it, one block at a time, synchronously on the caller's thread.
// An exception thrown inside a block reaches the caller of read or write;
// a write block runs in a transaction that is rolled back in that case.
// A block must not call back into the queue (the lock is not re-entrant).
//
// When a statement reports that the file is damaged (SQLite's "malformed" or
// "not a database"), the queue tells its damage handler once, and from then
// on refuses every write with DamagedDatabaseError: nothing more goes into a
// damaged file. Reads still run.
class DatabaseQueue {
public:
    // Called once, with SQLite's message, under the queue's lock and before
    // the failing read or write reaches its caller.
    using DamageHandler = std::function<void(const std::string& reason)>;

    explicit DatabaseQueue(std::unique_ptr<SQLite::Database> db) : db_(std::move(db)) {}

    void setDamageHandler(DamageHandler handler) {
        std::lock_guard<std::mutex> lock(mutex_);
        damageHandler_ = std::move(handler);
    }
    bool isDamaged() {
        std::lock_guard<std::mutex> lock(mutex_);
        return damaged_;
    }

    template <class Block>
    auto read(Block&& block) {
        std::lock_guard<std::mutex> lock(mutex_);
        return watched([&] { return std::forward<Block>(block)(*db_); });
    }

    template <class Block>
    auto write(Block&& block) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (damaged_) throw DamagedDatabaseError("数据库文件已损坏，不再写入");
        return watched([&] {
            SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::IMMEDIATE);
            if constexpr (std::is_void_v<std::invoke_result_t<Block, SQLite::Database&>>) {
                std::forward<Block>(block)(*db_);
                transaction.commit();
            } else {
                auto result = std::forward<Block>(block)(*db_);
                transaction.commit();
                return result;
            }
        });
    }

    static bool isDamage(const SQLite::Exception& error) {
        const int code = error.getErrorCode() & 0xff;
        return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
    }

private:
    template <class Run>
    auto watched(Run&& run) {
        try {
            return run();
        } catch (const SQLite::Exception& error) {
            if (isDamage(error) && !damaged_) {
                damaged_ = true;
                if (damageHandler_) damageHandler_(error.what());
            }
            throw;
        }
    }

    std::mutex mutex_;
    std::unique_ptr<SQLite::Database> db_;
    DamageHandler damageHandler_;
    bool damaged_ = false;
};
