#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// One question of the AI chat and its answer so far. The view model and the
// turn's stream client share it; every field and closure is touched on the
// main thread only (the client appends each piece there, as the first step of
// the block that reports it).
class AIStreamModel {
public:
    AIStreamModel(qint64 id, int type, QString userMessage, int sessionId, QString responseText = {})
        : id(id), type(type), userMessage(std::move(userMessage)), sessionId(sessionId),
          responseText(std::move(responseText)) {}

    qint64 id = 0;  // row id in "ai_chat_messages"; 0 until stored
    int type = 1;
    QString userMessage;
    int sessionId = 0;  // replaced when the server announces one
    QString responseText;

    std::function<void(int sessionId)> onSessionid;
    std::function<void(const QString& text)> onError;
    std::function<void(const QString& piece)> onUpdate;
    std::function<void(qint64 id, const QString& responseText, int sessionId)> didComplete;
};
