#pragma once

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

// The sentence rows the history file at `path` holds for session `historyId`,
// read on a connection of its own with plain SQL: what any later reader of
// the file finds, whatever the store's own reads would list or hide.
inline int sentenceRowsOnDisk(const QString& path, qint64 historyId) {
    SQLite::Database db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement count(db, "SELECT COUNT(*) FROM translation_details WHERE historyId = ?");
    count.bind(1, static_cast<int64_t>(historyId));
    count.executeStep();
    return count.getColumn(0).getInt();
}
