#pragma once

#include "platform/speechsdk/recognition_result.h"
#include "voice/meeting_side.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <optional>

// What the speech service said when it ended a live session, or cut it
// short: the details name the cause first ("无法连接语音服务，请检查网络",
// "语音服务拒绝了密钥，请检查密钥与区域", ...) and may follow it with the
// service's own words in brackets, which are for the log; the amounts say
// how much of the session's audio the service never confirmed hearing and
// how much audio the session carried, in seconds (0 where the backend does
// not know).
struct SpeechFailure {
    // What ended the session, where the words for it differ: the service's
    // own fault (the details name it), the connection cut, a service that
    // stopped answering, or speech it answered without recognising.
    enum class End { fault, connectionCut, notAnswering, notRecognised };

    QString details;
    double unheardSeconds = 0;
    double audioSeconds = 0;
    // In a meeting, the party whose recogniser this is; none elsewhere.
    std::optional<MeetingSide> side = std::nullopt;
    End end = End::fault;
    // Where the first audio the service never confirmed lies, in seconds
    // from the session's start (below 0: not known), and whether all of it
    // lies past the last sentence the service recognised.
    double unheardFromSeconds = -1;
    bool unheardAtEnd = false;
};

// The failure a recogniser's cancellation (or its audio-lost event) tells.
SpeechFailure speechFailureOf(const speech::RecognitionEventArgs& args,
                              std::optional<MeetingSide> side = std::nullopt);

// What the user is told when the speech service ends a live session: the
// cause alone, or `fallback` when the details name none.
QString speechFailureMessage(const QString& errorDetails, const QString& fallback);

// What the user is told when the speech service ends a session before it
// has answered all the audio (while it runs, or after its stop): the cause,
// how much the saved session lacks where the amounts are known (a part of
// the session's audio, or all of it) and where that lies when the failure
// says (at the end, or from mm:ss), and that it is incomplete.
QString speechFailureAfterStopMessage(const SpeechFailure& failure);

// The same when both parties of a meeting failed after its stop: each
// party's amounts ("我方", "对方"), under their one cause, or each under its
// own.
QString partiesFailureAfterStopMessage(const SpeechFailure& mine, const SpeechFailure& other);

// What the user is told when a stopped session's wait for the service's last
// answers ended before the service confirmed all of its audio: its bound ran
// out, or the program quit (then told at the next start, naming when the
// session began, `started`). `audioSeconds` is the session's audio, 0 where
// it is not known; `anyConfirmed`: the service recognised some of it (all
// but its last part), else none.
QString unconfirmedEndMessage(double audioSeconds, bool anyConfirmed, bool byQuit, const QDateTime& started = {});

// What the user is told when the speech backend had to let audio go that the
// service never confirmed, while the session goes on: how much, and that
// the saved session lacks it; and where the session stands: it goes on, it
// stopped and waits for the service's last answers, or it has ended.
enum class SessionPhase { running, waiting, ended };
QString audioLostMessage(const SpeechFailure& failure, SessionPhase phase = SessionPhase::running);

// What the backend let go unheard over one session, from its audio-lost
// events, each party's of a meeting apart: an event below 0 takes back audio
// told lost that a final covered after all, so the tally is what no final
// covered, never below 0.
class LostAudioTally {
public:
    void reset() { seconds_.clear(); }
    // The loss to tell: all the session's parties have lost so far, 0 when a
    // final took it all back; none for an event that changes nothing.
    std::optional<SpeechFailure> add(const SpeechFailure& lost);
    // A failure after the stop: the backend's amount, which counts only what
    // no final covered; the party's tally where the backend gives none (0).
    SpeechFailure atEnd(const SpeechFailure& failure) const;

private:
    std::map<std::optional<MeetingSide>, double> seconds_;
};
