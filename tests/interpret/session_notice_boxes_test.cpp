// What a live session tells the user, as the boxes the user sees: through the
// floating page, the network backend and the fake speech service, with the
// session notices the app shows (not a stand-in). A running account of lost
// audio is one box whose text grows; a stopped session the quit ended before
// the service confirmed it is told at its account's next start; notices
// belong to their account across sign-ins.

#include "live_window_test_fixture.h"

#include "api/login_session.h"
#include "platform/appkit/application.h"
#include "platform/speechsdk/network_speech_backend.h"
#include "shell/app_delegate.h"
#include "session/session_notice.h"
#include "support/shown_boxes.h"
#include "support/speech_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>

namespace {

// The shown boxes whose text holds `part`.
std::vector<QMessageBox*> boxesSaying(const QString& part) {
    std::vector<QMessageBox*> found;
    for (QMessageBox* box : shownBoxes())
        if (box->text().contains(part)) found.push_back(box);
    return found;
}

void closeAllBoxes() {
    for (QMessageBox* box : shownBoxes()) box->close();
}

constexpr int kFramesPerSecond = 50; // 20 ms frames

class SessionNoticeBoxesTest : public LiveWindowTest {
protected:
    void SetUp() override {
        LiveWindowTest::SetUp();
        ASSERT_TRUE(speechService.listen());
        speechService.script.phrases = {{"你好", {{"zh-Hans", "你好"}}}};
        speechService.script.bytesPerPhrase = 10 * 640; // 0.2 s a sentence
        network = std::make_shared<speech::NetworkSpeechBackend>(networkSpeechOptionsFor(speechService));
        speech::SpeechBackend::setCurrent(network);
        defaults().set(DefaultsKeys::tcTranslationType(), 1);
    }
    void TearDown() override {
        closeAllBoxes();
        closePage();
        speech::SpeechBackend::setCurrent(nullptr);
        network.reset();
        LiveWindowTest::TearDown();
    }

    // The floating page as the app makes it: its notices are the app's boxes.
    void openWithNotices() {
        window = std::make_unique<ui::Window>(ui::Rect{0, 0, 900, 200}, ui::StyleMask::borderless);
        Services s = services();
        s.noticeIn = nullptr;
        s.sessionNoticeIn = [](const QString& message, const QString& detail, ui::View* where, const QObject* session) {
            showSessionNotice(where, message, detail, session);
        };
        page = new VtTranslatePagerVC(s);
        window->setContentViewController(page);
        window->orderFront();
        ASSERT_TRUE(waitUntil([&] { return page->leftModel() && page->rightModel(); }));
    }
    void startSession() {
        pressStart();
        ASSERT_TRUE(waitCapturing());
        ASSERT_TRUE(waitUntil([&] { return speechService.connectionCount() > 0 && speechService.lastConnection().riffSeen; }));
        fileName = page->fileName();
    }
    // Audio as the capture delivers it, until the service has taken all of
    // it: two seconds at a time at most, as the backend's ring holds eight.
    // Every frame holds sound (none is silent), so that every second the
    // service does not answer is a second lost.
    void speak(int frames) {
        audio::FakeInputQueue* capture = captureQueues.last();
        ASSERT_TRUE(capture) << "no capture runs";
        for (int done = 0; done < frames;) {
            const int now = std::min(frames - done, 2 * kFramesPerSecond);
            const qint64 before = speechService.audioBytes();
            for (int i = 0; i < now; ++i) capture->deliver(QByteArray(640, char(1 + i % 100)));
            ASSERT_TRUE(waitUntil([&] { return speechService.audioBytes() == before + now * 640; }, 10000));
            done += now;
        }
    }
    // What the recorder writes: `seconds` of 44.1 kHz stereo 16-bit sound.
    void record(int seconds) {
        audio::FakeInputQueue* queue = recordingQueues.last();
        ASSERT_TRUE(queue) << "no recording runs";
        for (int i = 0; i < seconds * 10; ++i) queue->deliver(QByteArray(44100 / 10 * 4, char(1)));
    }
    void signIn(const QString& userId) {
        UserBaseModel user;
        user.userId = userId;
        defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), user);
        // As the program wires the delegate's sign-in hook.
        AppDelegate::Hooks hooks;
        hooks.accountDidSignIn = [] { sessionNoticesSignedIn(signedInNoticeAccount()); };
        AppDelegate app(hooks);
        app.accountDidSignIn();
    }

    using Services = VtTranslatePagerVC::Services;
    FakeSpeechService speechService;
    std::shared_ptr<speech::NetworkSpeechBackend> network;
    QString fileName;
};

} // namespace

// The service starts the turn (the session runs) and then recognises none
// of the audio; past the 30 s the backend holds for a resend, every further
// second is let go and told as it goes, once a second. Over ten seconds of
// such losses the user has one box, the same one, in the same place, whose
// amount grows: never a box closed and another opened in its place.
TEST_F(SessionNoticeBoxesTest, ARunningTallyIsOneBoxWhoseTextGrows) {
    speechService.faults.deafConnections = 1;
    speechService.faults.deafStartsTurns = true;
    ASSERT_NO_FATAL_FAILURE(openWithNotices());
    ASSERT_NO_FATAL_FAILURE(startSession());
    ASSERT_NO_FATAL_FAILURE(speak(30 * kFramesPerSecond)); // all held
    QPointer<QMessageBox> first;
    QPoint place;
    // The amount a tally box tells; -1 when none is up.
    const auto toldAmount = [&] {
        static const QRegularExpression amount(
            QStringLiteral("^语音服务出现异常：有 ([0-9.]+) 秒语音没有得到识别，已保存的记录不完整；识别仍在继续$"));
        const auto boxes = boxesSaying(QStringLiteral("识别仍在继续"));
        if (boxes.empty()) return -1.0;
        const QRegularExpressionMatch match = amount.match(boxes.front()->text());
        return match.hasMatch() ? match.captured(1).toDouble() : -1.0;
    };
    // The backend tells what it let go once the service has let its time
    // pass without an answer, in as many pieces as it finds: each second
    // spoken makes the one box's amount grow.
    double shown = 0;
    for (int lost = 1; lost <= 10; ++lost) {
        SCOPED_TRACE(lost);
        ASSERT_NO_FATAL_FAILURE(speak(kFramesPerSecond));
        ASSERT_TRUE(waitUntil([&] { return toldAmount() > shown; }, 10000))
            << (shownBoxes().empty() ? std::string("no box") : shownBoxes().front()->text().toStdString());
        const double now = toldAmount();
        EXPECT_LE(now, lost + 0.05) << "no more than was let go";
        shown = now;
        const auto boxes = boxesSaying(QStringLiteral("识别仍在继续"));
        ASSERT_EQ(boxes.size(), 1u) << "one box for the session's losses";
        if (lost == 1) {
            first = boxes.front();
            place = first->pos();
            EXPECT_EQ(first->windowHandle()->transientParent(), window->widget()->windowHandle())
                << "told in the session's window";
        }
        ASSERT_TRUE(first) << "the first box was closed";
        EXPECT_EQ(boxes.front(), first.data()) << "the same box, its text updated";
        EXPECT_EQ(boxes.front()->pos(), place) << "where it stood";
        EXPECT_TRUE(page->isPlaying()) << "the session goes on";
    }
    ASSERT_TRUE(first);
    EXPECT_TRUE(waitUntil([&] { return toldAmount() >= 9.5; }, 10000)) << "every second let go is told: " << toldAmount();
    EXPECT_EQ(boxesSaying(QStringLiteral("识别仍在继续")).size(), 1u);

    // 结束: the same box says the session stopped and waits for the
    // service's last answers, with the amount it had, until the end's
    // verdict (the service never heard the seconds let go) takes its place.
    const QString lostSoFar = first->text().section(QStringLiteral("；"), 0, 0);
    pressStart();
    EXPECT_EQ(first->text().toStdString(),
              (lostSoFar + QStringLiteral("；识别已结束，正在等待语音服务最后的回答")).toStdString());
    EXPECT_TRUE(boxesSaying(QStringLiteral("识别仍在继续")).empty());
    ASSERT_TRUE(waitUntil([&] { return !first || !first->text().contains(QStringLiteral("正在等待")); }, 20000));
    ASSERT_TRUE(first) << "the verdict is told in the session's one box";
    EXPECT_TRUE(first->text().startsWith(QStringLiteral("语音服务没有识别出全部语音：本次会话共 "))) << first->text().toStdString();
    EXPECT_TRUE(first->text().contains(QStringLiteral("秒语音，从 00:00 起有 "))) << first->text().toStdString();
    EXPECT_EQ(shownBoxes().size(), 1u);
    first->buttons().front()->click();
    EXPECT_TRUE(waitUntil([&] { return shownBoxes().empty(); }));
}

// One sentence of 31 s whose final comes 4 s late: the second the backend's
// held bound let go is told lost while the session runs, in the session's
// box. The final then covers it after all: the box closes (the loss was
// never real) and none opens in its place; 结束 ends the session whole, with
// nothing told. Where the service never answers (its first connection is
// deaf), the same second stays lost: the box keeps it and the end names it.
TEST_F(SessionNoticeBoxesTest, ALossAFinalCoversAfterAllIsTakenBackFromTheSessionsBox) {
    const struct {
        const char* name;
        bool answered;
    } cases[] = {{"the final comes late", true}, {"no final comes", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.answered) {
            speechService.script.bytesPerPhrase = 31 * 32000;
            speechService.arrangeConnection = [](std::size_t, FakeSpeechService::Connection& connection) {
                connection.behaviour = std::make_unique<FakeSpeechService::Behaviour>();
                connection.behaviour->answerDelayMs = 4000;
            };
        } else {
            speechService.faults.deafConnections = 1; // the resend at the end is answered
            speechService.faults.deafCloseAfterEndMs = 100;
        }
        ASSERT_NO_FATAL_FAILURE(openWithNotices());
        ASSERT_NO_FATAL_FAILURE(startSession());
        ASSERT_NO_FATAL_FAILURE(speak(31 * kFramesPerSecond));
        const QString told = QStringLiteral("语音服务出现异常：有 1.0 秒语音没有得到识别，已保存的记录不完整；识别仍在继续");
        ASSERT_TRUE(waitUntil([&] { return !boxesSaying(told).empty(); }, 10000))
            << (shownBoxes().empty() ? std::string("no box") : shownBoxes().front()->text().toStdString());
        QPointer<QMessageBox> box = boxesSaying(told).front();
        if (c.answered) {
            EXPECT_TRUE(waitUntil([&] { return !box || !box->isVisible(); }, 10000)) << "the box goes with the loss";
            EXPECT_TRUE(shownBoxes().empty()) << shownBoxes().front()->text().toStdString();
            EXPECT_TRUE(page->isPlaying()) << "the session goes on";
        }
        pressStart();
        ASSERT_TRUE(waitUntil([] { return FinishingSessions::shared().isEmpty(); }, 30000));
        runEventLoopFor(100);
        if (c.answered) {
            EXPECT_TRUE(shownBoxes().empty()) << "the session ended whole: " << shownBoxes().front()->text().toStdString();
        } else {
            const auto end = boxesSaying(QStringLiteral("从 00:00 起有 1.0 秒没有得到识别"));
            ASSERT_EQ(end.size(), 1u) << (shownBoxes().empty() ? std::string("no box")
                                                                : shownBoxes().front()->text().toStdString());
            EXPECT_EQ(end.front(), box.data()) << "told in the session's one box";
        }
        closeAllBoxes();
        closePage();
        speechService.arrangeConnection = nullptr;
        speechService.faults = {};
        speechService.script.bytesPerPhrase = 10 * 640;
    }
}

// However the session ends, its one box says what happened in words true to
// it, how much of the speech the service never recognised (and where it
// lies), and where the recording stays: the connection cut while it runs
// (reconnects refused), a service that stays connected and never answers the
// end, and the end's verdict on speech the service answered without
// recognising it, at the end or from a point of the session. The first three
// end after 结束.
TEST_F(SessionNoticeBoxesTest, EveryEndIsToldWithWhatItLostAndWhereItsRecordingIs) {
    // The session's first connection, and the resends after it.
    const auto behaviours = [](FakeSpeechService& s, int firstFinals, int resendFinals) {
        s.arrangeConnection = [first = s.connectionCount(), firstFinals, resendFinals](
                                  std::size_t index, FakeSpeechService::Connection& connection) {
            connection.behaviour = std::make_unique<FakeSpeechService::Behaviour>();
            connection.behaviour->stallAfterFinals = index == first ? firstFinals : resendFinals;
        };
    };
    const struct {
        const char* name;
        std::function<void(FakeSpeechService&)> arrange;
        int frames;    // spoken, every frame sound
        bool cut;      // the network goes while it runs; else 结束
        const char* told;
    } cases[] = {
        {"a service that stays connected and never answers the end",
         [](FakeSpeechService& s) {
             s.faults.deafConnections = 100;
             s.faults.deafStartsTurns = true;
         },
         kFramesPerSecond, false, "语音服务没有响应：本次会话共 1.0 秒语音，全部没有得到识别，已保存的记录不完整"},
        {"speech not recognised at the end",
         [&](FakeSpeechService& s) { behaviours(s, 1, 0); }, kFramesPerSecond, false,
         "语音服务没有识别出全部语音：本次会话共 1.0 秒语音，结束处有 0.8 秒没有得到识别，已保存的记录不完整"},
        // The first second recognised, then nothing: past the 30 s held for
        // a resend, the second after it is let go; the resend recognises the
        // rest.
        {"speech not recognised from a point of the session",
         [&](FakeSpeechService& s) { behaviours(s, 5, -1); }, 32 * kFramesPerSecond, false,
         "语音服务没有识别出全部语音：本次会话共 32.0 秒语音，从 00:01 起有 1.0 秒没有得到识别，已保存的记录不完整"},
        // Last: the service stops listening for good.
        {"the network gone while it runs",
         [](FakeSpeechService& s) {
             s.faults.deafConnections = 100;
             s.faults.deafStartsTurns = true;
         },
         kFramesPerSecond, true, "与语音服务的连接已断开：本次会话共 1.0 秒语音，全部没有得到识别，已保存的记录不完整"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(speechService);
        ASSERT_NO_FATAL_FAILURE(openWithNotices());
        ASSERT_NO_FATAL_FAILURE(startSession());
        ASSERT_NO_FATAL_FAILURE(record(1));
        ASSERT_NO_FATAL_FAILURE(speak(c.frames));
        if (c.cut) {
            speechService.stopListening(); // no reconnect finds it
            speechService.dropAll();
        } else {
            pressStart();
        }
        const QString told = QString::fromUtf8(c.told);
        ASSERT_TRUE(waitUntil([&] { return !boxesSaying(told).empty(); }, 20000))
            << (shownBoxes().empty() ? std::string("no box") : shownBoxes().front()->text().toStdString());
        QMessageBox* box = boxesSaying(told).front();
        EXPECT_EQ(box->informativeText().toStdString(),
                  (QStringLiteral("录音已保留在：\n") + QDir::toNativeSeparators(recording->recordingPath(fileName))).toStdString());
        EXPECT_EQ(box->windowHandle()->transientParent(), window->widget()->windowHandle()) << "in the session's window";
        EXPECT_FALSE(page->isPlaying());
        ASSERT_TRUE(waitUntil([] { return FinishingSessions::shared().isEmpty(); }, 30000));
        runEventLoopFor(100);
        EXPECT_EQ(shownBoxes().size(), 1u) << "one box, told once";
        EXPECT_EQ(boxesSaying(told).size(), 1u) << "nothing told after it";
        closeAllBoxes();
        closePage();
        speechService.arrangeConnection = nullptr;
        speechService.faults = {};
    }
}

// 结束, and the service takes the end of the audio and never answers it:
// once the stopped session's bound runs out, the user is told at once, in
// the session's window, that the service did not confirm all of it, with the
// session's amount and where its recording stays.
TEST_F(SessionNoticeBoxesTest, AStoppedSessionItsBoundEndedIsToldAtOnceInItsWindow) {
    speechService.faults.deafConnections = 1;
    speechService.faults.deafCloseAfterEndMs = -1;
    ASSERT_NO_FATAL_FAILURE(openWithNotices());
    page->setLateAnswerBoundMs(1000); // before the backend's own wait for the end gives up
    ASSERT_NO_FATAL_FAILURE(startSession());
    ASSERT_NO_FATAL_FAILURE(speak(kFramesPerSecond));
    ASSERT_NO_FATAL_FAILURE(record(2));
    pressStart();
    const QString told = QStringLiteral("语音服务没有在等待时间内确认全部语音：本次会话共 2.0 秒语音，"
                                        "语音服务一句也没有确认，可能全部没有得到识别");
    ASSERT_TRUE(waitUntil([&] { return !boxesSaying(told).empty(); }, 5000))
        << (shownBoxes().empty() ? std::string("no box") : shownBoxes().front()->text().toStdString());
    QMessageBox* box = boxesSaying(told).front();
    EXPECT_EQ(box->windowHandle()->transientParent(), window->widget()->windowHandle()) << "in the session's window";
    EXPECT_EQ(box->informativeText().toStdString(),
              (QStringLiteral("录音已保留在：\n") + QDir::toNativeSeparators(recording->recordingPath(fileName))).toStdString());
    EXPECT_TRUE(FinishingSessions::shared().isEmpty());
}

// 结束, then the app quits (through the application's real quit) while the
// service has not answered the end of the audio: nobody is there to tell, so
// the quit keeps the notice in the store, under the session's account. The
// next start tells it to that account only, with the session's amount, how
// much of it the service confirmed (none of it, or all but its last part)
// and where its recording stays. A second quit before 确定 closes and frees
// its box and keeps it unread, in the store: the start after tells it again;
// once read it is not told again.
TEST_F(SessionNoticeBoxesTest, AStoppedSessionTheQuitEndedIsToldAtItsAccountsNextStart) {
    const auto quit = [] {
        AppDelegate quitting;
        ui::Application::shared().setDelegate(&quitting);
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
        QApplication::exec();
        ui::Application::shared().setDelegate(nullptr);
    };
    const struct {
        const char* name;
        bool firstSentencesAnswered;
        const char* confirmed;
    } cases[] = {
        {"nothing confirmed", false, "语音服务一句也没有确认，可能全部没有得到识别"},
        {"all but the last part confirmed", true,
         "除结束前的最后一段外都已得到识别，最后一段可能没有得到识别，已保存的记录可能不完整"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.firstSentencesAnswered) {
            // Its sentences come as they are said; the end of the audio is
            // answered only long after the quit.
            speechService.arrangeConnection = [](std::size_t, FakeSpeechService::Connection& connection) {
                connection.behaviour = std::make_unique<FakeSpeechService::Behaviour>();
                connection.behaviour->lastFinalsDelayMs = 600000;
            };
        } else {
            speechService.faults.deafConnections = 1;
            speechService.faults.deafCloseAfterEndMs = -1;
        }
        ASSERT_NO_FATAL_FAILURE(openWithNotices());
        ASSERT_NO_FATAL_FAILURE(startSession());
        ASSERT_NO_FATAL_FAILURE(speak(kFramesPerSecond + 5)); // the last sentence not over
        if (c.firstSentencesAnswered) {
            ASSERT_TRUE(waitUntil([&] { return page->dataArr().size() >= 5; })) << "its sentences shown";
        }
        ASSERT_NO_FATAL_FAILURE(record(2));
        pressStart();
        ASSERT_FALSE(FinishingSessions::shared().isEmpty()) << "the stopped session waits for the service";
        closePage(); // it waits on its own

        // The quit, as the menu, a signal or a logout makes it.
        quit();
        EXPECT_TRUE(FinishingSessions::shared().isEmpty()) << "the quit ended the wait";
        EXPECT_TRUE(shownBoxes().empty()) << "nobody is told during the quit";
        const QString recordingPath = recording->recordingPath(fileName);
        ASSERT_FALSE(recordingPath.isEmpty()) << "the recording stays";

        const QString started = QDateTime::fromSecsSinceEpoch(fileName.toLongLong()).toString("yyyy-MM-dd HH:mm:ss");
        const QString told = QStringLiteral("上次退出时，%1 开始的会话还没有等到语音服务确认全部语音：本次会话共 2.0 秒语音，")
                                 .arg(started) +
                             QString::fromUtf8(c.confirmed);
        const QString detail = QStringLiteral("录音已保留在：\n") + QDir::toNativeSeparators(recordingPath);
        // The next start, another account first.
        Defaults::shared().waitForWrites();
        reopen();
        signIn(QStringLiteral("u77"));
        runEventLoopFor(200);
        EXPECT_TRUE(shownBoxes().empty()) << "not another account's";
        signIn(QStringLiteral("u42"));
        ASSERT_TRUE(waitUntil([&] { return !boxesSaying(QStringLiteral("上次退出时")).empty(); }));
        QPointer<QMessageBox> box = boxesSaying(QStringLiteral("上次退出时")).front();
        EXPECT_EQ(box->text().toStdString(), told.toStdString());
        EXPECT_EQ(box->informativeText().toStdString(), detail.toStdString());

        // Quit again, the notice unread: its box is closed and freed, and
        // it stays in the store for the next start.
        quit();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(box.isNull()) << "the quit freed the box";
        EXPECT_TRUE(shownBoxes().empty());
        Defaults::shared().waitForWrites();
        reopen();
        signIn(QStringLiteral("u42"));
        ASSERT_TRUE(waitUntil([&] { return !boxesSaying(QStringLiteral("上次退出时")).empty(); }))
            << "kept unread through the second quit";
        box = boxesSaying(QStringLiteral("上次退出时")).front();
        EXPECT_EQ(box->text().toStdString(), told.toStdString());
        EXPECT_EQ(box->informativeText().toStdString(), detail.toStdString());

        // Read: never told again.
        box->buttons().front()->click();
        ASSERT_TRUE(waitUntil([&] { return shownBoxes().empty(); }));
        Defaults::shared().waitForWrites();
        reopen();
        signIn(QStringLiteral("u42"));
        runEventLoopFor(200);
        EXPECT_TRUE(shownBoxes().empty()) << "read once, told once";
        speechService.arrangeConnection = nullptr;
        speechService.faults = {};
    }
}

// A stopped session fails its end after its user signed out (neither its
// connection nor the resend answers): the notice, with the amount and the
// recording's place, is told on the sign-in page. The same account signing
// in again keeps it until read; another account's sign-in closes it, and
// the session's own account sees it again at its next sign-in.
TEST_F(SessionNoticeBoxesTest, NoticesBelongToTheirAccount) {
    const QString told =
        QStringLiteral("语音服务没有响应：本次会话共 0.6 秒语音，全部没有得到识别，已保存的记录不完整");
    for (const bool sameAccount : {true, false}) {
        SCOPED_TRACE(sameAccount ? "the same account signs in" : "another account signs in");
        signIn(QStringLiteral("u42"));
        speechService.faults.deafConnections = 2;
        speechService.faults.deafCloseAfterEndMs = 100;
        ASSERT_NO_FATAL_FAILURE(openWithNotices());
        ASSERT_NO_FATAL_FAILURE(startSession());
        ASSERT_NO_FATAL_FAILURE(speak(3 * 10));
        pressStart();
        loginSession::clearSignedInUser();
        closePage();
        ASSERT_TRUE(waitUntil([&] { return !boxesSaying(told).empty(); }, 15000)) << "told after the sign-out";
        const QPointer<QMessageBox> box = boxesSaying(told).front();
        EXPECT_TRUE(box->informativeText().contains(recording->recordingPath(fileName)));

        if (sameAccount) {
            signIn(QStringLiteral("u42"));
            runEventLoopFor(200);
            EXPECT_TRUE(box && box->isVisible()) << "kept until read";
            EXPECT_EQ(boxesSaying(told).size(), 1u);
        } else {
            signIn(QStringLiteral("u77"));
            EXPECT_TRUE(waitUntil([&] { return boxesSaying(told).empty(); })) << "not shown to another account";
            runEventLoopFor(200);
            EXPECT_TRUE(boxesSaying(told).empty());
            signIn(QStringLiteral("u42"));
            EXPECT_TRUE(waitUntil([&] { return boxesSaying(told).size() == 1; })) << "its own account sees it again";
        }
        ASSERT_FALSE(boxesSaying(told).empty());
        boxesSaying(told).front()->buttons().front()->click();
        ASSERT_TRUE(waitUntil([&] { return shownBoxes().empty(); }));
        ASSERT_TRUE(waitUntil([] { return FinishingSessions::shared().isEmpty(); }, 10000));
        defaults().removeObject(QStringLiteral("historysu42"));
    }
}
