#pragma once

#include "ai/ai_stream_model.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SQLiteDataManager;

// The model behind the AI chat page. Every question becomes a turn stored as
// a row of "ai_chat_messages" and streamed by its own AIStreamingClient; the
// row takes the answer so far at every hand-over (one write per batch rather
// than one per piece) and is finished at the end. Streamed
// text is handed to the page in batches: 0.04 s after the last piece, and
// always before the end of its turn, so the page never sees an end before the
// text it ends. Every batch, end and error names its turn (the row id), so
// with several questions in flight each answer goes to its own row of the
// page. Main thread only.
class AIStreamViewModel : public QObject {
    Q_OBJECT
public:
    // Runs `work` once after `seconds` on the main thread; the returned
    // closure cancels it (tests give a manual clock).
    using Cancel = std::function<void()>;
    using ScheduleAfter = std::function<Cancel(double seconds, std::function<void()> work)>;

    static constexpr double flushDelay = 0.04;

    // `store`: the history store (the shared one when none is given).
    explicit AIStreamViewModel(SQLiteDataManager* store = nullptr, ScheduleAfter scheduleAfter = {},
                               QObject* parent = nullptr);
    ~AIStreamViewModel() override;

    // Stores the question and starts its stream; gives the turn's row id.
    // None, and nothing reported, when the row cannot be stored.
    std::optional<qint64> send(const QString& text);
    // Copies the stored answer of row `id` to the pasteboard; nothing when
    // there is no such row.
    void copyResponse(qint64 id);
    // The stored conversation for the page's "loadRecord", compact JSON,
    // without the turns in `leaveOut`; none when there is nothing to show.
    std::optional<QString> getAllChatJSData(const QSet<qint64>& leaveOut = {});
    // Forgets the conversation: the id returns to 0, every stored turn is
    // deleted and text not yet handed over is dropped. Turns still streaming
    // go on, but neither bring back the old conversation id nor reach the
    // page any more.
    void clearHistory();

    std::vector<std::shared_ptr<AIStreamModel>> streamModels;
    // A batch of one turn's text, in arrival order across turns.
    std::function<void(qint64 id, const QString& text)> didStreamTextBack;
    std::function<void(const AIStreamModel& turn)> didStreamModelEndBack;
    std::function<void(qint64 id, const QString& text)> onError;
    int sessionId = 0;
    // Text not yet handed over: runs of pieces of one turn, in arrival order.
    struct Batch {
        qint64 id;
        QString text;
    };
    std::vector<Batch> jsBuffer;

    bool hasPendingFlush() const { return bool(jsFlushWorkItem_); }

private:
    void scheduleFlush();
    void flush();
    void saveUnsavedTurns();
    SQLiteDataManager& store();

    SQLiteDataManager* store_;
    ScheduleAfter scheduleAfter_;
    Cancel jsFlushWorkItem_;
    int generation_ = 0;  // bumped by clearHistory()
    // Turns whose row lags behind their text until the next hand-over.
    std::vector<std::shared_ptr<AIStreamModel>> unsavedTurns_;
};
