// The speech sessions end to end over the network backend and the fake
// speech service: the floating window's and the AI interview's engine (both
// kinds), the two-party meeting session, and the headphones engine with its
// microphone and synthesis.

#include "speech_test_fixture.h"

#include "platform/audio/fake_input_queue.h"
#include "platform/speechsdk/audio_config.h"
#include "platform/speechsdk/network_speech_backend.h"
#include "support/speech_test_support.h"
#include "voice/wr_sdk_ej_manager.h"
#include "voice/wr_sdk_manager.h"
#include "voice/wr_sdk_meeting_session.h"

#include <QThread>
#include <QThreadPool>
#include <QCoreApplication>
#include <QRegularExpression>

#include <future>
#include <mutex>
#include <thread>

namespace {

const LanguageListModel kChinese{"Z", "中文", "zh-CN", "zh-Hans"};
const LanguageListModel kEnglish{"Y", "英语", "en-US", "en"};
const LanguageListModel kJapanese{"R", "日语", "ja-JP", "ja"};

struct Collected {
    std::mutex mutex;
    QStringList items;
    void add(const QString& item) {
        std::lock_guard lock(mutex);
        items.append(item);
    }
    QStringList snapshot() {
        std::lock_guard lock(mutex);
        return items;
    }
    int count(const QString& prefix) {
        int n = 0;
        for (const QString& item : snapshot()) n += item.startsWith(prefix) ? 1 : 0;
        return n;
    }
};

struct ReadyCounter : QObject, WRSDKDelegate {
    int ready = 0;
    void engineReady() override { ++ready; }
};

QByteArray frame() { return QByteArray(640, '\x11'); }

class NetworkSessions : public SpeechSessionTest {
protected:
    void SetUp() override {
        SpeechSessionTest::SetUp();
        ASSERT_TRUE(speechService.listen());
        speechService.script.phrases = {{"你好", {{"en", "hello"}, {"ja", "こんにちは"}, {"zh-Hans", "你好"}}},
                                        {"谢谢", {{"en", "thanks"}, {"ja", "ありがとう"}, {"zh-Hans", "谢谢"}}}};
        speechService.script.bytesPerPhrase = 6400;
        speechService.script.partials = 1;
        auto options = networkSpeechOptionsFor(speechService);
        options.microphone = &microphones;
        options.player = &players;
        network = std::make_shared<speech::NetworkSpeechBackend>(options);
        speech::SpeechBackend::setCurrent(network);
        replyToken("tok", "westeurope");
    }
    void TearDown() override {
        QThreadPool::globalInstance()->waitForDone();
        speech::SpeechBackend::setCurrent(nullptr);
        network.reset();
        SpeechSessionTest::TearDown();
    }

    FakeSpeechService speechService;
    audio::FakeInputQueueFactory microphones;
    TimedPlayerFactory players;
    std::shared_ptr<speech::NetworkSpeechBackend> network;
    Collected got;
};

} // namespace

TEST_F(NetworkSessions, FloatingWindowTranslationAndRecognitionShowRows) {
    ReadyCounter owner;
    WRSDKManager manager;
    manager.azTokenManager.setNetworkTool(&tool);
    manager.setDelegate(&owner);
    manager.setDidSelectItem([this](const QString& t) { got.add("partial " + t); });
    manager.setDidSelectItemReslut([this](const QString& t) { got.add("final " + t); });
    manager.setDidSelectError([this](const SpeechFailure& f) { got.add("error " + f.details); });
    manager.setDidSelectItemTran([this](const QString& s, const QString& t) { got.add("tpartial " + s + "|" + t); });
    manager.setDidSelectItemTranReslut([this](const QString& s, const QString& t) { got.add("tfinal " + s + "|" + t); });

    // Speech translation (the floating window's service modes, the AI interview).
    manager.startTranslation(kChinese, kEnglish);
    ASSERT_TRUE(waitUntil([&] { return owner.ready == 1; }));
    for (int i = 0; i < 22; ++i) manager.writeAudio(frame());
    ASSERT_TRUE(waitUntil([&] { return got.count("tfinal") >= 2; }));
    EXPECT_TRUE(got.snapshot().contains("tfinal 你好|hello"));
    EXPECT_TRUE(got.snapshot().contains("tfinal 谢谢|thanks"));
    EXPECT_GE(got.count("tpartial"), 1);
    manager.stopTranslation();

    // Recognition alone (the speech recognition page).
    manager.startRecognition(kChinese);
    ASSERT_TRUE(waitUntil([&] { return owner.ready == 2; }));
    for (int i = 0; i < 11; ++i) manager.writeAudio(frame());
    ASSERT_TRUE(waitUntil([&] { return got.count("final ") >= 1; }));
    EXPECT_EQ(got.count("error"), 0) << got.snapshot().join('\n').toStdString();
    manager.stopRecognition();
    EXPECT_EQ(speechService.connection(0).kind, "translation");
    EXPECT_EQ(speechService.lastConnection().kind, "recognition");
    EXPECT_EQ(speechService.lastConnection().credential, "tok");
}

TEST_F(NetworkSessions, FloatingWindowGetsOneErrorWhenTheKeyIsRefused) {
    speechService.faults.refusedCredentials = {"tok"};
    ReadyCounter owner;
    WRSDKManager manager;
    manager.azTokenManager.setNetworkTool(&tool);
    manager.setDelegate(&owner);
    manager.setDidSelectError([this](const SpeechFailure& f) { got.add("error " + f.details); });
    manager.startRecognition(kChinese);
    ASSERT_TRUE(waitUntil([&] { return got.count("error") == 1; }));
    runEventLoopFor(200);
    ASSERT_EQ(got.count("error"), 1);
    EXPECT_TRUE(got.snapshot().first().contains("拒绝"));
    manager.stopRecognition();
}

TEST_F(NetworkSessions, MeetingTranslatesBothPartiesAtOnce) {
    QStringList events;
    auto session = WRSDKMeetingSession::create(
        kChinese, kEnglish, kJapanese, kChinese, [&] { events.append("ready"); },
        [&](MeetingSide, const QString&, const QString&) {},
        [&](MeetingSide side, const QString& source, const QString& translation) {
            EXPECT_TRUE(QThread::currentThread() == qApp->thread());
            events.append(QString(side == MeetingSide::mine ? "mine " : "other ") + source + "|" + translation);
        },
        [&](const SpeechFailure& f) { events.append("error " + f.details); });
    session->tokenManager().setNetworkTool(&tool);
    session->start();
    ASSERT_TRUE(waitUntil([&] { return events.contains("ready"); }));
    ASSERT_TRUE(waitUntil([&] { return speechService.connectionCount() == 2; }));

    // Both parties' capture threads write at the same time.
    auto speak = [&](MeetingSide side) {
        for (int i = 0; i < 11; ++i) {
            session->writeAudio(side, frame());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    auto mine = std::async(std::launch::async, speak, MeetingSide::mine);
    auto other = std::async(std::launch::async, speak, MeetingSide::other);
    while (mine.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready ||
           other.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        runEventLoopFor(5);
    ASSERT_TRUE(waitUntil([&] { return events.filter(QRegularExpression("^(mine|other) ")).size() >= 2; }));
    const QStringList finals = events.filter(QRegularExpression("^(mine|other) "));
    // The phrases are handed out in the order the service heard them, so
    // either party may have said either; each gets its own translation.
    bool mineTranslatedToEnglish = false, otherToChinese = false;
    for (const QString& line : finals) {
        mineTranslatedToEnglish |= line == "mine 你好|hello" || line == "mine 谢谢|thanks";
        otherToChinese |= line == "other 你好|你好" || line == "other 谢谢|谢谢";
    }
    EXPECT_TRUE(mineTranslatedToEnglish) << finals.join('\n').toStdString();
    EXPECT_TRUE(otherToChinese) << finals.join('\n').toStdString();
    EXPECT_FALSE(events.join(' ').contains("error"));
    session->stop();
}

TEST_F(NetworkSessions, HeadphonesListensToTheMicrophoneAndSpeaksTheTranslation) {
    WRSDKEJManager engine;
    engine.token = "tok";
    engine.region = "westeurope";
    engine.setDidSelectItemTranReslut([this](const QString& s, const QString& t) { got.add("final " + s + "|" + t); });
    engine.setDidSelectError([this](const SpeechFailure& f) { got.add("error " + f.details); });
    engine.startTranslation(kChinese, kEnglish, QString());
    engine.waitUntilIdle();
    ASSERT_TRUE(waitUntil([&] { return microphones.last() && microphones.last()->running; }));
    ASSERT_TRUE(waitUntil([&] { return speechService.connectionCount() == 1; }));
    for (int i = 0; i < 11; ++i) microphones.last()->deliver(frame());
    ASSERT_TRUE(waitUntil([&] { return got.count("final") == 1; }));
    EXPECT_EQ(got.snapshot().first(), "final 你好|hello");

    auto spoken = std::async(std::launch::async, [&] { engine.speak("hello"); });
    while (spoken.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) runEventLoopFor(5);
    {
        std::lock_guard lock(players.mutex);
        ASSERT_EQ(players.played.size(), 1);
        EXPECT_EQ(players.played.first(), 5 * 20 * 32);
    }
    const auto& synthesis = speechService.lastConnection();
    EXPECT_EQ(synthesis.kind, "synthesis");
    const auto ssml = speechService.messagesWithPath(synthesis, "ssml");
    ASSERT_EQ(ssml.size(), 1);
    EXPECT_TRUE(ssml.first().body.contains("xml:lang='en-US'"));
    engine.stopTranslation();
    engine.waitUntilIdle();
    EXPECT_EQ(got.count("error"), 0);
}
