#pragma once

// What the typed interface's own files share. Internal to the store: nothing
// outside src/store includes it.

#include "store/defaults.h"

#include <SQLiteCpp/Exception.h>

#include <exception>
#include <string>

namespace prefs {

// The name an entry is stored under.
inline std::string key(const QString& name) { return name.toStdString(); }

// The kind of problem a failed write met.
inline Defaults::WriteProblem problemOf(const std::exception& error) {
    const auto* database = dynamic_cast<const SQLite::Exception*>(&error);
    return database ? Defaults::writeProblemOf(database->getErrorCode()) : Defaults::WriteProblem::failed;
}

} // namespace prefs
