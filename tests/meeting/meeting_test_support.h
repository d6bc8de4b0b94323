#pragma once

#include "api/api_client_fixture.h"
#include "history/sqlite_data_manager.h"

#include <QTemporaryDir>

// The preferences in a temporary store, the REST client on the fake service
// and a real history database in a temporary folder.
class MeetingFixture : public ApiClientTest {
protected:
    void SetUp() override {
        ApiClientTest::SetUp();
        ASSERT_TRUE(storeDir.isValid());
        QString failure;
        store = SQLiteDataManager::setup(storeDir.path(), failure);
        ASSERT_TRUE(store) << failure.toStdString();
    }

    static nlohmann::json language(const char* letters, const char* name, const char* original,
                                   const char* translation) {
        return {{"firstLetters", letters}, {"name", name}, {"originalKey", original}, {"translationKey", translation}};
    }

    QTemporaryDir storeDir;
    std::unique_ptr<SQLiteDataManager> store;
};
