#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

// One open connection behind a lock: every statement of the program runs
// through it, one block at a time, synchronously on the caller's thread.
// An exception thrown inside a block reaches the caller of read or write;
// a write block runs in a transaction that is rolled back in that case.
// A block must not call back into the queue (the lock is not re-entrant).
class DatabaseQueue {
public:
    explicit DatabaseQueue(std::unique_ptr<SQLite::Database> db) : db_(std::move(db)) {}

    template <class Block>
    auto read(Block&& block) {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::forward<Block>(block)(*db_);
    }

    template <class Block>
    auto write(Block&& block) {
        std::lock_guard<std::mutex> lock(mutex_);
        SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::IMMEDIATE);
        if constexpr (std::is_void_v<std::invoke_result_t<Block, SQLite::Database&>>) {
            std::forward<Block>(block)(*db_);
            transaction.commit();
        } else {
            auto result = std::forward<Block>(block)(*db_);
            transaction.commit();
            return result;
        }
    }

private:
    std::mutex mutex_;
    std::unique_ptr<SQLite::Database> db_;
};
