// What the speech service answers after the user's stop: the end of the audio
// goes out only at the stop, so the last sentence's final (and translation),
// and whatever a resend on a new connection hears, come after it. In the
// recognition-only mode each of those sentences is then translated by the
// text-translation service, later still. Through the real pages, the network
// backend and the fake services, saved in the real preferences store: the
// saved session ends with the services' answers, not the partial the stop
// found; what the resend heard is saved with it, in the same entry; a session
// the service never confirmed is told to the user. A stopped session takes
// its late answers when the user closes its window or signs out (the
// floating page's also when the user starts again), into its own entry and
// account.

#include "live_window_test_fixture.h"

#include "platform/audio/fake_input_queue.h"
#include "platform/speechsdk/network_speech_backend.h"
#include "support/speech_test_support.h"
#include "api/login_session.h"
#include "platform/appkit/application.h"
#include "shell/app_delegate.h"
#include "shell/finishing_sessions.h"
#include "voice/speech_failure.h"

#include <set>

namespace {

// The floating page in its speech translation mode and in its recognition-only
// mode (each sentence translated by the text-translation service), and the
// speech recognition and headphones pages.
enum class Page { floating, recognition, speech, headphones };

struct PageKind {
    const char* name;
    Page page;
};
const PageKind kPages[] = {{"floating subtitles, speech translation", Page::floating},
                           {"floating subtitles, recognition only", Page::recognition},
                           {"speech recognition", Page::speech},
                           {"headphones translation", Page::headphones}};

// One sentence is 0.2 s of audio (ten 20 ms frames); audio goes out in 100 ms messages.
constexpr int kFramesPerSentence = 10;
// The text-translation service answers a moment after it is asked: after the
// speech service has ended the session that the sentence came from.
constexpr int kTranslationMs = 300;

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
        // The recognition-only mode's sentences, from 简体中文 into English.
        service.setHandler("/translation_zh_en", [this](const RecordedRequest& request) {
            const std::string text = request.json ? request.json->value("text", "") : "";
            const bool empty = emptyAnswered.contains(QString::fromStdString(text));
            const nlohmann::json answer = {{"text", text}, {"translated_text", empty ? "" : "译:" + text}};
            if (untranslated.contains(QString::fromStdString(text))) return ScriptedReply::json(answer).held();
            return ScriptedReply::streamed({StreamStep::chunk(QByteArray::fromStdString(answer.dump()), kTranslationMs)},
                                           "application/json; charset=utf-8");
        });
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
        if (isFloating()) {
            defaults().set(DefaultsKeys::tcTranslationType(), kind == Page::recognition ? 2 : 1);
            openPage();
            page->setLateAnswerBoundMs(lateAnswerBoundMs);
            pressStart();
            ASSERT_TRUE(waitCapturing());
        } else if (kind == Page::speech) {
            openSpeech()->setLateAnswerBoundMs(lateAnswerBoundMs);
            click();
            ASSERT_TRUE(waitUntil([&] { return recorder->hasAudioDataSubject(); }));
        } else {
            const int microphones = speechMicrophones.created;
            openHeadphones()->setLateAnswerBoundMs(lateAnswerBoundMs);
            click();
            ASSERT_TRUE(waitUntil([&] { return speechMicrophones.created == microphones + 1; }));
        }
        ASSERT_TRUE(waitUntil([&] { return speechService.connectionCount() > 0 && speechService.lastConnection().riffSeen; }));
        fileName = currentFileName();
    }
    bool isFloating() const { return kind_ == Page::floating || kind_ == Page::recognition; }
    void stop() {
        if (isFloating())
            pressStart();
        else
            click();
    }
    // 开始 again on the same page, right after a stop: a new session, with a
    // recording of its own, captured and heard.
    void startAgain() {
        const QString before = currentFileName();
        const std::size_t connections = speechService.connectionCount();
        if (isFloating()) {
            pressStart();
            ASSERT_TRUE(waitUntil([&] { return page->fileName() != before && page->saveModel().has_value(); }));
        } else {
            const int microphones = speechMicrophones.created;
            click();
            ASSERT_TRUE(waitUntil([&] { return currentFileName() != before; }));
            if (kind_ == Page::headphones) {
                ASSERT_TRUE(waitUntil([&] { return speechMicrophones.created == microphones + 1; }));
            }
        }
        ASSERT_TRUE(waitUntil([&] {
            return speechService.connectionCount() > connections && speechService.lastConnection().riffSeen;
        }));
    }
    // The stopped session the page shows, of whichever page.
    std::shared_ptr<LiveSession> shownSession() const {
        if (isFloating()) return page->shownSession();
        return livePage ? qobject_cast<LiveWindowPage*>(livePage.data())->shownSession() : nullptr;
    }
    // What the user closing the window (or signing out) does.
    void close() {
        if (isFloating())
            closePage();
        else
            closeLive();
    }
    // The page deleted without its window's stop first.
    void destroyPage() {
        if (isFloating()) {
            closePage();
            return;
        }
        liveWindow.reset();
        livePage = nullptr;
    }
    bool finishedAll() { return waitUntil([] { return FinishingSessions::shared().isEmpty(); }); }
    // The window the session runs in.
    ui::Window* sessionWindow() const { return isFloating() ? window.get() : liveWindow.get(); }
    QString currentFileName() const {
        switch (kind_) {
        case Page::floating:
        case Page::recognition: return page->fileName();
        case Page::speech: return qobject_cast<SpeechRecognitionVC*>(livePage.data())->fileName();
        case Page::headphones: return qobject_cast<HeadphonesTranslateVC*>(livePage.data())->fileName();
        }
        return {};
    }

    // Audio as the capture delivers it, until the service has all of it.
    void speak(int frames) {
        const qint64 before = speechService.audioBytes();
        ASSERT_NO_FATAL_FAILURE(deliverAudio(frames));
        ASSERT_TRUE(waitUntil([&] { return speechService.audioBytes() == before + frames * 640; }));
    }
    void deliverAudio(int frames) {
        if (kind_ == Page::headphones) {
            audio::FakeInputQueue* microphone = speechMicrophones.last();
            ASSERT_TRUE(microphone) << "the engine's microphone is not open";
            for (int i = 0; i < frames; ++i) microphone->deliver(QByteArray(640, char(i)));
        } else {
            ASSERT_NO_FATAL_FAILURE(pushAudio(frames));
        }
    }

    // Makes the recogniser of the next session deaf: the first recogniser
    // that connects from now on under a connection id not seen before, and
    // every connection it reopens under that id. An earlier session's
    // recogniser still ending beside it (its resend reopens under its own
    // id) is neither made deaf nor taken for the next session's.
    void deafenTheNextSession() {
        std::set<QByteArray> earlier;
        for (std::size_t i = 0; i < speechService.connectionCount(); ++i)
            earlier.insert(speechService.connection(i).handshakeHeaders.value("x-connectionid"));
        nextSessionId_.clear();
        speechService.arrangeConnection = [this, earlier](std::size_t, FakeSpeechService::Connection& c) {
            if (c.kind == QLatin1String("synthesis")) return;
            const QByteArray id = c.handshakeHeaders.value("x-connectionid");
            if (earlier.contains(id)) return;
            if (nextSessionId_.isEmpty()) nextSessionId_ = id;
            if (id == nextSessionId_) c.deaf = true;
        };
    }
    // The audio the connections of that session took.
    qint64 nextSessionsAudio() {
        qint64 bytes = 0;
        for (std::size_t i = 0; i < speechService.connectionCount(); ++i) {
            const auto& c = speechService.connection(i);
            if (!nextSessionId_.isEmpty() && c.handshakeHeaders.value("x-connectionid") == nextSessionId_)
                bytes += c.audio.size();
        }
        return bytes;
    }
    bool nextSessionHeard() {
        for (std::size_t i = 0; i < speechService.connectionCount(); ++i) {
            const auto& c = speechService.connection(i);
            if (!nextSessionId_.isEmpty() && c.handshakeHeaders.value("x-connectionid") == nextSessionId_ && c.riffSeen)
                return true;
        }
        return false;
    }

    // A sentence as it stands: its source, and its translation (the speech
    // recognition page has none; the recognition-only mode's comes from the
    // text-translation service).
    QString sentence(const QString& source, const QString& translation) const {
        if (kind_ == Page::recognition) return source + "|译:" + source;
        return kind_ == Page::speech ? source : source + "|" + translation;
    }
    // The sentences the service answers from the phrase `first` on, as the page shows them.
    QStringList phrasesFrom(int first, int count) const {
        QStringList out;
        const auto& phrases = speechService.script.phrases;
        for (int i = first; i < first + count; ++i) {
            const auto& phrase = phrases.at(i % phrases.size());
            out << sentence(phrase.text, phrase.translations.value(QStringLiteral("zh-Hans")));
        }
        return out;
    }
    static QStringList texts(const std::vector<VtTranslationHistoryDetailsModel>& rows, Page kind) {
        QStringList out;
        for (const auto& row : rows) out << (kind == Page::speech ? row.sourceText : row.sourceText + "|" + row.resultText);
        return out;
    }
    QStringList shownRows() const {
        switch (kind_) {
        case Page::floating:
        case Page::recognition: return texts(page->dataArr(), kind_);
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
    // The rows of the session `name` in the list `key`, when it holds that
    // session once.
    QStringList savedRowsOf(const QString& name, const QString& key = QStringLiteral("historysu42")) {
        const auto sessions = savedSessions(key);
        const auto count = std::count_if(sessions.begin(), sessions.end(), [&](const auto& s) { return s.fileName == name; });
        if (count != 1) return {QStringLiteral("<%1 entries>").arg(count)};
        for (const auto& session : sessions)
            if (session.fileName == name) return texts(session.models, kind_);
        return {};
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
    QStringList untranslated; // texts the text-translation service never answers
    QStringList emptyAnswered; // texts it answers without a translation
    int lateAnswerBoundMs = LiveSession::kLateAnswerBoundMs;
    QByteArray nextSessionId_; // the connection id of the session deafenTheNextSession made deaf
};

} // namespace

// The stop finds the last sentence half said (a partial on screen); the
// service answers it whole within a moment of the end of the audio: after
// the stop, and, when the user closed the window at once, after the page has
// gone.
TEST_F(LateResultsTest, TheLastSentenceIsSavedAsTheServiceAnsweredItNotAsThePartialTheStopFound) {
    for (const bool closeAtStop : {false, true})
    for (const PageKind& p : kPages) {
        SCOPED_TRACE(QStringLiteral("%1%2").arg(p.name, closeAtStop ? ", the window closed at the stop" : "").toStdString());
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
        if (closeAtStop) close();
        const QStringList whole = {first, sentence("Let's look at this quarter", "我们来看看这个季度")};
        EXPECT_TRUE(waitUntil([&] { return savedRows() == whole; })) << savedRows().join(" / ").toStdString();
        if (!closeAtStop) {
            EXPECT_EQ(lines(shownRows()), lines(whole)) << "the page shows the answer in place of the partial";
        }
        EXPECT_TRUE(toasts.isEmpty()) << toasts.join('\n').toStdString();
        EXPECT_TRUE(notices.empty()) << lines(noticeTexts());
        EXPECT_FALSE(recording->recordingPath(fileName).isEmpty()) << "the recording stays with its sentences";
        close();
        EXPECT_TRUE(finishedAll()) << "the stopped session ends with the engine's end, not its bound";
        EXPECT_EQ(lines(savedRowsAfterRestart()), lines(whole)) << "one entry, on disk";
        defaults().removeObject(QStringLiteral("historysu42"));
    }
}

// A first connection that takes three sentences' audio, answers nothing and
// closes 100 ms after the end: the backend sends the audio once more on a
// new connection, after the stop. What that one hears goes into the session;
// when it answers nothing either, the user is told that the saved session
// lacks its end. A closed window is a stop like any other: the session still
// takes what the resend hears, without its page.
TEST_F(LateResultsTest, WhatTheResendHearsAfterTheStopIsSavedAndItsFailureIsTold) {
    const struct {
        const char* name;
        int deafConnections;
        bool closeAtStop;
    } cases[] = {
        {"the resend is answered", 1, false},
        {"the resend is not answered either", 2, false},
        {"the page is closed at the stop", 1, true},
        {"the page is closed at the stop, the resend is not answered either", 2, true},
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
            const QStringList heard = phrasesFrom(phrasesBefore, 3);
            if (c.closeAtStop && c.deafConnections == 1) {
                EXPECT_TRUE(waitUntil([&] { return savedRows() == heard; })) << lines(savedRows());
                EXPECT_TRUE(toasts.isEmpty()) << toasts.join('\n').toStdString();
                EXPECT_TRUE(notices.empty()) << lines(noticeTexts());
                EXPECT_FALSE(recording->recordingPath(fileName).isEmpty()) << "the recording stays with its sentences";
                EXPECT_EQ(lines(savedRowsAfterRestart()), lines(heard)) << "one entry, on disk";
            } else if (c.closeAtStop) {
                // Told with no page window left: a notice over the window in
                // front, saying where the recording stays, on every page.
                const QString told =
                    QStringLiteral("语音服务没有响应：本次会话共 0.6 秒语音，全部没有得到识别，已保存的记录不完整");
                EXPECT_TRUE(waitUntil([&] { return !notices.empty(); }, 10000));
                EXPECT_EQ(lines(noticeTexts()), told.toStdString());
                EXPECT_TRUE(toasts.isEmpty()) << toasts.join('\n').toStdString();
                ASSERT_FALSE(notices.empty());
                EXPECT_FALSE(notices[0].where) << "no page window is left";
                EXPECT_TRUE(notices[0].detail.contains(recording->recordingPath(fileName))) << notices[0].detail.toStdString();
                EXPECT_TRUE(finishedAll());
                EXPECT_FALSE(recording->recordingPath(fileName).isEmpty()) << "the audio the service never heard stays";
                EXPECT_EQ(lines(savedRowsAfterRestart()), "") << "its entry, without sentences, on disk";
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
                    QStringLiteral("语音服务没有响应：本次会话共 0.6 秒语音，全部没有得到识别，已保存的记录不完整");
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
        // audio and answers nothing, as does every resend after the stop, for
        // as long as the upload budget lets the backend try.
        const std::size_t connections = speechService.connectionCount();
        speechService.faults.deafConnections = 100;
        speechService.dropAll();
        ASSERT_TRUE(waitUntil([&] {
            return speechService.connectionCount() == connections + 1 && speechService.lastConnection().riffSeen;
        }));
        speak(2 * kFramesPerSentence);
        stop();

        const QString told =
            QStringLiteral("语音服务没有响应：本次会话共 0.6 秒语音，结束处有 0.4 秒没有得到识别，已保存的记录不完整");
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
        speechService.faults.deafConnections = 0;
    }
}

// In the recognition-only mode a sentence has its row once the text service
// has translated it; one whose translation never comes (the service holds
// it until the stopped session's wait is over), or comes empty, keeps the
// whole sentence the speech service heard, never the partial the stop found.
TEST_F(LateResultsTest, ASentenceWhoseTranslationNeverComesKeepsItsWholeSourceNotThePartial) {
    lateAnswerBoundMs = 1500;
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "never answered" : "answered without a translation");
        untranslated.clear();
        emptyAnswered.clear();
        (held ? untranslated : emptyAnswered) << "Let's look at this quarter";
        start(Page::recognition);
        speak(kFramesPerSentence);
        speak(kFramesPerSentence / 2);
        ASSERT_TRUE(waitUntil([&] { return shownRows().size() == 2; })) << "the partial shows in its row";

        stop();
        const QStringList kept = {sentence("Good morning everyone", ""), "Let's look at this quarter|"};
        EXPECT_TRUE(waitUntil([&] { return savedRows() == kept; })) << lines(savedRows());
        EXPECT_EQ(lines(shownRows()), lines(kept));
        EXPECT_FALSE(recording->recordingPath(fileName).isEmpty());
        close();
        EXPECT_TRUE(finishedAll());
        EXPECT_EQ(lines(savedRowsAfterRestart()), lines(kept)) << "one entry, on disk";
        service.releaseHeld();
        defaults().removeObject(QStringLiteral("historysu42"));
    }
}

// In the recognition-only mode the sentence being spoken when the service
// went silent has no final and no translation yet (both never come): what
// was heard of it is kept, as its whole source is for a final.
TEST_F(LateResultsTest, ASentenceStillBeingSpokenWhenTheServiceFallsSilentKeepsWhatWasHeard) {
    lateAnswerBoundMs = 1500;
    untranslated << "Let's loo"; // the partial's translation never comes
    start(Page::recognition);
    speak(kFramesPerSentence);
    speak(kFramesPerSentence / 2);
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }, 10000)) << "the partial is sent for translation";
    // The service drops and every connection after it takes the audio and
    // answers nothing: the sentence's final never comes.
    speechService.faults.deafConnections = 100;
    speechService.dropAll();
    stop();
    const QStringList kept = {sentence("Good morning everyone", ""), "Let's loo|"};
    EXPECT_TRUE(waitUntil([&] { return savedRows() == kept; }, 10000)) << lines(savedRows());
    close();
    EXPECT_TRUE(finishedAll());
    EXPECT_EQ(lines(savedRowsAfterRestart()), lines(kept)) << "one entry, on disk";
    speechService.faults.deafConnections = 0;
    service.releaseHeld();
}

// A stopped session whose end the service never answers (its connection
// takes the audio and stays silent) waits 25 s at most on every page, then
// ends with what it has, beyond its page: its entry is written and its
// recording, the only copy of what the service never confirmed, stays.
TEST_F(LateResultsTest, EveryPagesStoppedSessionWaitsForItsEndWithinItsBound) {
    for (const PageKind& p : kPages) {
        SCOPED_TRACE(p.name);
        speechService.faults.deafCloseAfterEndMs = -1;
        for (const int bound : {0, 1000}) {
            SCOPED_TRACE(bound == 0 ? "the page's own bound" : "a bound of 1 s");
            // The earlier case's stopped session, its wait ended, may still
            // send its audio once more while this one starts.
            deafenTheNextSession();
            lateAnswerBoundMs = bound == 0 ? LiveSession::kLateAnswerBoundMs : bound;
            if (bound == 0) {
                // The page as the app makes it: no bound given.
                kind_ = p.page;
                if (isFloating()) {
                    defaults().set(DefaultsKeys::tcTranslationType(), p.page == Page::recognition ? 2 : 1);
                    openPage();
                    pressStart();
                    ASSERT_TRUE(waitCapturing());
                } else if (p.page == Page::speech) {
                    openSpeech();
                    click();
                    ASSERT_TRUE(waitUntil([&] { return recorder->hasAudioDataSubject(); }));
                } else {
                    const int microphones = speechMicrophones.created;
                    openHeadphones();
                    click();
                    ASSERT_TRUE(waitUntil([&] { return speechMicrophones.created == microphones + 1; }));
                }
                fileName = currentFileName();
            } else {
                ASSERT_NO_FATAL_FAILURE(start(p.page));
            }
            ASSERT_TRUE(waitUntil([&] { return nextSessionHeard(); }));
            ASSERT_NO_FATAL_FAILURE(deliverAudio(kFramesPerSentence));
            ASSERT_TRUE(waitUntil([&] { return nextSessionsAudio() == kFramesPerSentence * 640; }));
            stop();
            const std::shared_ptr<LiveSession> stopped = shownSession();
            ASSERT_TRUE(stopped);
            close();
            EXPECT_TRUE(stopped->isWaiting()) << "the closed page's session still waits for its end";
            if (bound == 0) {
                EXPECT_EQ(stopped->lateAnswerBoundMs(), 25000);
                FinishingSessions::shared().finishAll();
            } else {
                EXPECT_TRUE(waitUntil([&] { return FinishingSessions::shared().isEmpty(); }, 10000)) << "the bound ends it";
            }
            EXPECT_TRUE(stopped->isClosed());
            EXPECT_EQ(lines(savedRowsOf(fileName)), "") << "its entry, without sentences";
            EXPECT_FALSE(recording->recordingPath(fileName).isEmpty()) << "what the service never confirmed stays";
            defaults().removeObject(QStringLiteral("historysu42"));
        }
    }
    speechService.arrangeConnection = nullptr;
}

// Closing the window, starting again and signing out are stops like 结束:
// whichever comes while the service still answers (its first connection was
// deaf, the resend is answered after the stop), the stopped session's entry
// gets every sentence, translated, in the account it started in, and keeps
// its recording; the next session and the next account get none of it, on
// every live page.
TEST_F(LateResultsTest, ClosingStartingAgainOrSigningOutBeforeTheLateAnswersLeavesTheStoppedEntryWhole) {
    enum class Road { closeRunning, stopThenClose, stopThenStart, stopThenSignOut };
    const struct {
        const char* name;
        Road road;
    } roads[] = {
        {"the window closed while the session runs", Road::closeRunning},
        {"结束, then the window closed", Road::stopThenClose},
        {"结束, then 开始 again", Road::stopThenStart},
        {"结束, then a sign-out and another account's start", Road::stopThenSignOut},
    };
    speechService.script.phrases = {{"你好", {{"zh-Hans", "你好"}}}, {"谢谢", {{"zh-Hans", "谢谢"}}}};
    QObject homeOpens;
    QStringList atHomeOpening;
    for (const PageKind& p : kPages) {
        for (const auto& r : roads) {
            const bool floating = p.page == Page::floating || p.page == Page::recognition;
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(p.name, r.name).toStdString());
            UserBaseModel user;
            user.userId = QStringLiteral("u42");
            defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), user);
            speechService.faults.deafConnections = 1;
            speechService.faults.deafCloseAfterEndMs = 100;
            ASSERT_NO_FATAL_FAILURE(start(p.page));
            const QStringList heard = phrasesFrom(speechService.phrasesSent(), 3);
            ASSERT_NO_FATAL_FAILURE(speak(3 * kFramesPerSentence));
            ASSERT_TRUE(shownRows().isEmpty());

            QString nextFile;
            switch (r.road) {
            case Road::closeRunning:
                // The page deleted as the app deletes it, its session running.
                destroyPage();
                break;
            case Road::stopThenClose:
                stop();
                close();
                break;
            case Road::stopThenStart:
                stop();
                if (floating) {
                    pressStart();
                    ASSERT_TRUE(waitUntil([&] { return page->fileName() != fileName && page->saveModel().has_value(); }));
                } else {
                    click();
                    ASSERT_TRUE(waitUntil([&] { return currentFileName() != fileName; }));
                }
                nextFile = currentFileName();
                break;
            case Road::stopThenSignOut: {
                stop();
                loginSession::clearSignedInUser();
                close();
                // What the next sign-in's home page waits for.
                EXPECT_FALSE(FinishingSessions::shared().isEmpty()) << "the stopped session still finishes";
                FinishingSessions::shared().whenNoneLeft(&homeOpens, [&] { atHomeOpening = savedRowsOf(fileName); });
                user.userId = QStringLiteral("u77");
                defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), user);
                const QString stopped = fileName;
                if (floating) {
                    openPage();
                    pressStart();
                    ASSERT_TRUE(waitCapturing());
                } else {
                    // Once the home page opens, as the app opens it.
                    ASSERT_TRUE(finishedAll());
                    ASSERT_NO_FATAL_FAILURE(start(p.page));
                }
                nextFile = currentFileName();
                fileName = stopped;
                break;
            }
            }
            EXPECT_TRUE(waitUntil([&] { return savedRowsOf(fileName) == heard; }, 10000)) << lines(savedRowsOf(fileName));
            EXPECT_TRUE(toasts.isEmpty()) << toasts.join('\n').toStdString();
            EXPECT_TRUE(notices.empty()) << lines(noticeTexts());
            EXPECT_FALSE(recording->recordingPath(fileName).isEmpty()) << "the recording stays with its sentences";
            if (r.road == Road::stopThenSignOut) {
                EXPECT_TRUE(finishedAll());
                EXPECT_EQ(lines(atHomeOpening), lines(heard)) << "the next account's pages open after it finished";
            }
            if (!nextFile.isEmpty()) {
                EXPECT_TRUE(shownRows().isEmpty()) << "the next session shows none of it";
                const QString nextKey = r.road == Road::stopThenSignOut ? "historysu77" : "historysu42";
                // The speech recognition page makes its entry at the first sentence.
                EXPECT_EQ(lines(savedRowsOf(nextFile, nextKey)), p.page == Page::speech ? "<0 entries>" : "")
                    << "the next session's entry has none of it";
                EXPECT_EQ(lines(savedRowsOf(fileName, QStringLiteral("historysu77"))), "<0 entries>")
                    << "nothing in the next account";
                stop();
            }
            close();
            EXPECT_TRUE(finishedAll());
            Defaults::shared().waitForWrites();
            reopen();
            EXPECT_EQ(lines(savedRowsOf(fileName)), lines(heard)) << "on disk";
            defaults().removeObject(QStringLiteral("historysu42"));
            defaults().removeObject(QStringLiteral("historysu77"));
        }
    }
}

// Rows that arrive after 结束 (what the resend heard, for a session stopped
// before its first row) are not drawn under the empty page's start hint.
TEST_F(LateResultsTest, TheStartHintGivesWayToRowsThatArriveAfterTheStop) {
    speechService.faults.deafConnections = 1;
    speechService.faults.deafCloseAfterEndMs = 100;
    for (const Page kind : {Page::floating, Page::recognition}) {
        SCOPED_TRACE(kind == Page::floating ? "speech translation" : "recognition only");
        start(kind);
        speak(2 * kFramesPerSentence);
        stop();
        EXPECT_FALSE(page->tipStrLab()->isHidden()) << "the empty page shows the hint";
        ASSERT_TRUE(waitUntil([&] { return shownRows().size() == 2; }, 10000));
        EXPECT_TRUE(page->tipStrLab()->isHidden()) << "the hint stays over the rows";
        close();
        speechService.faults.deafConnections = 1;
    }
}

// Capture that cannot open stops the session while the engine's connection
// is still being opened: the engine tells that session's end all the same,
// so the empty session's recording goes at once, not at the next start or
// when the wait for late answers runs out.
TEST_F(LateResultsTest, AStopWhileTheServiceIsStillConnectingEndsTheSessionAndItsEmptyRecordingGoes) {
    captureQueues.startStatus = -6;
    lateAnswerBoundMs = 60000;
    defaults().set(DefaultsKeys::tcTranslationType(), 1);
    openPage();
    page->setLateAnswerBoundMs(lateAnswerBoundMs);
    pressStart();
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList({"无法打开音频输入，请检查声音设备后再试"}));
    EXPECT_TRUE(waitUntil([&] { return recording->recordingPath(page->fileName()).isEmpty(); }, 5000))
        << "an empty session keeps no recording";
}

// 开始, 结束, 开始, 结束 in a row while the service answers each session's end
// slowly (its first connection takes the audio and answers nothing, closing
// 4 s after the end of the audio; the backend's resend is answered): each
// stopped session takes its own answers beside the other, whichever was
// stopped last, into its own entry, and keeps its recording.
TEST_F(LateResultsTest, TwoSessionsStoppedBeforeTheirSlowResendsKeepBothEntriesWhole) {
    speechService.script.phrases = {{"你好", {{"zh-Hans", "你好"}}}};
    for (const PageKind& p : kPages) {
        SCOPED_TRACE(p.name);
        speechService.faults.deafConnections = 2;
        speechService.faults.deafCloseAfterEndMs = 4000;
        ASSERT_NO_FATAL_FAILURE(start(p.page));
        const QString first = fileName;
        ASSERT_NO_FATAL_FAILURE(speak(3 * kFramesPerSentence));
        stop();
        ASSERT_NO_FATAL_FAILURE(startAgain());
        const QString second = currentFileName();
        ASSERT_NO_FATAL_FAILURE(speak(2 * kFramesPerSentence));
        stop();

        const QString one = sentence("你好", "你好");
        const QStringList firstHeard = {one, one, one};
        const QStringList secondHeard = {one, one};
        EXPECT_TRUE(waitUntil([&] { return savedRowsOf(first) == firstHeard; }, 15000)) << lines(savedRowsOf(first));
        EXPECT_TRUE(waitUntil([&] { return savedRowsOf(second) == secondHeard; }, 15000)) << lines(savedRowsOf(second));
        EXPECT_EQ(lines(shownRows()), lines(secondHeard)) << "the page shows the session it stopped last";
        EXPECT_TRUE(toasts.isEmpty()) << toasts.join('\n').toStdString();
        EXPECT_TRUE(notices.empty()) << lines(noticeTexts());
        EXPECT_FALSE(recording->recordingPath(first).isEmpty()) << "the first recording stays with its sentences";
        EXPECT_FALSE(recording->recordingPath(second).isEmpty()) << "the second too";
        close();
        EXPECT_TRUE(finishedAll());
        Defaults::shared().waitForWrites();
        reopen();
        EXPECT_EQ(lines(savedRowsOf(first)), lines(firstHeard)) << "on disk";
        EXPECT_EQ(lines(savedRowsOf(second)), lines(secondHeard)) << "on disk";
        defaults().removeObject(QStringLiteral("historysu42"));
    }
}

// The session stopped before 开始 again fails its end (neither its first
// connection nor the resend answers) while the next session runs in the
// same window: the user reads it there, in the session notice with the
// amount and the recording's place, not in a toast that goes by itself.
TEST_F(LateResultsTest, TheFailureOfASessionStoppedBeforeStartingAgainIsToldInItsWindow) {
    speechService.script.phrases = {{"你好", {{"zh-Hans", "你好"}}}};
    for (const PageKind& p : kPages) {
        SCOPED_TRACE(p.name);
        // The first session's connection, the next session's and the first's resend.
        speechService.faults.deafConnections = 3;
        speechService.faults.deafCloseAfterEndMs = 1500;
        ASSERT_NO_FATAL_FAILURE(start(p.page));
        const QString first = fileName;
        ASSERT_NO_FATAL_FAILURE(speak(3 * kFramesPerSentence));
        stop();
        ASSERT_NO_FATAL_FAILURE(startAgain());
        ASSERT_NO_FATAL_FAILURE(speak(kFramesPerSentence));

        const QString told =
            QStringLiteral("语音服务没有响应：本次会话共 0.6 秒语音，全部没有得到识别，已保存的记录不完整");
        EXPECT_TRUE(waitUntil([&] { return !notices.empty(); }, 15000));
        EXPECT_EQ(lines(noticeTexts()), told.toStdString());
        EXPECT_TRUE(toasts.isEmpty()) << toasts.join('\n').toStdString();
        ASSERT_FALSE(notices.empty());
        EXPECT_TRUE(notices[0].where && notices[0].where->window() == sessionWindow()) << "told in the session's window";
        EXPECT_TRUE(notices[0].detail.contains(recording->recordingPath(first))) << notices[0].detail.toStdString();
        EXPECT_FALSE(recording->recordingPath(first).isEmpty()) << "the audio the service never heard stays";
        EXPECT_EQ(lines(savedRowsOf(first)), "") << "its entry, without sentences";
        speechService.faults.deafConnections = 0;
        stop();
        close();
        EXPECT_TRUE(finishedAll());
        notices.clear();
        defaults().removeObject(QStringLiteral("historysu42"));
    }
}

// The app quits while the last sentence's text translation is awaited
// (recognition only): the quit ends the stopped session's wait before the
// store closes, and the entry keeps the whole sentence the service heard,
// not the partial the stop found.
TEST_F(LateResultsTest, AQuitWhileATranslationIsAwaitedKeepsTheWholeSource) {
    untranslated << "Let's look at this quarter";
    start(Page::recognition);
    speak(kFramesPerSentence);
    speak(kFramesPerSentence / 2);
    ASSERT_TRUE(waitUntil([&] { return shownRows().size() == 2; })) << "the partial shows in its row";
    const QStringList partial = shownRows();
    stop();
    // The last final has come and its translation is asked for, not answered.
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }, 10000));
    ASSERT_EQ(lines(savedRows()), lines(partial)) << "what the stop found, until the quit";

    // The quit as the app takes it: the application's delegate is the app's
    // own, and its event loop ends, so Qt says it is about to quit.
    AppDelegate app;
    ui::Application::shared().setDelegate(&app);
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    ui::Application::shared().setDelegate(nullptr);
    const QStringList kept = {sentence("Good morning everyone", ""), "Let's look at this quarter|"};
    EXPECT_EQ(lines(savedRows()), lines(kept)) << "written by the quit itself";
    EXPECT_TRUE(FinishingSessions::shared().isEmpty());
    EXPECT_EQ(lines(savedRowsAfterRestart()), lines(kept)) << "on disk";
    service.releaseHeld();
}

// "AI同传PRO" polishes every final sentence; the last one comes after the
// stop, and is polished as the others when the polish comes within the
// stopped session's bound. A polish that never comes leaves the row as the
// engine gave it once the bound runs out.
TEST_F(LateResultsTest, TheLastSentenceOfAPolishedSessionIsPolishedWhenThePolishComesWithinTheBound) {
    for (const bool polishComes : {true, false}) {
        SCOPED_TRACE(polishComes ? "the polish comes" : "the polish never comes");
        service.setHandler("/api/Ai/GetPolish", [polishComes](const RecordedRequest& request) {
            const std::string text = request.json ? request.json->value("text", "") : "";
            const nlohmann::json answer = {{"isSucceed", "true"}, {"message", ""}, {"result", "polished " + text}};
            if (!polishComes) return ScriptedReply::json(answer).held();
            return ScriptedReply::streamed({StreamStep::chunk(QByteArray::fromStdString(answer.dump()), kTranslationMs)},
                                           "application/json; charset=utf-8");
        });
        kind_ = Page::floating;
        defaults().set(DefaultsKeys::tcTranslationType(), 0);
        openPage();
        page->setLateAnswerBoundMs(polishComes ? LiveSession::kLateAnswerBoundMs : 1500);
        pressStart();
        ASSERT_TRUE(waitCapturing());
        ASSERT_TRUE(waitUntil([&] { return speechService.connectionCount() > 0 && speechService.lastConnection().riffSeen; }));
        fileName = currentFileName();
        speak(kFramesPerSentence);
        speak(kFramesPerSentence / 2);
        ASSERT_TRUE(waitUntil([&] { return shownRows().size() == 2; }));
        stop();

        const QStringList polished = {"Good morning everyone|polished Good morning everyone",
                                      "Let's look at this quarter|polished Let's look at this quarter"};
        // As the engine translated them (into English in this mode).
        const QStringList unpolished = {"Good morning everyone|[en] Good morning everyone",
                                        "Let's look at this quarter|[en] Let's look at this quarter"};
        if (polishComes) {
            EXPECT_TRUE(waitUntil([&] { return savedRows() == polished; }, 10000)) << lines(savedRows());
            EXPECT_EQ(lines(shownRows()), lines(polished));
            EXPECT_TRUE(finishedAll()) << "the session ends once the polish came";
        } else {
            EXPECT_TRUE(waitUntil([&] { return FinishingSessions::shared().isEmpty(); }, 10000)) << "the bound ends the wait";
            EXPECT_EQ(lines(savedRows()), lines(unpolished));
        }
        close();
        EXPECT_EQ(lines(savedRowsAfterRestart()), lines(polishComes ? polished : unpolished)) << "on disk";
        service.releaseHeld();
        defaults().removeObject(QStringLiteral("historysu42"));
    }
}
