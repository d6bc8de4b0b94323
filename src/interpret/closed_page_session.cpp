#include "interpret/closed_page_session.h"

#include "common/print_log.h"
#include "interpret/session_history_writer.h"
#include "platform/appkit/main_queue.h"
#include "shell/finishing_sessions.h"
#include "voice/recording_tool.h"

#include <algorithm>
#include <utility>

std::shared_ptr<ClosedPageSession> ClosedPageSession::make() {
    return std::shared_ptr<ClosedPageSession>(new ClosedPageSession);
}

ClosedPageSession::~ClosedPageSession() = default;

void ClosedPageSession::takeOver(Handover handover, int boundMs) {
    if (state_ != State::empty || !handover.writer) return;
    session_ = std::move(handover);
    state_ = State::waiting;
    session_.writer->setParent(this);
    session_.writer->takeRowsFrom([this] { return session_.rows; });
    keepAlive_ = shared_from_this();
    // A sign-out lets it finish before the next account's pages open.
    FinishingSessions::shared().begin(this, [this] { close(); });
    bound_.setSingleShot(true);
    connect(&bound_, &QTimer::timeout, this, [this] {
        printLog({QStringLiteral("结束后的回答等待超时")});
        close();
    });
    bound_.start(std::max(0, boundMs));
}

void ClosedPageSession::result(const QString& source, const QString& translation, bool isFinal) {
    if (state_ != State::waiting || (source.isEmpty() && translation.isEmpty())) return;
    Row row;
    row.sourceText = source;
    row.resultText = translation;
    auto& rows = session_.rows;
    if (session_.lastRowOpen && !rows.empty())
        rows.back() = std::move(row);
    else
        rows.push_back(std::move(row));
    session_.lastRowOpen = !isFinal;
    if (!isFinal) return;
    // Saved at once, as the stop saved the rest.
    save();
    session_.writer->flush();
}

void ClosedPageSession::failedAfterStop(const SpeechFailure& failure) {
    if (state_ != State::waiting) return;
    printLog({QStringLiteral("结束后语音服务错误：") + failure.details});
    // What was heard is saved; the recording, the only copy of what the
    // service never heard, stays with an entry of its own.
    keepRecording_ = true;
    save();
    session_.writer->flush();
    if (std::exchange(session_.failureTold, true)) return;
    tell(speechFailureAfterStopMessage(session_.lost.atEnd(failure)));
}

void ClosedPageSession::audioLost(const SpeechFailure& lost) {
    if (state_ != State::waiting) return;
    printLog({QStringLiteral("语音未得到识别：") + QString::number(lost.unheardSeconds, 'f', 1) + QStringLiteral(" s")});
    if (const auto told = session_.lost.add(lost)) tell(audioLostMessage(*told));
}

void ClosedPageSession::save() {
    SessionHistoryWriter* writer = session_.writer;
    if (writer->hasEntry())
        writer->changed();
    else if (session_.entry)
        writer->begin(*session_.entry, [this] { return session_.rows; }, session_.keyName);
}

void ClosedPageSession::tell(const QString& message) {
    const QString path = session_.fileName.isEmpty() || !session_.services.recording
                             ? QString()
                             : session_.services.recording->recordingPath(session_.fileName);
    // No page window is left: over the window in front.
    session_.services.notice(message, path, nullptr);
}

void ClosedPageSession::close() {
    if (state_ != State::waiting) return;
    state_ = State::closed;
    bound_.stop();
    session_.writer->finish();
    // A session without sentences keeps no recording, unless the service
    // never heard its end.
    if (session_.deleteRecordingIfEmpty && !keepRecording_ && session_.rows.empty() && !session_.fileName.isEmpty() &&
        session_.services.recording)
        session_.services.recording->deleteRecording(session_.fileName);
    FinishingSessions::shared().end(this);
    // Let go once this call is over.
    if (keepAlive_) ui::MainQueue::async([self = std::move(keepAlive_)] {});
}
