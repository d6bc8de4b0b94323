#include "history/database_migrator.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace {

constexpr const char* kCreateRecordTable =
    "CREATE TABLE IF NOT EXISTS schema_migrations (identifier TEXT NOT NULL PRIMARY KEY)";

}  // namespace

void DatabaseMigrator::registerMigration(const QString& name, Body body) {
    migrations_.push_back({name, std::move(body)});
}

QStringList DatabaseMigrator::appliedMigrations(SQLite::Database& db) {
    QStringList names;
    if (!db.tableExists("schema_migrations")) {
        return names;
    }
    SQLite::Statement query(db, "SELECT identifier FROM schema_migrations ORDER BY rowid");
    while (query.executeStep()) {
        names << QString::fromStdString(query.getColumn(0).getString());
    }
    return names;
}

QStringList DatabaseMigrator::migrate(SQLite::Database& db, const QString& upTo) const {
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    db.exec(kCreateRecordTable);
    const QStringList applied = appliedMigrations(db);
    QStringList ran;
    for (const Migration& migration : migrations_) {
        if (!applied.contains(migration.name)) {
            migration.body(db);
            SQLite::Statement record(db, "INSERT INTO schema_migrations (identifier) VALUES (?)");
            record.bind(1, migration.name.toStdString());
            record.exec();
            ran << migration.name;
        }
        if (migration.name == upTo) {
            break;
        }
    }
    transaction.commit();
    return ran;
}
