/*
 * Tests how the subtitle sharing tool picks a voice for a language pair and how it opens, uses and
 * closes a shared room. The voice lookup is static and runs on small JSON files, without a
 * connection. The room tests drive the tool against a test server: connect, wait for the
 * connection, have the server announce a room, then send sentences. The tool's callbacks fill
 * lists in the fixture, and the tests wait on the sizes of those lists because replies arrive
 * through the event loop.
 */
#include "voice/danmaku_share_tool.h"

#include "api/language_list_model.h"
#include "socket_test_fixture.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

namespace {

LanguageListModel language(const QString& translationKey, const QString& originalKey) {
    LanguageListModel model;
    model.translationKey = translationKey;
    model.originalKey = originalKey;
    return model;
}

// Writes a voice file into a temporary folder and gives its path.
class VoiceFile {
public:
    explicit VoiceFile(const QByteArray& content) {
        path = dir.filePath(QStringLiteral("Voice.json"));
        // The local QFile flushes and closes when the constructor ends, so the content is on disk
        // before path is read.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
    }
    // Deletes the folder with its content on destruction, so the object must outlive each use of
    // path.
    QTemporaryDir dir;
    QString path;
};

// One row of the lookup table. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct VoiceCase {
    const char* name;
    const char* file;  // nullptr: no file
    const char* translationKey;
    const char* originalKey;
    const char* voice;  // nullptr: no voice
};

class DanmakuVoiceLookup : public ::testing::TestWithParam<VoiceCase> {};

TEST_P(DanmakuVoiceLookup, PicksTheVoice) {
    const VoiceCase& c = GetParam();
    VoiceFile file(c.file ? QByteArray(c.file) : QByteArray());
    // A file is written even for a null entry, so the missing case points at another name in the
    // same folder. That tests an absent file, not an empty one.
    const QString path = c.file ? file.path : file.dir.filePath(QStringLiteral("missing.json"));
    const auto voice = DanmakuShareTool::voiceFor(QString::fromUtf8(c.translationKey), QString::fromUtf8(c.originalKey), path);
    if (!c.voice) {
        // The streamed text is evaluated only when the expectation fails, which is when there is a
        // voice to dereference.
        EXPECT_FALSE(voice) << voice->toStdString();
    } else {
        ASSERT_TRUE(voice);
        EXPECT_EQ(voice->toStdString(), c.voice);
    }
}

// The zh-CN list lacks the preferred voice and the zh-Hans list has it in second place, so the
// result shows which list was used and whether the preference or the order decided.
constexpr const char* kZhFile =
    R"([{"value":"zh-CN","dataBeans":[{"value":"cn-first"},{"value":"cn-second"}]},)"
    R"({"value":"zh-Hans","dataBeans":[{"value":"hans-first"},{"value":"zh-CN-YunxiNeural"}]}])";

// Damage is handled by level. In "bad_beans_skipped" the fr list holds only the number 1, so fr-FR
// is tried, its entry with 7 is passed over and "v" is taken. In "not_array_of_objects" a stray 3
// at the top level makes the whole file unusable, although its zh-Hans entry is well formed.
// "no_candidates" gives nothing because "auto" is skipped and a blank key trims to nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, DanmakuVoiceLookup,
    ::testing::Values(
        // "auto" is skipped: the locale's list decides when it has a voice.
        VoiceCase{"auto_then_locale", kZhFile, "auto", "zh-CN", "cn-first"},
        // Otherwise the "zh-Hans" list, with its preferred voice.
        VoiceCase{"auto_then_zh_hans_preferred",
                  R"([{"value":"zh-CN","dataBeans":[]},{"value":"zh-Hans","dataBeans":[{"value":"a"},{"value":"zh-CN-YunxiNeural"}]}])",
                  "auto", "zh-CN", "zh-CN-YunxiNeural"},
        VoiceCase{"zh_hans_first_when_no_preferred", R"([{"value":"zh-Hans","dataBeans":[{"value":"a"},{"value":"b"}]}])",
                  "auto", "zh-CN", "a"},
        VoiceCase{"zh_translation_key_falls_back", R"([{"value":"zh-Hans","dataBeans":[{"value":"a"}]}])", "zh", "", "a"},
        VoiceCase{"preferred_english", R"([{"value":"en","dataBeans":[{"value":"x"},{"value":"en-US-JennyNeural"}]}])",
                  "en", "en-US", "en-US-JennyNeural"},
        VoiceCase{"trimmed_keys", R"([{"value":"ja","dataBeans":[{"value":"ja-voice"}]}])", " ja\n", "", "ja-voice"},
        VoiceCase{"later_entry_replaces", R"([{"value":"ko","dataBeans":[{"value":"old"}]},{"value":"ko","dataBeans":[{"value":"new"}]}])",
                  "ko", "", "new"},
        VoiceCase{"bad_beans_skipped", R"([{"value":"fr","dataBeans":[1]},{"value":"fr-FR","dataBeans":[{"value":7},{"value":"v"}]}])",
                  "fr", "fr-FR", "v"},
        VoiceCase{"no_candidates", kZhFile, "auto", " ", nullptr},
        VoiceCase{"language_not_listed", kZhFile, "de", "de-DE", nullptr},
        VoiceCase{"missing_file", nullptr, "zh-Hans", "zh-CN", nullptr},
        VoiceCase{"not_json", "[{", "zh-Hans", "zh-CN", nullptr},
        VoiceCase{"not_array_of_objects", R"([{"value":"zh-Hans","dataBeans":[{"value":"a"}]},3])", "zh-Hans", "", nullptr},
        VoiceCase{"object_not_array", R"({"voiceKey":{}})", "zh-Hans", "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads the voice list from the Qt resources linked into the test program, so a change to that
// list can fail here. The loop accepts whichever voice is found; only the Chinese one is pinned by
// name.
TEST(DanmakuVoiceLookup, ApplicationVoiceFileServesTheCommonLanguages) {
    for (const auto& [translationKey, originalKey] :
         {std::pair{"zh-Hans", "zh-CN"}, {"en", "en-US"}, {"ja", "ja-JP"}, {"auto", "zh-CN"}}) {
        EXPECT_TRUE(DanmakuShareTool::voiceFor(translationKey, originalKey, QStringLiteral(":/Voice.json")))
            << translationKey;
    }
    EXPECT_EQ(DanmakuShareTool::voiceFor("zh-Hans", "zh-CN", QStringLiteral(":/Voice.json")),
              QStringLiteral("zh-CN-YunxiNeural"));
}

// Connects the tool's three callbacks to lists, so that a test can wait for the next entry and
// also check that no unexpected one came.
class DanmakuShareToolTest : public SocketTest {
protected:
    void SetUp() override {
        SocketTest::SetUp();
        tool.voiceFilePath = voices.path;
        tool.onError = [this](const QString& message) { errors << message; };
        tool.onConnectionChanged = [this](bool connected) { states.push_back(connected); };
        tool.onChannelCreated = [this](const QString& channel, const QString& link) { rooms << channel + " " + link; };
    }

    // Connects and waits for the connection to be up.
    void open() {
        // ASSERT macros return from the function they stand in, so this helper must return void,
        // and a failure here ends the helper but not the calling test.
        tool.connect(language("zh-Hans", "zh-CN"), language("en", "en-US"));
        ASSERT_TRUE(waitFor([&] { return !states.empty(); }));
        ASSERT_EQ(states.back(), true);
    }

    void createRoom(const QString& channel) {
        // The channel goes into the JSON unescaped, so it must hold no quotes or backslashes. A
        // null string gives an empty channelNo. The tool sees the message only once the event loop
        // runs.
        server.sendText(server.lastConnection(),
                        QStringLiteral(R"({"sendType":"channelCreated","channelNo":"%1"})").arg(channel));
    }

    // Holds lists for zh-Hans and en only; the tests rely on other languages, such as de, having
    // no voice.
    VoiceFile voices{QByteArray(
        R"([{"value":"zh-Hans","dataBeans":[{"value":"zh-CN-YunxiNeural"}]},{"value":"en","dataBeans":[{"value":"en-US-JennyNeural"}]}])")};
    DanmakuShareTool tool;
    QStringList errors;
    QStringList rooms;
    std::vector<bool> states;
};

// Follows one room from connecting to a repeated request for it, checking the request address, the
// messages on the wire and what is held back.
TEST_F(DanmakuShareToolTest, OpensTheRoomAndSharesSentences) {
    tool.connect(language("zh-Hans", "zh-CN"), language("en", "en-US"));
    // The flag is set within connect itself, before the event loop runs, which is what lets the
    // second call be turned away.
    EXPECT_TRUE(tool.isConnecting);
    // A second connect while connecting opens nothing.
    tool.connect(language("zh-Hans", "zh-CN"), language("en", "en-US"));
    ASSERT_TRUE(waitFor([&] { return !states.empty(); }));
    EXPECT_FALSE(tool.isConnecting);
    EXPECT_TRUE(tool.isConnected);
    EXPECT_EQ(server.connectionCount(), 1u);
    auto& connection = server.lastConnection();
    EXPECT_EQ(connection.requestUrl.path(), QStringLiteral("/ws/client"));
    // The first language's voice goes out as voiceKey and the second one's as translateVoiceKey.
    EXPECT_EQ(connection.requestUrl.query(QUrl::FullyEncoded),
              QStringLiteral("type=2&isVoice=1&voiceKey=zh-CN-YunxiNeural&translateVoiceKey=en-US-JennyNeural"));

    // Before the room exists nothing is sent.
    tool.send(QStringLiteral("你好"), QStringLiteral("hello"), 1, QStringLiteral("Me"));
    createRoom(QStringLiteral("R-42_x"));
    ASSERT_TRUE(waitFor([&] { return rooms.size() == 1; }));
    EXPECT_EQ(rooms.front(), QStringLiteral("R-42_x https://room.example/share/R-42_x"));
    EXPECT_EQ(tool.channelNo, QStringLiteral("R-42_x"));
    EXPECT_EQ(tool.shareURL, QStringLiteral("https://room.example/share/R-42_x"));

    // Of these three sends two reach the server: the blank text is dropped. Text keeps its outer
    // spaces while the name is trimmed, and a name of spaces alone leaves the "name" field out.
    tool.send(QStringLiteral("  "), QStringLiteral("blank"), 1, std::nullopt);
    tool.send(QStringLiteral(" 你好 "), QStringLiteral("hello"), 1, QStringLiteral("  Me  "));
    tool.send(QStringLiteral("Bonjour"), QString(), 2, QStringLiteral("   "));
    ASSERT_TRUE(waitFor([&] { return connection.texts.size() == 2; }));
    // Comparing parsed JSON keeps the order of the fields out of the test. This being the first
    // text also shows that the send made before the room existed was dropped, not queued.
    EXPECT_EQ(nlohmann::json::parse(connection.texts[0].toStdString()),
              (nlohmann::json{{"sendType", "message"}, {"messageType", 1}, {"text", " 你好 "},
                              {"translateText", "hello"}, {"name", "Me"}}));
    EXPECT_EQ(nlohmann::json::parse(connection.texts[1].toStdString()),
              (nlohmann::json{{"sendType", "message"}, {"messageType", 2}, {"text", "Bonjour"}, {"translateText", ""}}));

    // Asking again announces the same room and opens nothing.
    tool.connect(language("ja", ""), language("ko", ""));
    ASSERT_TRUE(waitFor([&] { return rooms.size() == 2; }));
    EXPECT_EQ(rooms[1], rooms[0]);
    EXPECT_EQ(server.connectionCount(), 1u);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(',').toStdString();
}

// Unusable messages are passed over without an error. Messages on one connection arrive in order,
// so once "ok1" is announced the bad ones before it have been handled, and a single entry in rooms
// shows that none was taken.
TEST_F(DanmakuShareToolTest, RejectsARoomNumberThatIsNotPlain) {
    open();
    for (const QString& bad : {QStringLiteral("../admin"), QStringLiteral("a b"), QStringLiteral("x?y=1"), QString()}) {
        createRoom(bad);
    }
    server.sendText(server.lastConnection(), QStringLiteral(R"({"sendType":"channelCreated","channelNo":7})"));
    server.sendText(server.lastConnection(), QStringLiteral("not json"));
    server.sendText(server.lastConnection(), QStringLiteral(R"({"sendType":"other"})"));
    createRoom(QStringLiteral("ok1"));
    ASSERT_TRUE(waitFor([&] { return rooms.size() == 1; }));
    EXPECT_EQ(tool.channelNo, QStringLiteral("ok1"));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(DanmakuShareToolTest, TextThatIsNotUtf8IsReportedNotSent) {
    open();
    createRoom(QStringLiteral("r1"));
    ASSERT_TRUE(waitFor([&] { return rooms.size() == 1; }));
    // Half of a surrogate pair is a valid QChar but has no UTF-8 form. It is tried in the text and
    // then in the translation, and each gives its own error.
    const QString loneSurrogate(QChar(0xD800));
    tool.send(QStringLiteral("ok ") + loneSurrogate, QStringLiteral("t"), 1);
    tool.send(QStringLiteral("ok"), loneSurrogate, 2);
    ASSERT_TRUE(waitFor([&] { return errors.size() == 2; }));
    EXPECT_EQ(errors, (QStringList{QStringLiteral("字幕共享消息格式错误"), QStringLiteral("字幕共享消息格式错误")}));
    // Nothing signals that a message was not sent, so this leaves time for a stray one to reach
    // the server.
    runEventLoopFor(50);
    EXPECT_TRUE(server.lastConnection().texts.isEmpty());
}

// The service's own message is passed on when it is a string; a missing one or a number gives the
// general text instead.
TEST_F(DanmakuShareToolTest, ReportsTheServiceErrors) {
    open();
    server.sendText(server.lastConnection(), QStringLiteral(R"({"sendType":"error","message":"房间已满"})"));
    server.sendText(server.lastConnection(), QStringLiteral(R"({"sendType":"error"})"));
    server.sendText(server.lastConnection(), QStringLiteral(R"({"sendType":"error","message":12})"));
    ASSERT_TRUE(waitFor([&] { return errors.size() == 3; }));
    EXPECT_EQ(errors, (QStringList{QStringLiteral("房间已满"), QStringLiteral("字幕共享失败"), QStringLiteral("字幕共享失败")}));
}

// Each call fails for one reason: no voice for de, then no voice file, then an address with a
// space in its host. The file path is restored before the third so that the lookup succeeds and
// the address is what fails. Three errors also show that a failed connect does not block the next.
TEST_F(DanmakuShareToolTest, MissingVoiceOrBadAddressReportsAndOpensNothing) {
    tool.connect(language("de", "de-DE"), language("en", "en-US"));
    tool.voiceFilePath = voices.dir.filePath(QStringLiteral("missing.json"));
    tool.connect(language("zh-Hans", "zh-CN"), language("en", "en-US"));
    tool.voiceFilePath = voices.path;
    ServiceEndpoints::shared().sharingHost = QStringLiteral("bad host");
    tool.connect(language("zh-Hans", "zh-CN"), language("en", "en-US"));
    ASSERT_TRUE(waitFor([&] { return errors.size() == 3; }));
    EXPECT_EQ(errors, (QStringList{QStringLiteral("语音配置不存在，请检查 Voice.json"),
                                   QStringLiteral("语音配置不存在，请检查 Voice.json"), QStringLiteral("字幕共享地址无效")}));
    EXPECT_FALSE(tool.socket);
    EXPECT_FALSE(tool.isConnecting);
}

TEST_F(DanmakuShareToolTest, StaysQuietForTwoSecondsAfterAReset) {
    open();
    createRoom(QStringLiteral("r1"));
    ASSERT_TRUE(waitFor([&] { return rooms.size() == 1; }));

    // The meeting stops: it stops listening, closes with 1000, then resets.
    auto& first = server.lastConnection();
    // With the handler removed first, the tool does not hear of this close, so the reset below
    // comes from disconnect alone.
    tool.socket->setOnEvent(nullptr);
    tool.socket->disconnect(1000);
    // The quiet period starts at the reset.
    QElapsedTimer clock;
    clock.start();
    tool.disconnect();
    EXPECT_FALSE(tool.channelNo);
    EXPECT_FALSE(tool.shareURL);
    EXPECT_FALSE(tool.isConnected);
    // The socket stays set after the reset while the room and connection state are already
    // cleared; its release marks the end of the quiet period.
    EXPECT_TRUE(tool.socket);
    ASSERT_TRUE(waitFor([&] { return first.closed; }));
    EXPECT_EQ(first.closeCode, 1000);

    // Falls within the quiet period, so it is ignored without an error and is not made up for
    // later.
    tool.connect(language("zh-Hans", "zh-CN"), language("en", "en-US"));
    runEventLoopFor(500);
    EXPECT_EQ(server.connectionCount(), 1u);
    EXPECT_TRUE(errors.isEmpty());

    ASSERT_TRUE(waitFor([&] { return !tool.socket; }, 3000));
    // The bound is 100 ms short of two seconds to allow for a timer that fires early; Qt's coarse
    // timers may be off by 5 percent, which is 100 ms of 2000.
    EXPECT_GE(clock.elapsed(), 1900);
    tool.connect(language("zh-Hans", "zh-CN"), language("en", "en-US"));
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 2; }));
}

TEST_F(DanmakuShareToolTest, ServerCloseResetsTheRoomAndIgnoresTheOldConnection) {
    open();
    createRoom(QStringLiteral("r1"));
    ASSERT_TRUE(waitFor([&] { return rooms.size() == 1; }));
    server.closeConnection(server.lastConnection(), 1001, QStringLiteral("going away"));
    // The first state is the true from open, the second the false from this close. Code 1001 is
    // not the normal 1000, yet it is reported as a state change and not as an error.
    ASSERT_TRUE(waitFor([&] { return states.size() == 2; }));
    EXPECT_EQ(states.back(), false);
    EXPECT_FALSE(tool.channelNo);
    EXPECT_FALSE(tool.isConnected);
    EXPECT_TRUE(errors.isEmpty());
    // A send after the reset goes nowhere.
    tool.send(QStringLiteral("late"), QString(), 1);
    // The wait is longer than two seconds because the socket may be released later than the room
    // state.
    ASSERT_TRUE(waitFor([&] { return !tool.socket; }, 3000));
}

}  // namespace
