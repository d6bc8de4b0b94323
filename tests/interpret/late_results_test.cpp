// What the speech service answers after the user's stop: the end of the audio
// goes out only at the stop, so the last sentence's final (and translation),
// and whatever a resend on a new connection hears, come after it. Through the
// real pages, the network backend and the fake speech service, saved in the
// real preferences store: the saved session ends with the service's answer,
// not the partial the stop found; what the resend heard is saved with it, in
// the same entry; a session the service never confirmed is told to the user,
// and a page closed at the stop takes nothing more.

#include "live_window_test_fixture.h"

#include "platform/audio/fake_input_queue.h"
#include "platform/speechsdk/network_speech_backend.h"
#include "support/speech_test_support.h"

namespace {

enum class Page { floating, speech, headphones };

struct PageKind {
    const char* name;
    Page page;
};
const PageKind kPages[] = {{"floating subtitles, speech translation", Page::floating},
                           {"speech recognition", Page::speech},
                           {"headphones translation", Page::headphones}};

// One sentence is 0.2 s of audio (ten 20 ms frames); audio goes out in 100 ms messages.
constexpr int kFramesPerSentence = 10;

class LateResultsTest : public LiveWindowTest {
protected:
    void SetUp() override {
        LiveWindowTest::SetUp();
        ASSERT_TRUE(speechService.listen());
        speechService.script.phrases = {{"Good morning everyone", {{"zh-Hans", "大家早上好"}}},
                                        {"Let's look at this quarter", {{"zh-Hans", "我们来看看这个季度"}}}};
        speechService.script.bytesPerPhrase = kFramesPerSentence * 640;
        speechService.script.partials = 2;
        auto options = networkSpeechOptionsFor(speechService);
        options.microphone = &speechMicrophones; // the headphones engine listens to the microphone itself
        network = std::make_shared<speech::NetworkSpeechBackend>(options);
        speech::SpeechBackend::setCurrent(network);
    }
    void TearDown() override {
        closePage();
        closeLive();
        speech::SpeechBackend::setCurrent(nullptr);
        network.reset();
        LiveWindowTest::TearDown();
    }

    void start(Page kind) {
        kind_ = kind;
        toasts.clear();
        notices.clear();
        if (kind == Page::floating) {
            defaults().set(DefaultsKeys::tcTranslationType(), 1);
            openPage();
            pressStart();
            ASSERT_TRUE(waitCapturing());
        } else if (kind == Page::speech) {
            openSpeech();
            click();
            ASSERT_TRUE(waitUntil([&] { return recorder->hasAudioDataSubject(); }));
        } else {
            const int microphones = speechMicrophones.created;
            openHeadphones();
            click();
            ASSERT_TRUE(waitUntil([&] { return speechMicrophones.created == microphones + 1; }));
        }
        ASSERT_TRUE(waitUntil([&] { return speechService.connectionCount() > 0 && speechService.lastConnection().riffSeen; }));
        fileName = currentFileName();
    }
    void stop() {
        if (kind_ == Page::floating)
            pressStart();
        else
            click();
    }
    // What the user closing the window (or signing out) does.
    void close() {
        if (kind_ == Page::floating)
            closePage();
        else
            closeLive();
    }
    // The window the session runs in.
    ui::Window* sessionWindow() const { return kind_ == Page::floating ? window.get() : liveWindow.get(); }
    QString currentFileName() const {
        switch (kind_) {
        case Page::floating: return page->fileName();
        case Page::speech: return qobject_cast<SpeechRecognitionVC*>(livePage.data())->fileName();
        case Page::headphones: return qobject_cast<HeadphonesTranslateVC*>(livePage.data())->fileName();
        }
        return {};
    }

    // Audio as the capture delivers it, until the service has all of it.
    void speak(int frames) {
        const qint64 before = speechService.audioBytes();
        if (kind_ == Page::headphones) {
            audio::FakeInputQueue* microphone = speechMicrophones.last();
            ASSERT_TRUE(microphone) << "the engine's microphone is not open";
            for (int i = 0; i < frames; ++i) microphone->deliver(QByteArray(640, char(i)));
        } else {
            ASSERT_NO_FATAL_FAILURE(pushAudio(frames));
        }
        ASSERT_TRUE(waitUntil([&] { return speechService.audioBytes() == before + frames * 640; }));
    }

    // A sentence as it stands: its source, and its translation (the speech
    // recognition page has none).
    QString sentence(const QString& source, const QString& translation) const {
        return kind_ == Page::speech ? source : source + "|" + translation;
    }
    static QStringList texts(const std::vector<VtTranslationHistoryDetailsModel>& rows, Page kind) {
        QStringList out;
        for (const auto& row : rows) out << (kind == Page::speech ? row.sourceText : row.sourceText + "|" + row.resultText);
        return out;
    }
    QStringList shownRows() const {
        switch (kind_) {
        case Page::floating: return texts(page->dataArr(), kind_);
        case Page::speech: return texts(qobject_cast<SpeechRecognitionVC*>(livePage.data())->dataArr(), kind_);
        case Page::headphones: return texts(qobject_cast<HeadphonesTranslateVC*>(livePage.data())->dataArr(), kind_);
        }
        return {};
    }
    // The rows of the one saved session, as the store holds them now; a
    // second entry, or one of another session, reads as a failure.
    QStringList savedRows() {
        const auto sessions = savedSessions();
        if (sessions.size() != 1 || sessions[0].fileName != fileName) return {QStringLiteral("<%1 sessions>").arg(sessions.size())};
        return texts(sessions[0].models, kind_);
    }
    static std::string lines(const QStringList& list) { return list.join(" / ").toStdString(); }
    // The same after a restart: what reached the database file.
    QStringList savedRowsAfterRestart() {
        Defaults::shared().waitForWrites();
        reopen();
        return savedRows();
    }

    FakeSpeechService speechService;
    audio::FakeInputQueueFactory speechMicrophones;
    std::shared_ptr<speech::NetworkSpeechBackend> network;
    Page kind_ = Page::floating;
    QString fileName;
};

} // namespace

// The stop finds the last sentence half said (a partial on screen); the
// service answers it whole within a moment of the end of the audio.
TEST_F(LateResultsTest, TheLastSentenceIsSavedAsTheServiceAnsweredItNotAsThePartialTheStopFound) {
    for (const PageKind& p : kPages) {
        SCOPED_TRACE(p.name);
        const int phrasesBefore = speechService.phrasesSent();
        ASSERT_NO_FATAL_FAILURE(start(p.page));
        ASSERT_NO_FATAL_FAILURE(speak(kFramesPerSentence));     // the first sentence, answered with its final
        ASSERT_NO_FATAL_FAILURE(speak(kFramesPerSentence / 2)); // half the next: a partial
        const QString first = sentence("Good morning everyone", "大家早上好");
        ASSERT_TRUE(waitUntil([&] { return speechService.phrasesSent() == phrasesBefore + 1; }));
        if (p.page != Page::speech) {
            ASSERT_TRUE(waitUntil([&] { return shownRows().size() == 2; })) << "the partial shows in its row";
        }

        stop();
        const QStringList whole = {first, sentence("Let's look at this quarter", "我们来看看这个季度")};
        EXPECT_TRUE(waitUntil([&] { return savedRows() == whole; })) << savedRows().join(" / ").toStdString();
        EXPECT_EQ(lines(shownRows()), lines(whole)) << "the page shows the answer in place of the partial";
        EXPECT_TRUE(toasts.isEmpty()) << toasts.join('\n').toStdString();
        EXPECT_FALSE(recording->recordingPath(fileName).isEmpty()) << "the recording stays with its sentences";
        close();
        EXPECT_EQ(lines(savedRowsAfterRestart()), lines(whole)) << "one entry, on disk";
        defaults().removeObject(QStringLiteral("historysu42"));
    }
}

// A first connection that takes three sentences' audio, answers nothing and
// closes 100 ms after the end: the backend sends the audio once more on a
// new connection, after the stop. What that one hears goes into the session;
// when it answers nothing either, the user is told that the saved session
// lacks its end. A page closed at the stop takes nothing.
TEST_F(LateResultsTest, WhatTheResendHearsAfterTheStopIsSavedAndItsFailureIsTold) {
    const struct {
        const char* name;
        int deafConnections;
        bool closeAtStop;
    } cases[] = {
        {"the resend is answered", 1, false},
        {"the resend is not answered either", 2, false},
        {"the page is closed at the stop", 1, true},
    };
    speechService.script.phrases = {{"你好", {{"zh-Hans", "你好"}}}, {"谢谢", {{"zh-Hans", "谢谢"}}}};
    for (const PageKind& p : kPages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(p.name, c.name).toStdString());
            speechService.faults.deafConnections = c.deafConnections;
            speechService.faults.deafCloseAfterEndMs = 100;
            const int phrasesBefore = speechService.phrasesSent();
            const std::size_t connectionsBefore = speechService.connectionCount();
            ASSERT_NO_FATAL_FAILURE(start(p.page));
            ASSERT_NO_FATAL_FAILURE(speak(3 * kFramesPerSentence));
            ASSERT_TRUE(shownRows().isEmpty());

            stop();
            if (c.closeAtStop) close();
            // The resend goes on a connection of its own, after the stop.
            ASSERT_TRUE(waitUntil([&] {
                return speechService.connectionCount() == connectionsBefore + 2 && speechService.lastConnection().closed;
            }, 10000));
            const QStringList heard = {sentence("你好", "你好"), sentence("谢谢", "谢谢"), sentence("你好", "你好")};
            if (c.closeAtStop) {
                ASSERT_TRUE(waitUntil([&] { return speechService.phrasesSent() == phrasesBefore + 3; }));
                runEventLoopFor(300);
                Defaults::shared().waitForWrites();
                reopen();
                for (const auto& session : savedSessions())
                    EXPECT_TRUE(session.models.empty()) << "a closed page takes nothing more";
                EXPECT_TRUE(toasts.isEmpty()) << toasts.join('\n').toStdString();
            } else if (c.deafConnections == 1) {
                EXPECT_TRUE(waitUntil([&] { return savedRows() == heard; })) << savedRows().join(" / ").toStdString();
                EXPECT_EQ(lines(shownRows()), lines(heard));
                EXPECT_TRUE(toasts.isEmpty()) << toasts.join('\n').toStdString();
                EXPECT_TRUE(notices.empty()) << lines(noticeTexts());
                EXPECT_FALSE(recording->recordingPath(fileName).isEmpty()) << "the recording stays with its sentences";
                close();
                EXPECT_EQ(lines(savedRowsAfterRestart()), lines(heard)) << "one entry, on disk";
            } else {
                // None of the 0.6 s was heard, and the user reads it, in the
                // window where the session ran, until read.
                const QString told =
                    QStringLiteral("与语音服务的连接已断开：本次会话共 0.6 秒语音，全部没有得到识别，已保存的记录不完整");
                ui::Window* where = sessionWindow();
                EXPECT_TRUE(waitUntil([&] { return !notices.empty(); }, 10000));
                EXPECT_EQ(lines(noticeTexts()), told.toStdString());
                EXPECT_TRUE(toasts.isEmpty()) << toasts.join('\n').toStdString();
                ASSERT_FALSE(notices.empty());
                EXPECT_TRUE(notices[0].where && notices[0].where->window() == where) << "told in the session's window";
                EXPECT_TRUE(notices[0].detail.contains(recording->recordingPath(fileName))) << notices[0].detail.toStdString();
                EXPECT_EQ(lines(shownRows()), "");
                // Its entry and its recording stay, on every page: the audio
                // the service never heard is not thrown away.
                EXPECT_FALSE(recording->recordingPath(fileName).isEmpty());
                EXPECT_EQ(lines(savedRows()), "") << "its entry, without sentences";
                close();
                EXPECT_FALSE(recording->recordingPath(fileName).isEmpty()) << "still there once the page is closed";
                EXPECT_EQ(lines(savedRowsAfterRestart()), "") << "its entry, on disk";
            }
            close();
            defaults().removeObject(QStringLiteral("historysu42"));
        }
    }
}

// The service heard the first sentence, then its road stalled: the stop's
// resend is not answered either. The user reads how much of the session it
// never heard, in the session's window; the entry keeps what was heard and
// the recording the rest.
TEST_F(LateResultsTest, TheNoticeSaysHowMuchOfTheSessionTheServiceNeverHeard) {
    speechService.script.phrases = {{"你好", {{"zh-Hans", "你好"}}}};
    for (const PageKind& p : kPages) {
        SCOPED_TRACE(p.name);
        speechService.faults.deafConnections = 0;
        speechService.faults.deafCloseAfterEndMs = 100;
        const int phrasesBefore = speechService.phrasesSent();
        start(p.page);
        speak(kFramesPerSentence);
        ASSERT_TRUE(waitUntil([&] { return speechService.phrasesSent() == phrasesBefore + 1; }));
        const QStringList heard = {sentence("你好", "你好")};
        ASSERT_TRUE(waitUntil([&] { return shownRows() == heard; })) << lines(shownRows());

        if (p.page == Page::headphones) {
            // Its translation spoken (on a connection of its own) before the
            // road changes.
            ASSERT_TRUE(waitUntil([&] {
                for (std::size_t i = 0; i < speechService.connectionCount(); ++i) {
                    const auto& c = speechService.connection(i);
                    if (c.kind == QLatin1String("synthesis") && c.sentPaths.contains("turn.end")) return true;
                }
                return false;
            }));
        }
        // The connection goes; the one the backend opens again takes the
        // audio and answers nothing, as does the resend's after the stop.
        const std::size_t connections = speechService.connectionCount();
        speechService.faults.deafConnections = 2;
        speechService.dropAll();
        ASSERT_TRUE(waitUntil([&] {
            return speechService.connectionCount() == connections + 1 && speechService.lastConnection().riffSeen;
        }));
        speak(2 * kFramesPerSentence);
        stop();

        const QString told =
            QStringLiteral("与语音服务的连接已断开：本次会话共 0.6 秒语音，其中 0.4 秒没有得到识别，已保存的记录不完整");
        EXPECT_TRUE(waitUntil([&] { return !notices.empty(); }, 10000));
        EXPECT_EQ(lines(noticeTexts()), told.toStdString());
        EXPECT_TRUE(toasts.isEmpty()) << toasts.join('\n').toStdString();
        ASSERT_FALSE(notices.empty());
        EXPECT_TRUE(notices[0].where && notices[0].where->window() == sessionWindow()) << "told in the session's window";
        EXPECT_EQ(lines(savedRows()), lines(heard));
        EXPECT_FALSE(recording->recordingPath(fileName).isEmpty());
        close();
        EXPECT_EQ(lines(savedRowsAfterRestart()), lines(heard)) << "one entry, on disk";
        defaults().removeObject(QStringLiteral("historysu42"));
    }
}
