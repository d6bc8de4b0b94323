#pragma once

#include "platform/appkit/view.h"
#include "voice/speech_failure.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class RecordingTool;
class SQLiteDataManager;

// One AI interview's speech session from its start to its end: the history
// entry its questions are saved in (and the answer group each joins), its
// recording, and what its user was told. It lives apart from the interview
// window because the session outlives its stop: the speech engine still
// answers the end of its audio (the last question, what a resend hears) or
// fails it, also once the user has closed the window (a close is the
// interview's stop) or signed out. A stopped session takes those answers
// into its own entry until the engine has told its end, or its bound runs
// out; a sign-out's next pages and a quit wait for it (FinishingSessions).
// Its recording always stays with its entry.
//
// How the window uses it: `make` it at the start with the entry and the
// recording; `show` it (the window's view, where its notices go, and what
// to do with a result); the engine's closures reach it weakly, hopping to
// the main thread, never through the window; `setStreamID` whenever the
// answer group moves on; `stop` at the window's stop; `hide` when the
// window goes.
//
// Main thread only.
class AiInterviewSession : public QObject, public std::enable_shared_from_this<AiInterviewSession> {
    Q_OBJECT
public:
    struct Parts {
        SQLiteDataManager* store = nullptr;
        RecordingTool* recording = nullptr;
    };
    // The window that shows the session, while it does.
    struct Viewer {
        QPointer<ui::View> page; // its notices are told in this view's window
        std::function<void(const QString& source, const QString& result)> partial;
        // A question, once it is saved.
        std::function<void(const QString& source, const QString& result)> final;
        // The service ended the running session: the window stops it and
        // says why.
        std::function<void(const SpeechFailure& failure)> failed;
    };

    // How long a stopped session waits for its last answers at most.
    static constexpr int kLateAnswerBoundMs = 25000;

    static std::shared_ptr<AiInterviewSession> make(Parts parts, qint64 historyId, QString fileName);
    ~AiInterviewSession() override;

    bool isRunning() const { return state_ == State::running; }
    bool isClosed() const { return state_ == State::closed; }

    void show(Viewer viewer);
    // The window goes: the session goes on alone; its notices are told over
    // the window in front.
    void hide();
    // The answer group the next questions join.
    void setStreamID(int streamID) { streamID_ = streamID; }

    // The engine's answers.
    void result(const QString& source, const QString& result, bool isFinal);
    void failed(const SpeechFailure& failure);
    void audioLost(const SpeechFailure& lost);
    // The engine has delivered all it will for this session.
    void engineEnded();

    // The interview stopped; the engine may still answer the end of its audio.
    void stop(int boundMs = kLateAnswerBoundMs);
    // Ends the wait at once (what the bound does when it runs out).
    void close();

private:
    enum class State { running, stopped, closed };
    AiInterviewSession(Parts parts, qint64 historyId, QString fileName);

    void save(const QString& source, const QString& result);
    void tell(const QString& message);

    Parts parts_;
    qint64 historyId_ = 0;
    QString fileName_;
    int streamID_ = 0;
    Viewer viewer_;
    State state_ = State::running;
    bool engineEnded_ = false;
    bool failureTold_ = false; // one failure is told per session
    LostAudioTally lost_;      // the audio let go unheard so far
    QTimer bound_;
    std::shared_ptr<AiInterviewSession> keepAlive_; // while stopped and waiting
};
