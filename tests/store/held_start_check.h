#pragma once

// Holds the start's check of the whole file at its first step, until let
// go: a test then knows the check has not ended (nor found anything) while
// it reads the store. The check reads on a connection of its own through
// the read-ahead file system (read_ahead_vfs.h), the only one that does:
// every such connection opened while the hold lives gets a progress handler
// that waits, at its first step, until the hold is let go.

#include "store/read_ahead_vfs.h"

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

class HeldStartCheck {
public:
    HeldStartCheck() {
        {
            std::lock_guard lock(gate().mutex);
            gate().armed = true;
            gate().held = 0;
        }
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&onOpen));
    }
    ~HeldStartCheck() {
        letGo();
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&onOpen));
    }
    HeldStartCheck(const HeldStartCheck&) = delete;
    HeldStartCheck& operator=(const HeldStartCheck&) = delete;

    // Whether a check is held now, waiting a while for one to reach its
    // first step.
    bool holding() {
        std::unique_lock lock(gate().mutex);
        return gate().changed.wait_for(lock, std::chrono::seconds(30), [] { return gate().waiting > 0; });
    }
    // Whether a check is held at this moment.
    bool stillHolding() {
        std::lock_guard lock(gate().mutex);
        return gate().waiting > 0;
    }
    // How many checks were held so far.
    int held() {
        std::lock_guard lock(gate().mutex);
        return gate().held;
    }
    // Lets every check held go on, and holds none from now on.
    void letGo() {
        {
            std::lock_guard lock(gate().mutex);
            gate().armed = false;
        }
        gate().changed.notify_all();
    }

private:
    // Outlives every connection a test opened: a check let go may still
    // step through its handler after the hold is gone.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool armed = false;
        int waiting = 0;
        int held = 0;
    };
    static Gate& gate() {
        static Gate* const shared = new Gate; // lives as long as the process
        return *shared;
    }

    static int onOpen(sqlite3* db, char**, const sqlite3_api_routines*) {
        sqlite3_vfs* vfs = nullptr;
        if (sqlite3_file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) == SQLITE_OK && vfs &&
            std::strcmp(vfs->zName, prefs::readAheadVfs()) == 0)
            sqlite3_progress_handler(db, 1, &onStep, nullptr);
        return SQLITE_OK;
    }
    static int onStep(void*) {
        std::unique_lock lock(gate().mutex);
        if (!gate().armed)
            return 0;
        ++gate().waiting;
        ++gate().held;
        gate().changed.notify_all();
        gate().changed.wait(lock, [] { return !gate().armed; });
        --gate().waiting;
        return 0;
    }
};
