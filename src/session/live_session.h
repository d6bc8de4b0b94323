#pragma once

#include "api/language_list_model.h"
#include "history/vt_history_list_model.h"
#include "session/live_session_services.h"
#include "session/sentence_translation.h"
#include "voice/speech_failure.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class SessionHistoryWriter;
namespace ui {
class View;
}

// One live session (floating subtitles, speech recognition, headphones
// translation, ...) from its start to its end: its rows, the history entry
// they are saved in (under the account and in the entry of its start), its
// recording, and what its user was told. It lives apart from the page that
// shows it, because a session outlives its stop: the speech engine still
// answers the end of its audio (and what a resend hears) or fails it, a
// recognised text waits for its text translation, a final sentence for its
// polish. A stopped session takes those answers into its own entry whether
// the page still shows it, started another session, closed, or the user
// signed out, until the engine has told its end and nothing is awaited, or
// its bound runs out (a quit ends every wait at once, as the bound does:
// FinishingSessions). Then it writes its entry a last time and decides its
// recording.
//
// How a page uses it:
//  - start: `make` a session with its facts (fixed for its life) and the
//    services; `show` it (the page's view, where its notices go, and what
//    to do when a row changes); set the engine's closures to reach the
//    session through a weak pointer (hop to the main thread first), never
//    through the page, so that the stopped session still gets them once the
//    page has gone.
//  - capture started: `recordingStarted(fileName)`, then `begin(entry, when)`
//    with the entry (written at once, or at its first sentence).
//  - results: `showResult` (a sentence's source and translation; a partial
//    replaces the open row, a final closes it; a row still open when the
//    session ends is kept as it shows) or `recognisedText` (a text
//    sent for its translation, recognition-only); `spoken` for the sentence
//    being spoken when the page shows it apart from the rows. The page reads
//    `rows()` to draw them.
//  - the service's first answer: `awaitService` at the start (the page
//    shows kConnectingText, not a running clock), `serviceAnswered` when the
//    engine's connection is taken (the viewer's `answered` starts the
//    clock); one that does not come within the bound is a failure.
//  - failures: while running, the page stops the session (back at its
//    start) and `failedWhileRunning` tells the cause once; after the stop,
//    `failedAfterStop`; audio let go unheard, `audioLost`. The session tells the user in the window
//    where it was last shown (the session notice, with the recording's
//    place), over the window in front when that window is gone.
//  - stop: `stop(engineAnswersStill, bound)`; the session saves what it has
//    at once (the page may then read `writer()` to say how the save went).
//    The engine's `didEndSession` reaches `engineEnded`.
//  - the page moves on (another session, or it closes): `hide`; nothing of
//    the session reaches the page any more.
//  - the end: the recording is deleted when the session has no row, unless
//    the service never heard all of its audio (a failure, audio lost, or
//    the wait ended before the engine's end) or `keepRecordingWithoutRows`.
//    A wait ended before the engine's end is told: at once when its bound
//    ran out, at its account's next sign-in when the program quit.
//
// Main thread only.
class LiveSession : public QObject, public std::enable_shared_from_this<LiveSession> {
    Q_OBJECT
public:
    using Row = VtTranslationHistoryDetailsModel;

    // What the session was started with.
    struct Facts {
        QUuid id = QUuid::createUuid();
        // Every final sentence's translation is polished by the service.
        bool polish = false;
        LanguageListModel source;
        LanguageListModel target;
        // A session without rows keeps its recording (its entry names it).
        bool keepRecordingWithoutRows = false;
    };
    // The page that shows the session, while it does.
    struct Viewer {
        // Where the session's notices are told (its window).
        QPointer<ui::View> page;
        std::function<void(int row, bool inserted)> rowChanged;
        // A partial's row taken back (a final with nothing recognised ended
        // it): `removed` was at `row`; the rows after it moved up by one.
        std::function<void(int row, const VtTranslationHistoryDetailsModel& removed)> rowRemoved;
        // The sentence being spoken, for a page that shows it apart from
        // the rows (which then hold final sentences only).
        std::function<void(const QString& text)> spoken;
        // The speech service has answered: the page's clock runs from here.
        std::function<void()> answered;
    };
    // When the entry is first written.
    enum class EntryWrite {
        atStart,         // at begin: the session shows in the history from its start
        atFirstSentence, // at its first row, or a failure that keeps its recording
    };

    // How long a stopped session waits for its last answers at most.
    static constexpr int kLateAnswerBoundMs = 25000;
    // How long a start waits for the speech service's first answer (its
    // key, then its connection) before it is told as not answering: 8 s,
    // unless set (tests shorten it).
    static int serviceAnswerBoundMs();
    static void setServiceAnswerBoundMs(int ms);
    // What the user is told then.
    static const QString kNoAnswerMessage;
    // What a page's clock shows until the service has answered.
    static const QString kConnectingText;

    static std::shared_ptr<LiveSession> make(Facts facts, LiveSessionServices services);
    ~LiveSession() override;

    const Facts& facts() const { return facts_; }
    const std::vector<Row>& rows() const { return rows_; }
    int startIndex() const { return startIndex_; }
    SessionHistoryWriter* writer() const { return writer_; }
    bool isRunning() const { return state_ == State::running; }
    bool isClosed() const { return state_ == State::closed; }
    bool isShown() const { return shown_; }
    QString fileName() const { return fileName_; }
    // The recording's full path; empty when the session has none.
    QString recordingPath() const;
    // How long the stopped session waits for its last answers at most (the
    // bound its stop set).
    int lateAnswerBoundMs() const { return bound_.interval(); }
    // Whether it still waits for them.
    bool isWaiting() const { return state_ == State::stopped; }
    // The saved-session list of the account the session started with.
    QString keyName() const { return keyName_; }

    void show(Viewer viewer);
    // The page moved on (a new session, or it closed): the session goes on
    // alone; its notices still go to the window it was shown in.
    void hide();

    // The session started the recording `fileName`: it is the session's own.
    void recordingStarted(const QString& fileName);
    // For a page that keeps the session's sentences in a store of its own
    // (the AI interview's questions) instead of an entry: every row, as it
    // becomes final, whether a page still shows the session or not.
    void keepFinalRowsIn(std::function<void(const Row& row)> keep) { finalRows_ = std::move(keep); }
    // Capture started: the session's entry.
    void begin(VtHistoryListModel entry, EntryWrite when = EntryWrite::atStart);
    // True the first time it is asked: one failure is told per session.
    bool firstFailure() { return !std::exchange(failureTold_, true); }

    // From its start until the speech service first answers (its key came
    // and its connection was taken), the session is connecting: its page
    // shows so instead of a running clock. A service that has not answered
    // within `boundMs` is a failure: `failed` gets kNoAnswerMessage (the page
    // ends the session as for any failure, which ends its fetches too).
    void awaitService(std::function<void(const SpeechFailure&)> failed, int boundMs = serviceAnswerBoundMs());
    // The service answered: the session runs, and its page's clock with it.
    void serviceAnswered();
    bool isConnecting() const { return connecting_; }
    // A failure that ended the running session (or its start): told once,
    // in the window of its page (over the window in front when that has
    // gone), kept until the user closes it: its cause, or `fallback` when
    // the failure names none; with the engine's amounts, how much of the
    // audio the service never heard (and where), and where the recording
    // stays. In a meeting, a party's failure after it joins it in one notice.
    void failedWhileRunning(const SpeechFailure& failure, const QString& fallback);

    // A (source, translation) result: a partial replaces the open row, the
    // first result after a final one opens a row; a final one is saved (and
    // polished when the facts say so). A final with nothing in it (blanks
    // at most) adds no row and takes back the open row it ends. `isMine`: the party speaking, where
    // two speak at once (a meeting): each has an open row of its own, and
    // the row carries its party.
    void showResult(const QString& source, const QString& translation, bool isFinal, bool isMine = true);
    // Whether the row is a sentence still being spoken: a partial, its final
    // not come yet.
    bool isOpen(int row) const;
    // A recognised text of the recognition-only mode: numbered by its
    // sentence now and sent for translation; the answer fills its row. An
    // empty final is sent nowhere and takes back its sentence's row.
    void recognisedText(const QString& text, bool isFinal);
    // The sentence being spoken, shown apart from the rows.
    void spoken(const QString& text);

    // The session stopped. `engineAnswersStill`: the speech engine may
    // still answer the end of its audio (it tells engineEnded when done).
    // `boundMs`: the longest the session then waits for its last answers.
    void stop(bool engineAnswersStill, int boundMs = kLateAnswerBoundMs);
    // The engine has delivered all it will for this session.
    void engineEnded();
    // The engine failed the stopped session before answering all its audio:
    // the recording, the only copy of what the service never heard, stays.
    // The user is told once; in a meeting, when the other party's end fails
    // too, the same notice then gives both parties' amounts.
    void failedAfterStop(const SpeechFailure& failure);
    // The backend let audio of the session go unheard; the session goes on.
    void audioLost(const SpeechFailure& lost);
    // Ends the wait at once (what the bound does when it runs out). What the
    // service had not confirmed by then is told at once, in the window where
    // the session was last shown, with the session's amount of audio and
    // its recording's place.
    void close();

signals:
    // The session has ended: its entry is written, its recording decided.
    void closed();

private:
    enum class State { running, stopped, closed };
    // What ended the wait.
    enum class End {
        answered, // the engine's end, and every answer awaited came
        bound,    // its bound ran out (or close())
        quit,     // the program quits: told at the account's next start
    };
    LiveSession(Facts facts, LiveSessionServices services);
    void closeAs(End end);
    // The end came before the service confirmed all of the session's audio.
    void tellUnconfirmedEnd(End end);

    void changed(int row, bool inserted, const Row& shown, bool isFinal);
    // Takes a partial's row back.
    void removeRow(size_t at);
    void translateSentence(const QString& text, const SentenceRows::Ticket& ticket);
    void translated(quint64 sequence, const QString& source, const QString& translation);
    // A sentence whose translation did not come keeps its whole source.
    void keepSource(const SentenceRows::Ticket& ticket, const QString& source);
    void polish(int index, const QString& source);
    void polished(quint64 ask, int index, const QString& source, const QString& result);
    void save();
    void flush();
    void closeWhenDone();
    // The session's one notice; `withRecording`: its detail names where the
    // recording stays.
    void tell(const QString& message, bool withRecording = true);
    SessionPhase phase() const;
    // The session's box of audio lost, where it still shows, tells the
    // tally as the session now stands (withdrawn when nothing is lost).
    void retellTally();

    Facts facts_;
    LiveSessionServices services_;
    Viewer viewer_;
    bool shown_ = false;
    QPointer<ui::View> noticePage_; // the page it was last shown in
    State state_ = State::running;
    QString keyName_;
    QString account_; // the signed-in user's id at the start

    std::vector<Row> rows_;
    // The row each party is still speaking (a partial's), by isMine. One
    // whose final never comes is kept as it shows when the session ends.
    std::map<bool, size_t> openRows_;
    int startIndex_ = 0;
    SentenceRows sentenceRows_;
    struct Awaited {
        SentenceRows::Ticket ticket;
        QString source;
    };
    std::map<quint64, Awaited> awaited_; // translations asked for and not answered, by sequence
    std::set<quint64> polishing_; // polishes asked for and not answered
    quint64 polishAsks_ = 0;

    SessionHistoryWriter* writer_ = nullptr;
    std::optional<VtHistoryListModel> entry_;
    EntryWrite entryWrite_ = EntryWrite::atStart;
    bool writerBegun_ = false;
    QString fileName_;
    bool engineEnded_ = false;   // the engine has delivered all it will
    bool keepRecording_ = false; // the service never heard all of it: the recording stays
    bool failureTold_ = false;
    LostAudioTally lost_; // the audio let go unheard so far, less what finals covered after all
    bool lostNow_ = false;     // the tally holds audio no final covered: the recording stays
    bool tallyShown_ = false;  // the session's notice shows the tally
    SpeechFailure tally_;      // the tally last told
    bool anyFinal_ = false;    // the service recognised a sentence of the session
    std::map<MeetingSide, SpeechFailure> partyFailures_; // a meeting's parties' failures after the stop
    bool partyFailureTold_ = false; // the session's one failure told is a party's failure after the stop
    QTimer bound_;
    bool connecting_ = false;
    QTimer answerBound_; // the start's wait for the service's first answer
    std::function<void(const SpeechFailure&)> noAnswer_;
    std::function<void(const Row&)> finalRows_; // see keepFinalRowsIn
    std::shared_ptr<LiveSession> keepAlive_; // while stopped and waiting
};
