#pragma once

#include "ai/ai_streaming_client.h"
#include "ai_stream_fixture.h"
#include "api/api_base_url.h"
#include "history/sqlite_data_manager.h"
#include "platform/appkit/alert.h"

#include <QTemporaryDir>

// The chat stream on the TLS fake: apiBaseURL() points at it, a user is
// signed in, alerts are recorded and the history lives in a temporary file.
class AiChatTest : public AiStreamTest {
protected:
    void SetUp() override {
        AiStreamTest::SetUp();
        savedBase = apiBaseURL();
        apiBaseURL() = service.baseUrl();
        loginSession::setLoginToken(QStringLiteral("chat-token"));
        ui::Alert::setPresenter([this](const ui::Alert& alert) {
            alerts.append(alert.messageText + "|" + alert.informativeText);
            return ui::AlertResponse::firstButtonReturn;
        });
        ASSERT_TRUE(temp.isValid());
        QString failure;
        store = SQLiteDataManager::setup(temp.filePath("db"), failure);
        ASSERT_TRUE(store) << failure.toStdString();
    }
    void TearDown() override {
        service.releaseStreams();
        runEventLoopFor(20);
        AIStreamingClient::setInactivityTimeoutMs(60000);
        ui::Alert::setPresenter(nullptr);
        apiBaseURL() = savedBase;
        AiStreamTest::TearDown();
    }

    std::vector<AIChatMessageRecord> rows() {
        return store->dbQueue().read([](SQLite::Database& db) { return SQLiteDataManager::fetchAllChatMessages(db); });
    }

    QString savedBase;
    QStringList alerts;
    QTemporaryDir temp;
    std::unique_ptr<SQLiteDataManager> store;
};
