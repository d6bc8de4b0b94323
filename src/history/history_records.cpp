#include "history/history_records.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>

// Rows are read by column name and written through bound parameters only.
namespace {

QString textColumn(const SQLite::Statement& row, const char* name) {
    return QString::fromStdString(row.getColumn(name).getString());
}

std::optional<QString> optionalTextColumn(const SQLite::Statement& row, const char* name) {
    const SQLite::Column column = row.getColumn(name);
    if (column.isNull()) {
        return std::nullopt;
    }
    return QString::fromStdString(column.getString());
}

std::optional<qint64> optionalIdColumn(const SQLite::Statement& row, const char* name) {
    const SQLite::Column column = row.getColumn(name);
    if (column.isNull()) {
        return std::nullopt;
    }
    return column.getInt64();
}

void bindText(SQLite::Statement& statement, const char* name, const QString& value) {
    statement.bind(name, value.toStdString());
}

void bindOptionalText(SQLite::Statement& statement, const char* name,
                      const std::optional<QString>& value) {
    if (value) {
        statement.bind(name, value->toStdString());
    } else {
        statement.bind(name);
    }
}

// NULL lets the database assign the id.
void bindOptionalId(SQLite::Statement& statement, const std::optional<qint64>& id) {
    if (id) {
        statement.bind(":id", static_cast<int64_t>(*id));
    } else {
        statement.bind(":id");
    }
}

}  // namespace

HistoryRecord HistoryRecord::fromRow(const SQLite::Statement& row) {
    HistoryRecord record;
    record.id = optionalIdColumn(row, "id");
    record.title = textColumn(row, "title");
    record.timeStr = row.getColumn("timeStr").getDouble();
    record.fileName = textColumn(row, "fileName");
    const SQLite::Column billType = row.getColumn("billType");
    if (!billType.isNull()) {
        record.billType = billType.getInt();
    }
    record.sourceLanguage = optionalTextColumn(row, "sourceLanguage");
    record.resultLanguage = optionalTextColumn(row, "resultLanguage");
    record.historyFileName = optionalTextColumn(row, "historyFileName");
    record.fileId = optionalTextColumn(row, "fileId");
    record.index = row.getColumn("index").getInt();
    record.count = row.getColumn("count").getInt();
    record.time = textColumn(row, "time");
    record.type = row.getColumn("type").getInt();
    record.owner = optionalTextColumn(row, "owner");
    return record;
}

void HistoryRecord::insert(SQLite::Database& db) const {
    SQLite::Statement statement(
        db,
        "INSERT INTO historys (id, title, timeStr, fileName, billType, sourceLanguage, "
        "resultLanguage, historyFileName, fileId, \"index\", count, time, type, owner) "
        "VALUES (:id, :title, :timeStr, :fileName, :billType, :sourceLanguage, "
        ":resultLanguage, :historyFileName, :fileId, :index, :count, :time, :type, :owner)");
    bindOptionalId(statement, id);
    bindText(statement, ":title", title);
    statement.bind(":timeStr", timeStr);
    bindText(statement, ":fileName", fileName);
    if (billType) {
        statement.bind(":billType", *billType);
    } else {
        statement.bind(":billType");
    }
    bindOptionalText(statement, ":sourceLanguage", sourceLanguage);
    bindOptionalText(statement, ":resultLanguage", resultLanguage);
    bindOptionalText(statement, ":historyFileName", historyFileName);
    bindOptionalText(statement, ":fileId", fileId);
    statement.bind(":index", index);
    statement.bind(":count", count);
    bindText(statement, ":time", time);
    statement.bind(":type", type);
    bindOptionalText(statement, ":owner", owner);
    statement.exec();
}

TranslationDetailRecord TranslationDetailRecord::fromRow(const SQLite::Statement& row) {
    TranslationDetailRecord record;
    record.id = optionalIdColumn(row, "id");
    record.historyId = row.getColumn("historyId").getInt64();
    record.time = textColumn(row, "time");
    record.timeStr = row.getColumn("timeStr").getDouble();
    record.sourceText = textColumn(row, "sourceText");
    record.resultText = textColumn(row, "resultText");
    record.sourceColor = textColumn(row, "sourceColor");
    record.resultColor = textColumn(row, "resultColor");
    record.streamID = row.getColumn("streamID").getInt();
    record.aiResultText = textColumn(row, "aiResultText");
    return record;
}

void TranslationDetailRecord::insert(SQLite::Database& db) const {
    SQLite::Statement statement(
        db,
        "INSERT INTO translation_details (id, historyId, time, timeStr, sourceText, resultText, "
        "sourceColor, resultColor, streamID, aiResultText) "
        "VALUES (:id, :historyId, :time, :timeStr, :sourceText, :resultText, "
        ":sourceColor, :resultColor, :streamID, :aiResultText)");
    bindOptionalId(statement, id);
    statement.bind(":historyId", static_cast<int64_t>(historyId));
    bindText(statement, ":time", time);
    statement.bind(":timeStr", timeStr);
    bindText(statement, ":sourceText", sourceText);
    bindText(statement, ":resultText", resultText);
    bindText(statement, ":sourceColor", sourceColor);
    bindText(statement, ":resultColor", resultColor);
    statement.bind(":streamID", streamID);
    bindText(statement, ":aiResultText", aiResultText);
    statement.exec();
}

AIChatMessageRecord AIChatMessageRecord::fromRow(const SQLite::Statement& row) {
    AIChatMessageRecord record;
    record.id = optionalIdColumn(row, "id");
    record.sessionId = row.getColumn("sessionId").getInt();
    record.type = row.getColumn("type").getInt();
    record.userMessage = textColumn(row, "userMessage");
    record.responseText = textColumn(row, "responseText");
    record.isFinished = row.getColumn("isFinished").getInt() != 0;
    record.timeStr = row.getColumn("timeStr").getDouble();
    record.owner = optionalTextColumn(row, "owner");
    return record;
}

void AIChatMessageRecord::insert(SQLite::Database& db) const {
    SQLite::Statement statement(
        db,
        "INSERT INTO ai_chat_messages (id, sessionId, type, userMessage, responseText, "
        "isFinished, timeStr, owner) "
        "VALUES (:id, :sessionId, :type, :userMessage, :responseText, :isFinished, :timeStr, :owner)");
    bindOptionalId(statement, id);
    statement.bind(":sessionId", sessionId);
    statement.bind(":type", type);
    bindText(statement, ":userMessage", userMessage);
    bindText(statement, ":responseText", responseText);
    statement.bind(":isFinished", isFinished ? 1 : 0);
    statement.bind(":timeStr", timeStr);
    bindOptionalText(statement, ":owner", owner);
    statement.exec();
}
