#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace SQLite {
class Database;
}

// Named schema migrations, run in registration order, each at most once per
// database file. Which ones have run is recorded in the file itself.
class DatabaseMigrator {
public:
    using Body = std::function<void(SQLite::Database&)>;

    void registerMigration(const QString& name, Body body);

    // Runs, in one transaction, every registered migration the file has not
    // recorded yet (up to and including `upTo` when given), and returns their
    // names in the order they ran. On any error the file is left as it was
    // and the error is thrown.
    QStringList migrate(SQLite::Database& db, const QString& upTo = {}) const;

    // Names recorded in the file as applied, in the order they ran.
    static QStringList appliedMigrations(SQLite::Database& db);

private:
    struct Migration {
        QString name;
        Body body;
    };
    std::vector<Migration> migrations_;
};
