#include "interpret/subtitle_session.h"

#include "api/f_network_tool.h"
#include "api/preference_keys.h"
#include "common/json_helpers.h"
#include "common/print_log.h"
#include "interpret/session_history_writer.h"
#include "platform/appkit/main_queue.h"
#include "shell/finishing_sessions.h"
#include "store/defaults.h"
#include "voice/recording_tool.h"
#include "voice/speech_failure.h"
#include "voice/subtitle_tool.h"

std::shared_ptr<SubtitleSession> SubtitleSession::make(Facts facts, Parts parts) {
    return std::shared_ptr<SubtitleSession>(new SubtitleSession(std::move(facts), std::move(parts)));
}

SubtitleSession::SubtitleSession(Facts facts, Parts parts) : facts_(std::move(facts)), parts_(std::move(parts)) {
    writer_ = new SessionHistoryWriter(this);
    bound_.setSingleShot(true);
    connect(&bound_, &QTimer::timeout, this, [this] {
        printLog({QStringLiteral("结束后的回答等待超时")});
        close();
    });
}

SubtitleSession::~SubtitleSession() = default;

void SubtitleSession::show(Viewer viewer) {
    viewer_ = std::move(viewer);
    shown_ = true;
}

void SubtitleSession::hide() {
    viewer_ = {};
    shown_ = false;
}

void SubtitleSession::recordingStarted(const QString& fileName) { fileName_ = fileName; }

void SubtitleSession::begin(VtHistoryListModel entry) {
    begun_ = true;
    // The writer takes the rows as they stand when it writes: a sentence
    // costs no copy of the session.
    writer_->begin(std::move(entry), [this] { return rows_; });
}

// ---- Results -----------------------------------------------------------------

void SubtitleSession::showResult(const QString& source, const QString& translation, bool isFinal) {
    if (state_ == State::closed) return;
    Row row;
    row.sourceText = source;
    row.resultText = translation;
    row.index = startIndex_;
    bool inserted = false;
    if (isFirstData_ || rows_.empty()) {
        isFirstData_ = false;
        rows_.push_back(std::move(row));
        inserted = true;
    } else {
        rows_.back() = std::move(row);
    }
    const int at = int(rows_.size()) - 1;
    const int index = startIndex_;
    if (isFinal) {
        isFirstData_ = true;
        ++startIndex_;
    }
    changed(at, inserted, rows_[size_t(at)], isFinal);
    // A stopped session's sentences are not polished: the reply would come
    // for a session that has ended.
    if (isFinal && state_ == State::running && facts_.mode == 0) polish(index, source);
}

void SubtitleSession::recognisedText(const QString& text, bool isFinal) {
    if (state_ == State::closed) return;
    // The sentence number is taken now, when the text is recognised, so an
    // answer finds its own row whenever it comes.
    translateSentence(text, sentenceRows_.recognised(isFinal));
}

void SubtitleSession::changed(int row, bool inserted, const Row& shown, bool isFinal) {
    if (viewer_.rowChanged) viewer_.rowChanged(row, inserted);
    // The room hears the session the page shows, not one it left behind.
    if (shown_ && parts_.sharing) parts_.sharing->shareResult(shown.sourceText, shown.resultText, isFinal);
    if (!isFinal) return;
    save();
    // An answer after the stop is saved at once: the stop saved the rest.
    if (state_ != State::running && begun_) writer_->flush();
}

void SubtitleSession::translateSentence(const QString& text, const SentenceRows::Ticket& ticket) {
    const auto url = sentenceTranslation::translationUrl(Defaults::shared().get(DefaultsKeys::secretList()),
                                                         facts_.source, facts_.target);
    if (!url) {
        printLog({QStringLiteral("翻译语言无效，未发送")});
        return;
    }
    const QString cleaned = sentenceTranslation::removeSpacesAfterPunctuation(text);
    awaited_[ticket.sequence] = {ticket, cleaned};
    std::weak_ptr<SubtitleSession> weak = weak_from_this();
    const quint64 sequence = ticket.sequence;
    parts_.network->request(
        *url, HTTPMethod::post, {{"text", cleaned}},
        [weak, sequence](FResponseStatus, std::optional<nlohmann::json> json, std::optional<QString>) {
            QString source;
            QString translation;
            if (json) {
                source = textOf(*json, "text");
                translation = textOf(*json, "translated_text");
            }
            ui::MainQueue::async([weak, sequence, source, translation] {
                if (auto self = weak.lock()) self->translated(sequence, source, translation);
            });
        });
}

void SubtitleSession::translated(quint64 sequence, const QString& source, const QString& translation) {
    const auto it = awaited_.find(sequence);
    if (it == awaited_.end()) return; // the session closed without it
    const Awaited awaited = it->second;
    awaited_.erase(it);
    if (source.isEmpty() || translation.isEmpty()) {
        if (awaited.ticket.isFinal) keepSource(awaited.ticket, awaited.source);
    } else {
        Row row;
        row.sourceText = source;
        row.resultText = translation;
        // Older than what its row shows, or its sentence is done: dropped.
        if (const auto change = sentenceRows_.apply(awaited.ticket, std::move(row), rows_)) {
            startIndex_ = sentenceRows_.currentSentence();
            changed(change->row, change->inserted, rows_[size_t(change->row)], awaited.ticket.isFinal);
        }
    }
    closeWhenDone();
}

void SubtitleSession::keepSource(const SentenceRows::Ticket& ticket, const QString& source) {
    if (source.isEmpty()) return;
    Row row;
    row.sourceText = source;
    if (const auto change = sentenceRows_.apply(ticket, std::move(row), rows_)) {
        startIndex_ = sentenceRows_.currentSentence();
        changed(change->row, change->inserted, rows_[size_t(change->row)], true);
    }
}

void SubtitleSession::polish(int index, const QString& source) {
    if (source.isEmpty() || facts_.target.name.isEmpty()) return;
    std::weak_ptr<SubtitleSession> weak = weak_from_this();
    parts_.network->request(
        QStringLiteral("/api/Ai/GetPolish"), HTTPMethod::post, {{"text", source}, {"to", facts_.target.name}},
        [weak, index, source](FResponseStatus status, std::optional<nlohmann::json> json, std::optional<QString>) {
            if (status != FResponseStatus::success || !json) return;
            const QString polished = textOf(*json, "result");
            if (polished.isEmpty()) return;
            ui::MainQueue::async([weak, index, source, polished] {
                const auto self = weak.lock();
                if (!self || !self->isRunning()) return;
                auto& rows = self->rows_;
                for (size_t i = 0; i < rows.size(); ++i) {
                    if (rows[i].index != index || rows[i].sourceText != source) continue;
                    rows[i].resultText = polished;
                    if (self->viewer_.rowChanged) self->viewer_.rowChanged(int(i), false);
                    self->save();
                    return;
                }
            });
        });
}

void SubtitleSession::save() {
    if (begun_) writer_->changed();
}

// ---- End -----------------------------------------------------------------------

void SubtitleSession::stop(bool engineAnswersStill, int boundMs) {
    if (state_ != State::running) return;
    state_ = State::stopped;
    if (!engineAnswersStill) engineEnded_ = true;
    save();
    if (begun_) writer_->flush();
    // Whatever the page does next, the session waits here for its answers;
    // a sign-out lets it finish before the next account's pages open.
    keepAlive_ = shared_from_this();
    FinishingSessions::shared().begin(this, [this] { close(); });
    bound_.start(std::max(0, boundMs));
    closeWhenDone();
}

void SubtitleSession::engineEnded() {
    engineEnded_ = true;
    closeWhenDone();
}

void SubtitleSession::failedAfterStop(const SpeechFailure& failure) {
    if (state_ == State::closed) return;
    printLog({QStringLiteral("结束后翻译引擎失败：") + failure.details});
    keepRecording_ = true;
    if (!firstFailure()) return;
    tell(speechFailureAfterStopMessage(lost_.atEnd(failure)));
}

void SubtitleSession::audioLost(const SpeechFailure& lost) {
    if (state_ == State::closed) return;
    printLog({QStringLiteral("语音未得到识别：") + QString::number(lost.unheardSeconds, 'f', 1) + QStringLiteral(" s")});
    // What the service never heard exists only in the recording.
    keepRecording_ = true;
    if (const auto told = lost_.add(lost)) tell(audioLostMessage(*told));
}

void SubtitleSession::tell(const QString& message) {
    if (shown_ && viewer_.notice)
        viewer_.notice(message, fileName_);
    else if (parts_.toast)
        parts_.toast(message);
}

void SubtitleSession::closeWhenDone() {
    if (state_ == State::stopped && engineEnded_ && awaited_.empty()) close();
}

void SubtitleSession::close() {
    if (state_ == State::closed) return;
    state_ = State::closed;
    bound_.stop();
    // Sentences whose translation never came keep what was heard of them.
    const auto unanswered = std::exchange(awaited_, {});
    for (const auto& [sequence, awaited] : unanswered)
        if (awaited.ticket.isFinal) keepSource(awaited.ticket, awaited.source);
    if (begun_) {
        writer_->changed();
        writer_->finish();
    }
    // A session without sentences keeps no recording, unless the service
    // never heard its end; only its own recording is ever deleted.
    if (rows_.empty() && !keepRecording_ && !fileName_.isEmpty() && parts_.recording)
        parts_.recording->deleteRecording(fileName_);
    FinishingSessions::shared().end(this);
    // Let go once this call is over.
    if (keepAlive_) ui::MainQueue::async([self = std::move(keepAlive_)] {});
}
