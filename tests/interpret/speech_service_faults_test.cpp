// The live pages against the speech service's own ways of ending a session
// (out of reach, a refused key, throttling, a service error, a lost
// connection) and of never starting one (a key request or a connection that
// hangs, a key that cannot be used), through the network backend and the
// fake speech service: each page tells the user the cause within seconds,
// in its own window and until read, stops its clock and is ready to start
// again.

#include "live_window_test_fixture.h"

#include "platform/audio/fake_input_queue.h"
#include "platform/speechsdk/network_speech_backend.h"
#include "support/speech_test_support.h"
#include "support/start_faults.h"

#include <QTcpServer>

namespace {

constexpr int kMessageWithinMs = 5000;

class SpeechServiceFaultsTest : public LiveWindowTest {
protected:
    void TearDown() override {
        closePage();
        closeLive();
        speech::SpeechBackend::setCurrent(nullptr);
        faulty.reset();
        LiveWindowTest::TearDown();
    }

    // A fresh speech service for the case, and the pages' engines on it.
    void useService(const SpeechFaultCase& c) {
        speech::SpeechBackend::setCurrent(nullptr);
        faulty.reset();
        speechMicrophones.created = 0;
        faulty = installFaultyService(c, &speechMicrophones);
        ASSERT_TRUE(faulty);
        toasts.clear();
        notices.clear();
    }

    // Until the page has told the user something; a second message would
    // come in the moment after.
    qint64 runUntilNoticed(const SpeechFaultCase& c, const std::function<void()>& feed) {
        const qint64 took = runUntilTold(faulty->service, c, feed, [&] { return !notices.empty(); });
        runEventLoopFor(200);
        return took;
    }
    // Every notice was told in the window of `page`.
    static bool toldIn(const std::vector<Notice>& told, ui::View* page) {
        return std::all_of(told.begin(), told.end(), [page](const Notice& n) {
            return n.where && page && n.where->window() == page->window();
        });
    }
    // Audio into the page's capture, once it runs (some causes end the
    // session before it has started).
    void feedCapture() {
        if (captureQueues.last()) pushAudio(2);
    }

    // One notice, in the case's words; one that lost audio says where the
    // recording that holds it stays.
    void expectToldOnce(const SpeechFaultCase& c) {
        ASSERT_EQ(notices.size(), 1u) << noticeTexts().join('\n').toStdString();
        EXPECT_TRUE(c.isTold(notices[0].text)) << notices[0].text.toStdString();
        if (c.losesAudio) {
            EXPECT_TRUE(notices[0].detail.startsWith(QStringLiteral("录音已保留在：\n"))) << notices[0].detail.toStdString();
        }
    }

    void expectClockStoppedAndClaimFree() {
        EXPECT_FALSE(MCGCDTimer::shared().hasTimer(MCGCDTimer::sessionClockName)) << "the clock still runs";
        EXPECT_FALSE(VtGlobalOptionManager::shared().isTranslate);
        EXPECT_TRUE(LiveAudioClaim::shared().isFree());
    }

    audio::FakeInputQueueFactory speechMicrophones;
    std::unique_ptr<FaultyService> faulty;
};

} // namespace

TEST_F(SpeechServiceFaultsTest, TheFloatingWindowNamesTheCauseInEveryMode) {
    for (int mode : {0, 1, 2}) {
        for (const SpeechFaultCase& c : speechFaultCases()) {
            SCOPED_TRACE(QStringLiteral("mode %1, %2").arg(mode).arg(c.name).toStdString());
            useService(c);
            defaults().set(DefaultsKeys::tcTranslationType(), mode);
            openPage();
            pressStart();
            EXPECT_LE(runUntilNoticed(c, [&] { feedCapture(); }), kMessageWithinMs);
            expectToldOnce(c);
            EXPECT_TRUE(toldIn(notices, page->view())) << "told in the floating window";
            EXPECT_TRUE(toasts.isEmpty());
            expectClockStoppedAndClaimFree();
            EXPECT_FALSE(page->isPlaying());
            EXPECT_EQ(page->optionView()->startBtn()->titleLab()->stringValue(), "开始") << "ready to start again";
            closePage();
        }
    }
}

TEST_F(SpeechServiceFaultsTest, TheSpeechRecognitionAndHeadphonesPagesNameTheCause) {
    for (const bool headphones : {false, true}) {
        for (const SpeechFaultCase& c : speechFaultCases()) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(headphones ? "headphones" : "speech recognition", c.name).toStdString());
            useService(c);
            LiveWindowPage* page = headphones ? static_cast<LiveWindowPage*>(openHeadphones()) : openSpeech();
            click();
            std::function<void()> feed = [&] { feedCapture(); };
            if (headphones) {
                // The recogniser listens to the microphone itself, once its
                // engine has opened it.
                ASSERT_TRUE(waitUntil([&] { return speechMicrophones.created == 1 || !notices.empty(); }));
                feed = [&] {
                    if (speechMicrophones.last()) speechMicrophones.last()->deliver(QByteArray(1280, '\x11'));
                };
            }
            EXPECT_LE(runUntilNoticed(c, feed), kMessageWithinMs);
            expectToldOnce(c);
            EXPECT_TRUE(toldIn(notices, page->view())) << "told in the page's own window";
            EXPECT_TRUE(toasts.isEmpty());
            expectClockStoppedAndClaimFree();
            EXPECT_FALSE(page->isPlaying());
            EXPECT_EQ(title(), "开始识别") << "ready to start again";
            closeLive();
        }
    }
}

namespace {

// The live pages of this folder, each as the user finds it: its start
// button, the clock beside it and the window it is in.
struct LivePage {
    const char* name;
    int floatingMode; // the floating window's mode; -1: speech recognition, -2: headphones
    bool overSocket = false; // the recognition mode over the service's own socket
};
const std::vector<LivePage> kLivePages = {
    {"floating, translation and polish", 0},
    {"floating, translation", 1},
    {"floating, recognition", 2},
    {"floating, recognition over the service's socket", 2, true},
    {"speech recognition", -1},
    {"headphones translation", -2},
};

// How a start fails before the service has answered, and what the page
// then says.
class LivePageStartTest : public SpeechServiceFaultsTest {
protected:
    void SetUp() override {
        SpeechServiceFaultsTest::SetUp();
        // The product's bound, made short so the table runs quickly.
        LiveSession::setServiceAnswerBoundMs(3000);
        ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
        ASSERT_TRUE(socketServer.listen());
    }
    void TearDown() override {
        LiveSession::setServiceAnswerBoundMs(8000);
        SpeechServiceFaultsTest::TearDown();
    }

    std::vector<StartFault> faults() {
        return startFaults(
            service, [](const QString& area) { return ScriptedReply::success(tokenResult("tok", area, 600)); },
            silent.serverPort());
    }

    // The fault on the page's road; false when the road has no such fault.
    bool use(const LivePage& p, const StartFault& f) {
        SpeechFaultCase c{f.name, nullptr, nullptr, f.told};
        if (!p.overSocket) c.arrange = f.arrange;
        useService(c);
        service.clearRequests();
        events.clear();
        socketConnectionsBefore = socketServer.connectionCount();
        service.setReply("/api/Member/GetZEQToken", ScriptedReply::success(R"({"asr_key":"k1"})"));
        ServiceEndpoints::shared().speechSocketHost = socketServer.host();
        if (!p.overSocket) return true;
        if (!f.overSocket) return false;
        f.overSocket(ServiceEndpoints::shared().speechSocketHost);
        return true;
    }
    QString told(const LivePage& p, const StartFault& f) const { return p.overSocket ? f.toldOverSocket : f.told; }
    void open(const LivePage& p) {
        defaults().set(DefaultsKeys::systemSwitch(), SystemSysSwitchModel{p.overSocket ? 2 : 0, 0, 0, 0});
        if (p.floatingMode >= 0) {
            defaults().set(DefaultsKeys::tcTranslationType(), p.floatingMode);
            openPage();
        } else if (p.floatingMode == -1) {
            openSpeech();
        } else {
            openHeadphones();
        }
    }
    void start(const LivePage& p) {
        if (p.floatingMode >= 0)
            pressStart();
        else
            click();
    }
    void close(const LivePage& p) {
        if (p.floatingMode >= 0)
            closePage();
        else
            closeLive();
    }
    ui::View* pageView(const LivePage& p) const { return p.floatingMode >= 0 ? page->view() : livePage->view(); }
    bool playing(const LivePage& p) const { return p.floatingMode >= 0 ? page->isPlaying() : livePage->isPlaying(); }
    QString button(const LivePage& p) const {
        return p.floatingMode >= 0 ? page->optionView()->startBtn()->titleLab()->stringValue() : title();
    }
    QString idleButton(const LivePage& p) const { return p.floatingMode >= 0 ? "开始" : "开始识别"; }
    QString clock(const LivePage& p) const {
        return p.floatingMode >= 0 ? page->optionView()->timeLab()->stringValue() : livePage->timeLab()->stringValue();
    }
    // Audio into whatever capture the page runs by now.
    void feed(const LivePage& p) {
        if (p.floatingMode == -2) {
            if (speechMicrophones.last()) speechMicrophones.last()->deliver(QByteArray(1280, '\x11'));
        } else if (captureQueues.last()) {
            pushAudio(2);
        }
    }
    const std::vector<LiveSession::Row>& rows(const LivePage& p) const {
        return p.floatingMode >= 0 ? page->dataArr() : livePage->shownSession()->rows();
    }
    int keyRequests(const LivePage& p) const {
        return service.requestsTo(p.overSocket ? "/api/Member/GetZEQToken" : "/api/SecretKey/GetTokenV2").size();
    }
    std::size_t connections(const LivePage& p) const {
        return p.overSocket ? socketServer.connectionCount() - socketConnectionsBefore : faulty->service.connectionCount();
    }
    // What the REST client itself showed as toasts.
    QStringList restToasts() const {
        QStringList shown;
        for (const Event& e : events)
            if (e.what.startsWith("toast:")) shown << e.what;
        return shown;
    }

    QTcpServer silent; // takes connections and never says a word
    FakeWebSocketServer socketServer; // upgrades and says nothing unless told
    std::size_t socketConnectionsBefore = 0; // the socket's connections before the case
};

} // namespace

// Every live page, for every way a start can fail before the service has
// answered: until the service answers it shows that it is connecting, not a
// running clock; then it tells the cause once in its own window (a notice
// kept until read; the REST client shows nothing of its own), is back at its
// start (button, clock, nothing running), and nothing more is fetched or
// opened for the session.
TEST_F(LivePageStartTest, EveryPageTellsAStartTheServiceNeverAnsweredAndIsBackAtItsStart) {
    for (const LivePage& p : kLivePages) {
        for (const StartFault& f : faults()) {
            SCOPED_TRACE(QStringLiteral("%1: %2").arg(p.name, f.name).toStdString());
            if (!use(p, f)) continue;
            open(p);
            start(p);
            EXPECT_EQ(clock(p), LiveSession::kConnectingText);
            bool clockRanBeforeAnswer = false;
            bool connectingShown = false;
            waitUntil([&] {
                if (notices.empty()) {
                    feed(p);
                    if (MCGCDTimer::shared().hasTimer(MCGCDTimer::sessionClockName)) clockRanBeforeAnswer = true;
                    if (clock(p) == LiveSession::kConnectingText) connectingShown = true;
                }
                return !notices.empty();
            }, 10000);
            runEventLoopFor(400); // room for a second notice, a toast or a try, that must not come
            EXPECT_EQ(noticeTexts(), QStringList{told(p, f)});
            EXPECT_TRUE(toldIn(notices, pageView(p))) << "told in the page's own window";
            EXPECT_TRUE(toasts.isEmpty()) << toasts.join(", ").toStdString();
            EXPECT_TRUE(restToasts().isEmpty()) << restToasts().join(", ").toStdString();
            if (f.answersNothing) {
                EXPECT_TRUE(connectingShown);
            }
            EXPECT_FALSE(clockRanBeforeAnswer) << "a clock ran before the service answered";
            EXPECT_FALSE(playing(p));
            EXPECT_EQ(button(p), idleButton(p));
            EXPECT_EQ(clock(p), MCGCDTimer::sessionClockText(0));
            expectClockStoppedAndClaimFree();
            EXPECT_EQ(keyRequests(p), 1) << "no key is fetched after the session was told";
            if (told(p, f) != QStringLiteral("无法连接语音服务，请检查网络") && told(p, f) != LiveSession::kNoAnswerMessage) {
                EXPECT_EQ(connections(p), 0u) << "no connection with a key that cannot be used";
            }
            service.releaseHeld();
            close(p);
            replyToken("tok", "local");
        }
    }
}

// On every live page, a sentence the service ends with nothing recognised (a
// NoMatch on the recognition path, an empty Success on the translation path,
// an empty text on the service's own socket), once its partials showed: the
// partial's row (or the line that shows the sentence being spoken) is taken
// back, and neither the page nor 历史记录 ever holds a row, during the
// session, after its stop or once it has ended.
TEST_F(LivePageStartTest, AFinalWithNothingRecognisedTakesItsPartialBackOnEveryPage) {
    // The recognition-only mode translates every recognised text.
    service.setHandler("/translation_zh_en", [](const RecordedRequest& request) {
        const std::string text = request.json->value("text", "");
        return ScriptedReply::json({{"text", text}, {"translated_text", "译:" + text}});
    });
    for (const LivePage& p : kLivePages) {
        SCOPED_TRACE(p.name);
        SpeechFaultCase noise{"noise", [](FakeSpeechService& s, speech::NetworkSpeechOptions&) {
            s.arrangeConnection = [](std::size_t, FakeSpeechService::Connection& c) {
                c.behaviour = std::make_unique<FakeSpeechService::Behaviour>();
                c.behaviour->finalsSayNothing = true;
                if (c.kind == QLatin1String("recognition")) c.behaviour->finalStatus = "NoMatch";
            };
        }, nullptr, {}};
        useService(noise);
        ServiceEndpoints::shared().speechSocketHost = socketServer.host();
        service.setReply("/api/Member/GetZEQToken", ScriptedReply::success(R"({"asr_key":"k1"})"));
        open(p);
        start(p);
        // Shown: a row, or the line of the sentence being spoken.
        const auto partialShown = [&] {
            return !rows(p).empty() || (p.floatingMode == -1 && !livePage->centerLab()->stringValue().isEmpty());
        };
        bool shown = false;
        int sentences = 0; // ended with nothing, by the service
        EXPECT_TRUE(waitUntil([&] {
            if (p.overSocket) {
                auto* connection = socketServer.connectionCount() ? &socketServer.lastConnection() : nullptr;
                if (connection && sentences == 0 && zeq.socket() && zeq.socket()->isOpen()) {
                    socketServer.sendText(*connection, R"({"text":"嗯那个","type":1})");
                    sentences = -1; // its partial on its way
                } else if (connection && sentences == -1 && partialShown()) {
                    shown = true;
                    socketServer.sendText(*connection, R"({"text":""})");
                    sentences = 1;
                }
            } else {
                feed(p);
                sentences = faulty->service.phrasesSent();
            }
            shown = shown || partialShown();
            return shown && sentences >= 1 && !partialShown();
        }, 10000)) << "shown " << shown << ", sentences " << sentences;
        EXPECT_TRUE(rows(p).empty());
        start(p); // 结束: the service answers the end of the audio with nothing too
        ASSERT_TRUE(waitUntil([&] { return LiveAudioClaim::shared().isFree(); }));
        // The stopped session takes its last answers, and ends.
        ASSERT_TRUE(waitUntil([&] { return FinishingSessions::shared().isEmpty(); }, 10000));
        EXPECT_TRUE(rows(p).empty());
        close(p);
        const auto saved = savedSessions();
        for (const auto& entry : saved) EXPECT_TRUE(entry.models.empty()) << entry.title.toStdString();
        EXPECT_TRUE(notices.empty()) << noticeTexts().join(", ").toStdString();
    }
}
