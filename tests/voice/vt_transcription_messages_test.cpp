#include "voice/vt_transcription_messages.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

bool isFreshIdentifier(const QString& id) {
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    return form.match(id).hasMatch();
}

TEST(VtInstructionName, RoundTripsEveryNameAndRejectsOthers) {
    for (int i = 0; i <= static_cast<int>(VtInstructionName::TranscriptionCompleted); ++i) {
        const auto name = static_cast<VtInstructionName>(i);
        EXPECT_EQ(instructionNameFromText(instructionNameText(name)), name);
    }
    EXPECT_FALSE(instructionNameFromText(QStringLiteral("sentenceend")));
    EXPECT_FALSE(instructionNameFromText(QString()));
}

TEST(VtHeaderRequestModel, DefaultsAndHeaderForSending) {
    const VtHeaderRequestModel header;
    EXPECT_EQ(header.appkey.size(), 16);
    EXPECT_TRUE(isFreshIdentifier(header.message_id));
    EXPECT_TRUE(isFreshIdentifier(header.task_id));
    EXPECT_NE(header.message_id, header.task_id);
    EXPECT_EQ(header.namespace_, QStringLiteral("SpeechTranscriber"));
    EXPECT_EQ(header.name, QStringLiteral("StartTranscription"));

    const auto sending = VtHeaderRequestModel::forSending(QStringLiteral("zh-CN"), VtInstructionName::StopTranscription);
    EXPECT_EQ(sending.appkey, QStringLiteral("zh-CN"));
    EXPECT_EQ(sending.name, QStringLiteral("StopTranscription"));
    EXPECT_TRUE(isFreshIdentifier(sending.message_id));
}

TEST(VtInstructionRequestModel, StartCarriesFlagsAndStopCarriesNoPayload) {
    VtInstructionRequestModel start;
    start.header = VtHeaderRequestModel::forSending(QStringLiteral("k"), VtInstructionName::StartTranscription);
    start.payload = VtPayloadRequestModel{};
    const auto startJson = nlohmann::json::parse(start.toJsonText().toStdString());
    EXPECT_EQ(startJson["header"]["namespace"], "SpeechTranscriber");
    EXPECT_EQ(startJson["payload"],
              (nlohmann::json{{"enable_intermediate_result", true},
                              {"enable_punctuation_prediction", true},
                              {"enable_inverse_text_normalization", true}}));
    EXPECT_FALSE(start.toJsonText().contains(QLatin1Char('\n')));

    VtInstructionRequestModel stop;
    stop.header = VtHeaderRequestModel::forSending(QStringLiteral("k"), VtInstructionName::StopTranscription);
    const auto stopJson = nlohmann::json::parse(stop.toJsonText().toStdString());
    EXPECT_FALSE(stopJson.contains("payload"));
    EXPECT_EQ(stopJson["header"]["name"], "StopTranscription");
}

TEST(VtResultCallBackModel, ReadsAFullResult) {
    const QString text = QStringLiteral(
        R"({"header":{"name":"SentenceEnd","task_id":"t1","message_id":"m1","namespace":"SpeechTranscriber","appkey":"a"},)"
        R"("payload":{"session_id":"s","index":3,"time":1200,"begin_time":400,"result":"你好","confidence":0.9,)"
        R"("words":{"text":"你好","startTime":1,"endTime":2},"status":20000000,)"
        R"("stash_result":{"sentenceId":4,"beginTime":5,"text":"再","currentTime":6}}})");
    QString error;
    const auto model = VtResultCallBackModel::fromJsonText(text, &error);
    ASSERT_TRUE(model) << error.toStdString();
    ASSERT_TRUE(model->header);
    EXPECT_EQ(model->header->name, QStringLiteral("SentenceEnd"));
    EXPECT_EQ(model->header->task_id, QStringLiteral("t1"));
    ASSERT_TRUE(model->payload);
    EXPECT_EQ(model->payload->index, 3);
    EXPECT_EQ(model->payload->result, QStringLiteral("你好"));
    EXPECT_DOUBLE_EQ(*model->payload->confidence, 0.9);
    ASSERT_TRUE(model->payload->words);
    EXPECT_EQ(model->payload->words->endTime, 2);
    ASSERT_TRUE(model->payload->stash_result);
    EXPECT_EQ(model->payload->stash_result->text, QStringLiteral("再"));
    // Written back, the same members come out.
    EXPECT_EQ(nlohmann::json::parse(model->toJsonText().toStdString()), nlohmann::json::parse(text.toStdString()));
}

TEST(VtResultCallBackModel, MissingMembersStayAbsentAndHeaderTakesDefaults) {
    const auto model = VtResultCallBackModel::fromJsonText(QStringLiteral(R"({"header":{"task_id":"t"},"payload":{}})"));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->header->name, QStringLiteral("StartTranscription"));
    EXPECT_EQ(model->header->task_id, QStringLiteral("t"));
    EXPECT_TRUE(isFreshIdentifier(model->header->message_id));
    EXPECT_FALSE(model->payload->result);
    EXPECT_FALSE(model->payload->words);
    EXPECT_EQ(nlohmann::json::parse(model->toJsonText().toStdString())["payload"], nlohmann::json::object());

    const auto empty = VtResultCallBackModel::fromJsonText(QStringLiteral("{}"));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->header);
    EXPECT_FALSE(empty->payload);
}

struct BadMessage {
    const char* name;
    const char* text;
    const char* error;
};

class VtResultCallBackModelBad : public ::testing::TestWithParam<BadMessage> {};

TEST_P(VtResultCallBackModelBad, FailsClearly) {
    QString error;
    EXPECT_FALSE(VtResultCallBackModel::fromJsonText(QString::fromUtf8(GetParam().text), &error));
    EXPECT_EQ(error.toStdString(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VtResultCallBackModelBad,
    ::testing::Values(BadMessage{"not_json", "{\"header\":", "message is not JSON"},
                      BadMessage{"empty", "", "message is not JSON"},
                      BadMessage{"array", "[1,2]", "message is not a JSON object"},
                      BadMessage{"header_not_object", R"({"header":"x"})", "header: expected an object"},
                      BadMessage{"name_number", R"({"header":{"name":5}})", "header.name: expected a text"},
                      BadMessage{"index_text", R"({"payload":{"index":"3"}})", "payload.index: expected an integer"},
                      BadMessage{"index_fraction", R"({"payload":{"index":1.5}})", "payload.index: expected an integer"},
                      BadMessage{"confidence_text", R"({"payload":{"confidence":"high"}})",
                                 "payload.confidence: expected a number"},
                      BadMessage{"words_array", R"({"payload":{"words":[]}})", "payload.words: expected an object"},
                      BadMessage{"stash_text_number", R"({"payload":{"stash_result":{"text":1}}})",
                                 "payload.stash_result.text: expected a text"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
