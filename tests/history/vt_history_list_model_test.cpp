#include "history/vt_history_list_model.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using nlohmann::json;

json storedLine() {
    return json::parse(R"({
        "time": "2026-12-12 10:00:00", "timeStr": 1765533600.5,
        "sourceText": "你好", "resultText": "Hello",
        "sourceColor": "#f9f9f9", "resultColor": "#DEDEDE",
        "imgage": "", "imgage1": "a",
        "font": 16, "isPIP": false, "isComment": true,
        "commentList": [{"commentText": "c", "timeText": "t", "index": 2}],
        "segId": 5, "index": 3, "surperIndex": 1,
        "isCollect": false, "isMine": false, "isOne": true
    })");
}

json storedSession(json line) {
    return json{{"timeStr", 1765533600.0}, {"title", "同声传译"}, {"time", "2026-12-12 10:00:00"},
                {"fileName", "1765533600"}, {"index", 0}, {"type", 1}, {"models", json::array({line})}};
}

TEST(SavedSessionModelTest, ANewLineHasTheWritersStartingValues) {
    const VtTranslationHistoryDetailsModel line;
    EXPECT_EQ(line.time.size(), 19);
    EXPECT_EQ(line.time.at(4), '-');
    EXPECT_EQ(line.timeStr, 0);
    EXPECT_EQ(line.sourceColor, "#f9f9f9");
    EXPECT_EQ(line.resultColor, "#f9f9f9");
    EXPECT_EQ(line.font, 14);
    EXPECT_FALSE(line.segId);
    EXPECT_TRUE(line.isMine);
    EXPECT_TRUE(line.isOne);
    EXPECT_FALSE(line.isPIP || line.isComment || line.isCollect);
    EXPECT_TRUE(line.commentList.empty());
}

TEST(SavedSessionModelTest, EncodingWritesEveryKeyAndLeavesOutOnlyAnEmptySegId) {
    VtTranslationHistoryDetailsModel line;
    json encoded = line;
    EXPECT_EQ(encoded.size(), 17u);
    EXPECT_FALSE(encoded.contains("segId"));
    EXPECT_EQ(encoded.at("commentList"), json::array());
    EXPECT_EQ(encoded.at("imgage"), "");

    line.segId = 0;
    encoded = line;
    ASSERT_TRUE(encoded.contains("segId"));
    EXPECT_EQ(encoded.at("segId"), 0);
}

TEST(SavedSessionModelTest, ASessionRoundTripsWithItsLinesAndComments) {
    const json stored = storedSession(storedLine());
    const auto session = stored.get<VtHistoryListModel>();
    ASSERT_EQ(session.models.size(), 1u);
    const auto& line = session.models[0];
    EXPECT_EQ(line.sourceText, "你好");
    EXPECT_EQ(line.segId, 5);
    ASSERT_EQ(line.commentList.size(), 1u);
    EXPECT_EQ(line.commentList[0].index, 2);
    EXPECT_EQ(json(session), stored);
    EXPECT_EQ(json(session).get<VtHistoryListModel>(), session);

    VtHistoryListModel empty = session;
    empty.models.clear();
    EXPECT_EQ(json(empty).at("models"), json::array());
    EXPECT_TRUE(json(empty).get<VtHistoryListModel>().models.empty());
}

TEST(SavedSessionModelTest, DecodingRules) {
    struct Case {
        const char* name;
        void (*change)(json& line);
        bool decodes;
    };
    const Case cases[] = {
        {"segId missing", [](json& l) { l.erase("segId"); }, true},
        {"segId null", [](json& l) { l["segId"] = nullptr; }, true},
        {"unknown key", [](json& l) { l["extra"] = "ignored"; }, true},
        {"integral number as float", [](json& l) { l["font"] = 16.0; }, true},
        {"isOne missing", [](json& l) { l.erase("isOne"); }, false},
        {"imgage1 missing", [](json& l) { l.erase("imgage1"); }, false},
        {"commentList missing", [](json& l) { l.erase("commentList"); }, false},
        {"null text", [](json& l) { l["sourceText"] = nullptr; }, false},
        {"null number", [](json& l) { l["timeStr"] = nullptr; }, false},
        {"text where a number is expected", [](json& l) { l["font"] = "14"; }, false},
        {"boolean where a number is expected", [](json& l) { l["index"] = true; }, false},
        {"number where a boolean is expected", [](json& l) { l["isMine"] = 1; }, false},
        {"fraction where an integer is expected", [](json& l) { l["surperIndex"] = 1.5; }, false},
        {"integer too large", [](json& l) { l["index"] = 1LL << 40; }, false},
        {"segId of the wrong type", [](json& l) { l["segId"] = "5"; }, false},
        {"comment without index", [](json& l) { l["commentList"][0].erase("index"); }, false},
        {"line that is not an object", [](json& l) { l = json::array(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json line = storedLine();
        c.change(line);
        const json session = storedSession(line);
        if (c.decodes) {
            EXPECT_NO_THROW(session.get<VtHistoryListModel>());
        } else {
            EXPECT_THROW(session.get<VtHistoryListModel>(), json::exception);
        }
    }
    const auto withoutSegId = [] {
        json line = storedLine();
        line.erase("segId");
        return storedSession(line).get<VtHistoryListModel>();
    }();
    EXPECT_FALSE(withoutSegId.models.at(0).segId);

    json missingTitle = storedSession(storedLine());
    missingTitle.erase("title");
    EXPECT_THROW(missingTitle.get<VtHistoryListModel>(), json::exception);
}

}  // namespace
