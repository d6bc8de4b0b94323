#include "ai/ai_stream_view_model.h"

#include "ai/ai_streaming_client.h"
#include "common/log_levels.h"
#include "common/print_log.h"
#include "history/sqlite_data_manager.h"
#include "platform/appkit/pasteboard.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

#include <nlohmann/json.hpp>

namespace {

AIStreamViewModel::Cancel mainQueueAfter(double seconds, std::function<void()> work) {
    QPointer<QTimer> timer = new QTimer;
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, work = std::move(work)] {
        timer->deleteLater();
        work();
    });
    timer->start(int(seconds * 1000));
    return [timer] {
        if (!timer) return;
        timer->stop();
        timer->deleteLater();
    };
}

}  // namespace

AIStreamViewModel::AIStreamViewModel(SQLiteDataManager* store, ScheduleAfter scheduleAfter, QObject* parent)
    : QObject(parent), store_(store), scheduleAfter_(scheduleAfter ? std::move(scheduleAfter) : mainQueueAfter) {
    // The conversation goes on across launches: its id is the last turn's.
    try {
        const auto last = this->store().dbQueue().read(
            [](SQLite::Database& db) { return SQLiteDataManager::fetchLastChatMessage(db); });
        if (last) sessionId = last->sessionId;
    } catch (const std::exception& error) {
        printWarning({QStringLiteral("读取最后一条对话失败："), QString::fromUtf8(error.what())});
    }
}

AIStreamViewModel::~AIStreamViewModel() {
    if (jsFlushWorkItem_) jsFlushWorkItem_();
    saveUnsavedTurns();
}

SQLiteDataManager& AIStreamViewModel::store() { return store_ ? *store_ : SQLiteDataManager::shared(); }

std::optional<qint64> AIStreamViewModel::send(const QString& text) {
    auto turn = std::make_shared<AIStreamModel>(0, 1, text, sessionId);
    const auto rowId = store().insertChatMessage(turn->sessionId, turn->type, turn->userMessage);
    if (!rowId) return std::nullopt;
    turn->id = *rowId;
    streamModels.push_back(turn);

    auto client = AIStreamingClient::make(turn);
    client->start();

    // The client reports only through later main-thread work, so the
    // closures set here miss nothing. They hold the turn weakly: the client
    // keeps it alive while it streams.
    QPointer<AIStreamViewModel> self = this;
    SQLiteDataManager* store = &this->store();
    const int generation = generation_;
    std::weak_ptr<AIStreamModel> weakTurn = turn;
    auto current = [self, generation] { return self && self->generation_ == generation; };

    turn->onUpdate = [self, weakTurn, current](const QString& piece) {
        auto turn = weakTurn.lock();
        if (!self || !turn || !current()) return;
        // The row follows at the hand-over: one write per batch, not per piece.
        if (std::find(self->unsavedTurns_.begin(), self->unsavedTurns_.end(), turn) == self->unsavedTurns_.end()) {
            self->unsavedTurns_.push_back(turn);
        }
        // Consecutive pieces of one turn make one batch.
        if (self->jsBuffer.empty() || self->jsBuffer.back().id != turn->id) {
            self->jsBuffer.push_back({turn->id, piece});
        } else {
            self->jsBuffer.back().text += piece;
        }
        self->scheduleFlush();
    };
    const qint64 id = turn->id;
    turn->onError = [self, id](const QString& text) {
        if (self && self->onError) self->onError(id, text);
    };
    turn->onSessionid = [self, store, weakTurn, current](int number) {
        if (current()) self->sessionId = number;
        auto turn = weakTurn.lock();
        if (!turn) return;
        turn->sessionId = number;
        try {
            store->dbQueue().write(
                [&](SQLite::Database& db) { SQLiteDataManager::updateChatSession(db, turn->id, number); });
        } catch (const std::exception&) {
        }
    };
    turn->didComplete = [self, store, weakTurn, current](qint64 id, const QString& text, int session) {
        if (!self) return;
        auto turn = weakTurn.lock();
        if (turn) std::erase(self->unsavedTurns_, turn);
        const AIStreamModel ended(id, 1, turn ? turn->userMessage : QString(), session, text);
        try {
            store->dbQueue().write([&](SQLite::Database& db) { SQLiteDataManager::finishChatMessage(db, id, text); });
        } catch (const std::exception&) {
        }
        if (!current()) return;
        // Text still waiting for its hand-over goes first: the page closes a
        // turn only after showing all of it.
        if (self->jsFlushWorkItem_) {
            self->jsFlushWorkItem_();
            self->jsFlushWorkItem_ = nullptr;
            self->flush();
        }
        if (self->didStreamModelEndBack) self->didStreamModelEndBack(ended);
        if (turn) {
            turn->onUpdate = nullptr;
            turn->onError = nullptr;
            turn->onSessionid = nullptr;
            turn->didComplete = nullptr;
        }
    };
    return id;
}

void AIStreamViewModel::scheduleFlush() {
    if (jsFlushWorkItem_) jsFlushWorkItem_();
    QPointer<AIStreamViewModel> self = this;
    jsFlushWorkItem_ = scheduleAfter_(flushDelay, [self] {
        if (!self) return;
        self->jsFlushWorkItem_ = nullptr;
        self->flush();
    });
}

void AIStreamViewModel::saveUnsavedTurns() {
    for (const auto& turn : unsavedTurns_) store().updateChatResponse(turn->id, turn->responseText);
    unsavedTurns_.clear();
}

void AIStreamViewModel::flush() {
    saveUnsavedTurns();
    const std::vector<Batch> batches = std::move(jsBuffer);
    jsBuffer.clear();
    for (const Batch& batch : batches) {
        if (didStreamTextBack) didStreamTextBack(batch.id, batch.text);
        printLog({QStringLiteral("✅ stream: ") + batch.text});
    }
}

void AIStreamViewModel::copyResponse(qint64 id) {
    std::optional<AIChatMessageRecord> row;
    try {
        row = store().dbQueue().read([id](SQLite::Database& db) { return SQLiteDataManager::fetchChatMessage(db, id); });
    } catch (const std::exception&) {
        return;
    }
    if (!row) return;
    ui::Pasteboard::general().clearContents();
    ui::Pasteboard::general().setString(row->responseText);
}

std::optional<QString> AIStreamViewModel::getAllChatJSData(const QSet<qint64>& leaveOut) {
    std::vector<AIChatMessageRecord> rows;
    try {
        rows = store().dbQueue().read([](SQLite::Database& db) { return SQLiteDataManager::fetchAllChatMessages(db); });
    } catch (const std::exception&) {
        return std::nullopt;
    }
    nlohmann::json list = nlohmann::json::array();
    for (const AIChatMessageRecord& row : rows) {
        if (!row.id || leaveOut.contains(*row.id)) continue;
        if (!row.userMessage.isEmpty()) {
            list.push_back({{"id", *row.id}, {"type", 1}, {"message", row.userMessage.toStdString()}});
        }
        if (!row.responseText.isEmpty()) {
            list.push_back({{"id", *row.id}, {"type", 2}, {"message", row.responseText.toStdString()}});
        }
    }
    if (list.empty()) return std::nullopt;
    try {
        // Invalid text from an old row becomes U+FFFD rather than failing.
        return QString::fromStdString(list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    } catch (const std::exception& error) {
        printWarning({QStringLiteral("getAllChatJSData error:"), QString::fromUtf8(error.what())});
        return std::nullopt;
    }
}

void AIStreamViewModel::clearHistory() {
    sessionId = 0;
    ++generation_;
    if (jsFlushWorkItem_) jsFlushWorkItem_();
    jsFlushWorkItem_ = nullptr;
    jsBuffer.clear();
    unsavedTurns_.clear();
    try {
        store().dbQueue().write([](SQLite::Database& db) { SQLiteDataManager::deleteAllChatMessages(db); });
    } catch (const std::exception&) {
    }
}
