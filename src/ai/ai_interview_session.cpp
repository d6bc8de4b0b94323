#include "ai/ai_interview_session.h"

#include "common/print_log.h"
#include "history/current_date_time_string.h"
#include "history/sqlite_data_manager.h"
#include "platform/appkit/main_queue.h"
#include "shell/finishing_sessions.h"
#include "shell/session_notice.h"
#include "voice/recording_tool.h"

#include <QDateTime>

#include <algorithm>
#include <utility>

std::shared_ptr<AiInterviewSession> AiInterviewSession::make(Parts parts, qint64 historyId, QString fileName) {
    return std::shared_ptr<AiInterviewSession>(new AiInterviewSession(parts, historyId, std::move(fileName)));
}

AiInterviewSession::AiInterviewSession(Parts parts, qint64 historyId, QString fileName)
    : parts_(parts), historyId_(historyId), fileName_(std::move(fileName)) {
    bound_.setSingleShot(true);
    connect(&bound_, &QTimer::timeout, this, [this] {
        printLog({QStringLiteral("结束后的回答等待超时")});
        close();
    });
}

AiInterviewSession::~AiInterviewSession() = default;

void AiInterviewSession::show(Viewer viewer) { viewer_ = std::move(viewer); }

void AiInterviewSession::hide() { viewer_ = {}; }

void AiInterviewSession::result(const QString& source, const QString& result, bool isFinal) {
    if (state_ == State::closed) return;
    if (!isFinal) {
        if (viewer_.partial) viewer_.partial(source, result);
        return;
    }
    // Saved before the window hears of it: the question is the session's,
    // whether a window still shows it or not.
    save(source, result);
    if (viewer_.final) viewer_.final(source, result);
}

void AiInterviewSession::save(const QString& source, const QString& result) {
    TranslationDetailRecord record;
    record.historyId = historyId_;
    record.time = currentDateTimeString();
    record.timeStr = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    record.sourceText = source;
    record.resultText = result;
    record.sourceColor = QStringLiteral("#f9f9f9");
    record.resultColor = QStringLiteral("#f9f9f9");
    record.streamID = streamID_;
    parts_.store->insertDetail(record);
    printLog({QStringLiteral("插入历史记录详情:"), QString::number(historyId_)});
}

void AiInterviewSession::failed(const SpeechFailure& failure) {
    if (state_ == State::closed) return;
    if (state_ == State::running) {
        printLog({QStringLiteral("语音服务错误："), failure.details});
        // The window stops the session and says why, once.
        if (std::exchange(failureTold_, true)) return;
        if (viewer_.failed) viewer_.failed(failure);
        return;
    }
    // The service failed to answer the end of the audio after the stop: the
    // saved interview lacks its last words, and says how much.
    printLog({QStringLiteral("结束后语音服务错误："), failure.details});
    if (std::exchange(failureTold_, true)) return;
    tell(speechFailureAfterStopMessage(lost_.atEnd(failure)));
}

void AiInterviewSession::audioLost(const SpeechFailure& lost) {
    if (state_ == State::closed) return;
    printLog({QStringLiteral("语音未得到识别："), QString::number(lost.unheardSeconds, 'f', 1)});
    if (const auto told = lost_.add(lost)) tell(audioLostMessage(*told));
}

void AiInterviewSession::tell(const QString& message) {
    const QString path = parts_.recording && !fileName_.isEmpty() ? parts_.recording->recordingPath(fileName_) : QString();
    // In the window while it shows the session; over the window in front
    // (the login page after a sign-out) once it has gone.
    showSessionNotice(viewer_.page, message, recordingKeptDetail(path), this);
}

void AiInterviewSession::engineEnded() {
    engineEnded_ = true;
    if (state_ == State::stopped) close();
}

void AiInterviewSession::stop(int boundMs) {
    if (state_ != State::running) return;
    state_ = State::stopped;
    // Whatever the window does next, the session waits here for its answers.
    keepAlive_ = shared_from_this();
    FinishingSessions::shared().begin(this, [this] { close(); });
    bound_.start(std::max(0, boundMs));
    if (engineEnded_) close();
}

void AiInterviewSession::close() {
    if (state_ == State::closed) return;
    state_ = State::closed;
    bound_.stop();
    FinishingSessions::shared().end(this);
    // Let go once this call is over.
    if (keepAlive_) ui::MainQueue::async([self = std::move(keepAlive_)] {});
}
