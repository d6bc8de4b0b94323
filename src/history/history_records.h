#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

#include "history/current_date_time_string.h"

namespace SQLite {
class Database;
class Statement;
}

// Rows of the three history tables. Each field maps one to one onto the
// column of the same name; an empty optional is NULL, an empty id lets the
// database assign one.
//
// `owner` is the id of the account that wrote a session or chat turn ("" for
// one written while nobody was signed in); NULL marks a row written before
// rows had owners, which the first account to use the history claims. A
// sentence belongs to the account of its session.

// A recorded session (table "historys").
struct HistoryRecord {
    std::optional<qint64> id;
    QString title;
    double timeStr = 0;
    QString fileName;
    std::optional<int> billType;
    std::optional<QString> sourceLanguage;
    std::optional<QString> resultLanguage;
    std::optional<QString> historyFileName;
    std::optional<QString> fileId;
    int index = 0;
    int count = 0;
    QString time;
    int type = 0;
    std::optional<QString> owner;

    static HistoryRecord fromRow(const SQLite::Statement& row);
    void insert(SQLite::Database& db) const;

    bool operator==(const HistoryRecord&) const = default;
};

// One sentence of a session (table "translation_details").
struct TranslationDetailRecord {
    std::optional<qint64> id;
    qint64 historyId = 0;
    QString time = currentDateTimeString();
    double timeStr = 0;
    QString sourceText;
    QString resultText;
    QString sourceColor;
    QString resultColor;
    int streamID = 0;
    QString aiResultText;

    static TranslationDetailRecord fromRow(const SQLite::Statement& row);
    void insert(SQLite::Database& db) const;

    bool operator==(const TranslationDetailRecord&) const = default;
};

// One turn of the AI chat (table "ai_chat_messages").
struct AIChatMessageRecord {
    std::optional<qint64> id;
    int sessionId = 0;
    int type = 0;
    QString userMessage;
    QString responseText;
    bool isFinished = false;
    double timeStr = 0;
    std::optional<QString> owner;

    static AIChatMessageRecord fromRow(const SQLite::Statement& row);
    void insert(SQLite::Database& db) const;

    bool operator==(const AIChatMessageRecord&) const = default;
};
