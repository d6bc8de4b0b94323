#pragma once

// Two users' histories, their sessions written in turn (their element ids
// alternate), and the last leaf of one of this user's sessions, which holds
// the start of the other user's next session too, replaced by a copy of the
// leaf where this user's next session starts. Read on its own, that session
// looks whole but cut short: its pieces from 0, the row after its last the
// first piece of the next element of its list. Only the other user's
// element between the two says pieces are missing.

#include "store_pages.h"
#include "written_sessions_fixture.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct CutSession {
    std::string cut;               // the session cut short; empty where the file holds no such leaf
    std::vector<std::string> kept; // this user's other sessions, in their order
};

// Writes the twelve sessions (of `sentences` each) through the store
// installed, into `written`, their element ids into `idOf`; closes the store
// and damages its file as above.
inline CutSession writeAndCutASession(const QString& path, int sentences, std::vector<nlohmann::json>& written,
                                      std::map<std::string, int64_t>& idOf) {
    using storepages::readFile;
    const QString otherHistory = QStringLiteral("historysu8");
    for (int n = 0; n < 12; ++n) {
        written.push_back(storepages::sessionOf(n, sentences));
        Defaults::shared().setListElement(n % 2 == 0 ? kHistory : otherHistory, QStringLiteral("s%1").arg(n),
                                          Defaults::elementText(written.back()), true);
    }
    Defaults::shared().waitForWrites();
    Defaults::setShared(nullptr);
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement ids(db, "SELECT id, fileName FROM elements");
        while (ids.executeStep())
            idOf[ids.getColumn(1).getString()] = ids.getColumn(0).getInt64();
    }
    if (idOf.size() != 12)
        return {};
    const QByteArray whole = readFile(path);
    const storepages::StoredPages pages(path);
    // Each leaf of sentences by the piece it starts with.
    std::map<int64_t, int64_t> leafStarting; // first key -> leaf
    std::map<int64_t, std::vector<int64_t>> keysOn;
    for (const int64_t leaf : pages.pages("pieces", "leaf")) {
        for (const auto& [key, on] : pages.rowsOnLeaf(whole, leaf))
            keysOn[leaf].push_back(key);
        if (!keysOn[leaf].empty())
            leafStarting[keysOn[leaf].front()] = leaf;
    }
    // A leaf starting within a session of this user's that holds no piece
    // of its next session, and the leaf where that next session starts.
    int64_t replaced = 0, copied = 0;
    CutSession damage;
    for (int n = 0; n + 2 < 12 && !replaced; n += 2) {
        const int64_t a = idOf.at("s" + std::to_string(n)), next = idOf.at("s" + std::to_string(n + 2));
        const auto starting = leafStarting.find(next << 20);
        if (starting == leafStarting.end())
            continue;
        for (const auto& [leaf, keys] : keysOn) {
            if ((keys.front() >> 20) == a && (keys.front() & 0xfffff) > 0 &&
                std::none_of(keys.begin(), keys.end(), [&](int64_t key) { return (key >> 20) == next; }) &&
                (keys.back() >> 20) != a) {
                replaced = leaf;
                copied = starting->second;
                damage.cut = "s" + std::to_string(n);
                break;
            }
        }
    }
    if (!replaced)
        return {};
    QByteArray damaged = whole;
    damaged.replace((replaced - 1) * 1024, 1024, whole.mid((copied - 1) * 1024, 1024));
    storepages::writeFile(path, damaged);
    for (int n = 0; n < 12; n += 2) {
        if ("s" + std::to_string(n) != damage.cut)
            damage.kept.push_back("s" + std::to_string(n));
    }
    return damage;
}
