#pragma once

#include "history/vt_history_list_model.h"
#include "interpret/live_session_services.h"
#include "voice/speech_failure.h"

#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

class SessionHistoryWriter;

// The stopped session of a live window page (speech recognition, headphones
// translation) once its page is gone (the user closed its window, or signed
// out) while the speech engine still answers the end of its audio. Closing
// is a stop like 结束: the session goes on without the page, with the rows,
// the entry writer (bound to the account and entry of its start) and the
// recording the page hands it. The last finals, what a resend hears and the
// end's failure go into its rows and entry; the failure is told over the
// window in front, as there is no page window any more. At the engine's end,
// or when its bound runs out, it writes its entry a last time and, when the
// session has no sentence and no failure, deletes the recording, as the page
// decides at its own end. A sign-out waits for it (FinishingSessions).
//
// One is made at each start, empty, so that the engine's closures can hold
// it from the start; it lives on only when the page hands it the session.
// Main thread only.
class ClosedPageSession : public QObject, public std::enable_shared_from_this<ClosedPageSession> {
    Q_OBJECT
public:
    using Row = VtTranslationHistoryDetailsModel;

    // What the page hands over.
    struct Handover {
        std::vector<Row> rows;
        bool lastRowOpen = false; // the last row shows a partial that the next result replaces
        SessionHistoryWriter* writer = nullptr; // taken over with its entry, if it has one
        // The entry made at the first sentence (or at a failure) when the
        // writer has none yet, under the list `keyName` of the start.
        std::optional<VtHistoryListModel> entry;
        QString keyName;
        QString fileName; // the session's recording; empty when it has none
        bool deleteRecordingIfEmpty = false;
        bool failureTold = false;
        LostAudioTally lost;
        LiveSessionServices services;
    };

    // How long the session waits for its last answers at most, as the
    // floating page's does.
    static constexpr int kLateAnswerBoundMs = 25000;

    static std::shared_ptr<ClosedPageSession> make();
    ~ClosedPageSession() override;

    // The page goes: the session is this object's from now on.
    void takeOver(Handover handover, int boundMs = kLateAnswerBoundMs);
    bool isTakenOver() const { return state_ == State::waiting; }

    // The engine's answers, once taken over.
    void result(const QString& source, const QString& translation, bool isFinal);
    void failedAfterStop(const SpeechFailure& failure);
    void audioLost(const SpeechFailure& lost);
    // The engine has delivered all it will.
    void engineEnded() { close(); }
    // Ends the wait at once (what the bound does when it runs out).
    void close();

private:
    enum class State { empty, waiting, closed };
    ClosedPageSession() = default;
    void save();
    void tell(const QString& message);

    State state_ = State::empty;
    Handover session_;
    bool keepRecording_ = false; // a failure after the stop: the recording stays
    QTimer bound_;
    std::shared_ptr<ClosedPageSession> keepAlive_; // while it waits
};
