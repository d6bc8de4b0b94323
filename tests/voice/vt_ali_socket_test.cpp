#include "voice/vt_ali_socket.h"

#include "socket_test_fixture.h"
#include "support/json_shapes.h"

#include <nlohmann/json.hpp>

namespace {

using VtAliSocketTest = SocketTest;

QString resultMessage(const char* name, const char* payload) {
    return QStringLiteral(R"({"header":{"name":"%1","task_id":"t"},"payload":%2})")
        .arg(QString::fromUtf8(name), QString::fromUtf8(payload));
}

TEST_F(VtAliSocketTest, StartsTranscribesAndStops) {
    VtAliSocket socket;
    LanguageListModel from;
    from.originalKey = QStringLiteral("zh-CN");
    socket.from = from;
    socket.token = QStringLiteral("tok&en");
    std::vector<bool> states;
    std::vector<std::pair<QString, int>> results;
    int recorderStarts = 0;
    socket.socketisConnectedRelay = [&](bool connected) { states.push_back(connected); };
    socket.translateResultSubject = [&](const QString& text, int kind) { results.emplace_back(text, kind); };
    socket.startRecorder = [&] { ++recorderStarts; };

    testing::internal::CaptureStdout();
    socket.connect();
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 1 && server.lastConnection().texts.size() == 1; }));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("tok%26en"), std::string::npos) << printed;
    EXPECT_NE(printed.find("token=***"), std::string::npos) << printed;
    auto& connection = server.lastConnection();
    EXPECT_EQ(connection.requestUrl.path(), QStringLiteral("/ws/v1"));
    EXPECT_EQ(connection.requestUrl.query(QUrl::FullyEncoded), QStringLiteral("token=tok%26en"));
    EXPECT_EQ(states, std::vector<bool>{true});
    const auto start = nlohmann::json::parse(connection.texts[0].toStdString());
    EXPECT_EQ(start["header"]["name"], "StartTranscription");
    EXPECT_EQ(start["header"]["appkey"], "zh-CN");
    EXPECT_EQ(start["header"]["namespace"], "SpeechTranscriber");
    EXPECT_EQ(start["payload"]["enable_intermediate_result"], true);

    server.sendText(connection, resultMessage("TranscriptionStarted", "{}"));
    server.sendText(connection, resultMessage("SentenceBegin", R"({"result":"ignored"})"));
    server.sendText(connection, resultMessage("TranscriptionResultChanged", R"({"result":"你"})"));
    server.sendText(connection, resultMessage("TranscriptionResultChanged", R"({"index":1})"));
    server.sendText(connection, QStringLiteral("not json"));
    server.sendText(connection, resultMessage("TranscriptionResultChanged", R"({"result":5})"));
    server.sendText(connection, QStringLiteral(R"({"payload":{"result":"no header"}})"));
    server.sendText(connection, resultMessage("Unknown", R"({"result":"x"})"));
    server.sendText(connection, resultMessage("SentenceEnd", R"({"result":"你好"})"));
    ASSERT_TRUE(waitFor([&] { return results.size() == 2; }));
    runEventLoopFor(50);
    EXPECT_EQ(recorderStarts, 1);
    EXPECT_EQ(results, (std::vector<std::pair<QString, int>>{{QStringLiteral("你"), 0}, {QStringLiteral("你好"), 1}}));

    socket.sendAudio(QByteArray(640, 'a'));
    socket.disconnect();
    ASSERT_TRUE(waitFor([&] { return connection.closed; }));
    EXPECT_EQ(connection.binaries.size(), 1);
    ASSERT_EQ(connection.texts.size(), 2);
    const auto stop = nlohmann::json::parse(connection.texts[1].toStdString());
    EXPECT_EQ(stop["header"]["name"], "StopTranscription");
    EXPECT_FALSE(stop.contains("payload"));
    EXPECT_EQ(connection.closeCode, 1000);
}

// A message nested deeper than the bound is refused as a message that is not
// JSON, and the socket reads on; wide and long messages are read.
TEST_F(VtAliSocketTest, MessagesNestedTooDeepAreRefusedAsMessagesThatAreNotJson) {
    VtAliSocket socket;
    socket.from = LanguageListModel{};
    QStringList results;
    socket.translateResultSubject = [&](const QString& text, int) { results.append(text); };
    testing::internal::CaptureStdout();
    socket.connect();
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 1 && server.lastConnection().texts.size() == 1; }));
    auto& connection = server.lastConnection();
    QStringList expected;
    int refused = 0;
    for (const JsonShape& shape : jsonShapes(2)) {
        const std::string payload = R"({"result":")" + std::string(shape.name) + R"(","extra":)" + shape.value + "}";
        server.sendText(connection, resultMessage("SentenceEnd", payload.c_str()));
        if (shape.withinBound)
            expected.append(QString::fromUtf8(shape.name));
        else
            ++refused;
    }
    server.sendText(connection, resultMessage("SentenceEnd", R"({"result":"last"})"));
    expected.append(QStringLiteral("last"));
    ASSERT_TRUE(waitFor([&] { return results.contains(QStringLiteral("last")); }, 20000));
    socket.disconnect();
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_EQ(results, expected);
    EXPECT_EQ(printed.count(QStringLiteral("转写消息无法读取: message is not JSON")), refused);
}

TEST(VtAliSocket, InstructionsNeedALanguageAndOnlyStartAndStopAreSent) {
    VtAliSocket socket;
    EXPECT_FALSE(socket.sendInstruction(VtInstructionName::StartTranscription));
    socket.from = LanguageListModel{};
    const auto other = socket.sendInstruction(VtInstructionName::SentenceEnd);
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->payload);
    // Without a connection nothing is written, and nothing breaks.
    EXPECT_TRUE(socket.sendInstruction(VtInstructionName::StartTranscription)->payload);
}

}  // namespace
