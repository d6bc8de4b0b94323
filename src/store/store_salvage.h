#pragma once

// Reading a damaged store's rows back: every row of its pages that reads,
// copied into a new store, and what did not read. Which list an element goes
// to is told by placement (rebuild_placement.h); what the user is told of it
// comes from the audit (store_audit.h).

#include "store/store_page_reader.h"

#include <QStringList>

#include <SQLiteCpp/Database.h>

#include <set>
#include <string>

namespace prefs {

// What a rebuild met that it could not make again. What the user is told
// of the elements comes from the audit (store_audit.h), which holds the
// store made again against every witness of the damaged file; the entries
// named here are told where the audit finds them not shown.
struct Salvaged {
    std::set<std::string> entriesLost;   // settings and lists by name
    std::set<std::string> originalsLost; // originals kept aside, by the entry's name
    // Every element is known: a count of those missing is the count.
    bool elementsCounted = true;
    // Whether more may be lost than is named: what lay where the damage
    // is cannot all be told.
    bool moreMayBeLost = false;
    // Elements kept in a list the file did not tell, each told as the user
    // finds it.
    QStringList given;
};

// Copies every row of the damaged file's pages that reads into `to`, a new
// store inside its transaction: an element only with every piece of its
// own, and a list's element only when its text parses whole; nothing the
// damaged file does not hold, and no row its freelist holds. Returns what
// did not read.
Salvaged salvage(const pages::PageFile& file, pages::StoreRead read, SQLite::Database& to);

} // namespace prefs
