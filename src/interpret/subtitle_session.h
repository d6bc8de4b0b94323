#pragma once

#include "api/language_list_model.h"
#include "history/vt_history_list_model.h"
#include "interpret/sentence_translation.h"
#include "voice/speech_failure.h"

#include <QObject>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class FNetworkTool;
class RecordingTool;
class SessionHistoryWriter;
class SubtitleTool;

// One interpretation session of the floating subtitle page: its rows, the
// entry they are saved in, and what becomes of its recording. It lives apart
// from the page that shows it, because the session outlives its stop: the
// speech engine still answers the end of the audio (and what a resend hears),
// and in the recognition-only mode every sentence waits for its text
// translation. A stopped session keeps taking those answers, into its own
// entry under the account it started with, whether the page still shows it,
// started another session or has closed, until the engine has told its end
// and no translation is awaited, or its bound runs out. Then it writes its
// entry a last time and, when it has no rows, deletes its recording.
//
// Main thread only; the engine's closures hold it weakly and hop here.
class SubtitleSession : public QObject, public std::enable_shared_from_this<SubtitleSession> {
    Q_OBJECT
public:
    using Row = VtTranslationHistoryDetailsModel;

    // What the session was started with; fixed for its life.
    struct Facts {
        QUuid id;
        int mode = 0; // 0 polished speech translation, 1 speech translation, 2 recognition only
        LanguageListModel source;
        LanguageListModel target;
    };
    // The shared parts it uses.
    struct Parts {
        FNetworkTool* network = nullptr;
        RecordingTool* recording = nullptr;
        SubtitleTool* sharing = nullptr;
        // Said when nobody shows the session any more.
        std::function<void(const QString&)> toast;
    };
    // The page that shows the session, while it does.
    struct Viewer {
        std::function<void(int row, bool inserted)> rowChanged;
        // Tells the user `message` about the session (audio the service
        // never heard) in the page's window; `fileName` names its recording.
        std::function<void(const QString& message, const QString& fileName)> notice;
    };

    // How long a stopped session waits for its last answers at most.
    static constexpr int kDefaultLateAnswerBoundMs = 25000;

    static std::shared_ptr<SubtitleSession> make(Facts facts, Parts parts);
    ~SubtitleSession() override;

    const Facts& facts() const { return facts_; }
    const std::vector<Row>& rows() const { return rows_; }
    int startIndex() const { return startIndex_; }
    SessionHistoryWriter* writer() const { return writer_; }
    bool isRunning() const { return state_ == State::running; }
    bool isClosed() const { return state_ == State::closed; }

    void show(Viewer viewer);
    // The page moved on (a new session, or it closed): the session goes on alone.
    void hide();

    // The session started the recording `fileName`: it is the session's own.
    void recordingStarted(const QString& fileName);
    // Capture started: the entry is made under the signed-in account.
    void begin(VtHistoryListModel entry);
    // True the first time it is asked: one failure is told per session.
    bool firstFailure() { return !std::exchange(failureTold_, true); }

    // A (source, translation) result of the speech translation modes: a
    // partial replaces the sentence's row, the first result after a final
    // one opens a row; a final one is saved (and polished in mode 0 while the
    // session runs).
    void showResult(const QString& source, const QString& translation, bool isFinal);
    // A recognised text of the recognition-only mode: numbered by its
    // sentence now and sent for translation; the answer fills its row.
    void recognisedText(const QString& text, bool isFinal);

    // The session stopped. `engineAnswersStill`: the speech engine may
    // still answer the end of its audio (it tells engineEnded when done).
    // `boundMs`: the longest the session then waits for its last answers.
    void stop(bool engineAnswersStill, int boundMs = kDefaultLateAnswerBoundMs);
    // The engine has delivered all it will for this session.
    void engineEnded();
    // The engine failed the stopped session before answering all its audio:
    // the recording, the only copy of what the service never heard, stays.
    void failedAfterStop(const SpeechFailure& failure);
    // The backend let audio of the session go unheard; the session goes on.
    void audioLost(const SpeechFailure& lost);
    // Ends the wait at once (what the bound does when it runs out).
    void close();

private:
    enum class State { running, stopped, closed };
    SubtitleSession(Facts facts, Parts parts);

    void changed(int row, bool inserted, const Row& shown, bool isFinal);
    void translateSentence(const QString& text, const SentenceRows::Ticket& ticket);
    void translated(quint64 sequence, const QString& source, const QString& translation);
    // A sentence whose translation did not come keeps its whole source.
    void keepSource(const SentenceRows::Ticket& ticket, const QString& source);
    void polish(int index, const QString& source);
    void save();
    void closeWhenDone();
    // Where the page shows the session, in its window; else a toast.
    void tell(const QString& message);

    Facts facts_;
    Parts parts_;
    Viewer viewer_;
    bool shown_ = false;
    State state_ = State::running;

    std::vector<Row> rows_;
    bool isFirstData_ = true;
    int startIndex_ = 0;
    SentenceRows sentenceRows_;
    struct Awaited {
        SentenceRows::Ticket ticket;
        QString source;
    };
    std::map<quint64, Awaited> awaited_; // translations asked for and not answered, by sequence

    SessionHistoryWriter* writer_ = nullptr;
    bool begun_ = false;
    QString fileName_;
    bool engineEnded_ = false; // the engine has delivered all it will
    bool keepRecording_ = false; // a failure after the stop: the recording stays
    bool failureTold_ = false;
    LostAudioTally lost_; // the audio let go unheard so far
    QTimer bound_;
    std::shared_ptr<SubtitleSession> keepAlive_; // while stopped and waiting
};
