#include "session/live_session.h"

#include "api/f_network_tool.h"
#include "api/preference_keys.h"
#include "common/json_helpers.h"
#include "common/print_log.h"
#include "history/saved_session_list.h"
#include "history/session_history_writer.h"
#include "platform/appkit/main_queue.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/audio/sound_file_export.h"
#include "shell/finishing_sessions.h"
#include "session/session_notice.h"
#include "store/defaults.h"
#include "voice/recording_tool.h"
#include "voice/subtitle_tool.h"

#include <algorithm>
#include <cmath>

const QString LiveSession::kNoAnswerMessage = QStringLiteral("语音服务没有响应，请检查网络后重新开始");
const QString LiveSession::kConnectingText = QStringLiteral("连接中…");

namespace {
int answerBoundMs = 8000;
}

int LiveSession::serviceAnswerBoundMs() { return answerBoundMs; }
void LiveSession::setServiceAnswerBoundMs(int ms) { answerBoundMs = ms; }

std::shared_ptr<LiveSession> LiveSession::make(Facts facts, LiveSessionServices services) {
    return std::shared_ptr<LiveSession>(new LiveSession(std::move(facts), std::move(services)));
}

LiveSession::LiveSession(Facts facts, LiveSessionServices services)
    : facts_(std::move(facts)), services_(std::move(services)), keyName_(SavedSessionList::currentKeyName()),
      account_(signedInNoticeAccount()) {
    // Its notices are its account's, whoever is signed in when they come.
    setSessionNoticeAccount(this, account_);
    writer_ = new SessionHistoryWriter(this);
    bound_.setSingleShot(true);
    connect(&bound_, &QTimer::timeout, this, [this] {
        printLog({QStringLiteral("结束后的回答等待超时")});
        close();
    });
    answerBound_.setSingleShot(true);
    connect(&answerBound_, &QTimer::timeout, this, [this] {
        if (!connecting_ || state_ != State::running) return;
        printLog({QStringLiteral("语音服务没有响应")});
        // Still connecting until the page stops it. Called last: the page it reaches may let go of this session.
        if (const auto failed = noAnswer_) failed(SpeechFailure{kNoAnswerMessage});
    });
}

void LiveSession::awaitService(std::function<void(const SpeechFailure&)> failed, int boundMs) {
    if (state_ != State::running) return;
    connecting_ = true;
    noAnswer_ = std::move(failed);
    answerBound_.start(std::max(0, boundMs));
}

void LiveSession::serviceAnswered() {
    if (!connecting_ || state_ != State::running) return;
    connecting_ = false;
    answerBound_.stop();
    if (shown_ && viewer_.answered) viewer_.answered();
}

void LiveSession::failedWhileRunning(const SpeechFailure& failure, const QString& fallback) {
    printLog({QStringLiteral("语音服务错误：") + failure.details});
    answerBound_.stop();
    if (!firstFailure()) return;
    const SpeechFailure told = lost_.atEnd(failure);
    // An end of the audio's own (the connection cut, a service that stopped
    // answering, speech it did not recognise) says how much of the audio was
    // heard, and where the recording stays; a fault of the service's (a
    // refused key, a quota, an error) or of the page names its cause alone.
    const bool amounts = failure.end != SpeechFailure::End::fault && (told.unheardSeconds > 0 || told.audioSeconds > 0);
    if (!amounts) {
        tell(speechFailureMessage(failure.details, fallback), false);
        return;
    }
    if (told.unheardSeconds > 0) {
        // What the service never heard exists only in the recording: it
        // stays, with an entry of its own.
        keepRecording_ = true;
        save();
        flush();
    }
    // A meeting's party: should the other party's end fail too, the one
    // notice gives both parties' amounts.
    if (failure.side) {
        partyFailures_[*failure.side] = told;
        partyFailureTold_ = true;
    }
    tell(speechFailureAfterStopMessage(told), keepRecording_ || lostNow_ || facts_.keepRecordingWithoutRows || !rows_.empty());
}

LiveSession::~LiveSession() = default;

QString LiveSession::recordingPath() const {
    if (fileName_.isEmpty() || !services_.recording) return {};
    return services_.recording->recordingPath(fileName_);
}

void LiveSession::show(Viewer viewer) {
    viewer_ = std::move(viewer);
    noticePage_ = viewer_.page;
    shown_ = true;
}

void LiveSession::hide() {
    viewer_ = {};
    shown_ = false;
}

void LiveSession::recordingStarted(const QString& fileName) { fileName_ = fileName; }

void LiveSession::begin(VtHistoryListModel entry, EntryWrite when) {
    entry_ = std::move(entry);
    entryWrite_ = when;
    save();
}

// ---- Results -----------------------------------------------------------------

// A final with nothing recognised (the service's answer to silence or noise:
// a NoMatch, or an empty Success on the translation path) is no sentence: it
// adds no row, and takes back the partial it ends. An empty partial shows
// nothing.
static bool saysNothing(const QString& source, const QString& translation) {
    return source.trimmed().isEmpty() && translation.trimmed().isEmpty();
}

void LiveSession::showResult(const QString& source, const QString& translation, bool isFinal, bool isMine) {
    if (state_ == State::closed) return;
    if (saysNothing(source, translation)) {
        const auto open = openRows_.find(isMine);
        if (!isFinal || open == openRows_.end()) return;
        const size_t at = open->second;
        openRows_.erase(open);
        removeRow(at);
        return;
    }
    Row row;
    row.sourceText = source;
    row.resultText = translation;
    row.index = startIndex_;
    row.isMine = isMine;
    bool inserted = false;
    const auto open = openRows_.find(isMine);
    size_t at;
    if (open == openRows_.end() || open->second >= rows_.size()) {
        rows_.push_back(std::move(row));
        at = rows_.size() - 1;
        inserted = true;
    } else {
        at = open->second;
        rows_[at] = std::move(row);
    }
    const int index = startIndex_;
    if (isFinal) {
        openRows_.erase(isMine);
        ++startIndex_;
        anyFinal_ = true;
    } else {
        openRows_[isMine] = at;
    }
    changed(int(at), inserted, rows_[at], isFinal);
    // The last final comes after the stop: it is polished as every other,
    // within the session's bound.
    if (isFinal && facts_.polish) polish(index, source);
}

void LiveSession::removeRow(size_t at) {
    if (at >= rows_.size()) return;
    const Row removed = rows_[at];
    rows_.erase(rows_.begin() + std::ptrdiff_t(at));
    for (auto& open : openRows_)
        if (open.second > at) --open.second;
    if (shown_ && viewer_.rowRemoved) viewer_.rowRemoved(int(at), removed);
    // An entry written with the partial in it no longer holds it.
    if (writerBegun_) {
        writer_->changed();
        if (state_ != State::running) flush();
    }
}

bool LiveSession::isOpen(int row) const {
    return std::any_of(openRows_.begin(), openRows_.end(), [row](const auto& open) { return int(open.second) == row; });
}

void LiveSession::recognisedText(const QString& text, bool isFinal) {
    if (state_ == State::closed) return;
    if (saysNothing(text, QString())) {
        if (!isFinal) return;
        // The sentence's number stays for the next one; answers to its
        // partials still on their way are stale.
        if (const auto at = sentenceRows_.withdraw(rows_)) removeRow(size_t(*at));
        return;
    }
    if (isFinal) anyFinal_ = true;
    // The sentence number is taken now, when the text is recognised, so an
    // answer finds its own row whenever it comes.
    translateSentence(text, sentenceRows_.recognised(isFinal));
}

void LiveSession::spoken(const QString& text) {
    if (state_ != State::closed && shown_ && viewer_.spoken) viewer_.spoken(text);
}

void LiveSession::changed(int row, bool inserted, const Row& shown, bool isFinal) {
    // Kept before the page hears of it: the page may move on at once (a
    // new group of questions).
    if (isFinal && finalRows_) finalRows_(shown);
    if (shown_ && viewer_.rowChanged) viewer_.rowChanged(row, inserted);
    // The room hears the session the page shows, not one it left behind.
    if (shown_ && services_.sharing) services_.sharing->shareResult(shown.sourceText, shown.resultText, isFinal);
    if (!isFinal) return;
    save();
    // An answer after the stop is saved at once: the stop saved the rest.
    if (state_ != State::running) flush();
}

void LiveSession::translateSentence(const QString& text, const SentenceRows::Ticket& ticket) {
    const auto url = sentenceTranslation::translationUrl(Defaults::shared().get(DefaultsKeys::secretList()),
                                                         facts_.source, facts_.target);
    if (!url || !services_.network) {
        printLog({QStringLiteral("翻译语言无效，未发送")});
        return;
    }
    const QString cleaned = sentenceTranslation::removeSpacesAfterPunctuation(text);
    awaited_[ticket.sequence] = {ticket, cleaned};
    std::weak_ptr<LiveSession> weak = weak_from_this();
    const quint64 sequence = ticket.sequence;
    services_.network->request(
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

void LiveSession::translated(quint64 sequence, const QString& source, const QString& translation) {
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

void LiveSession::keepSource(const SentenceRows::Ticket& ticket, const QString& source) {
    if (source.isEmpty()) return;
    Row row;
    row.sourceText = source;
    if (const auto change = sentenceRows_.apply(ticket, std::move(row), rows_)) {
        startIndex_ = sentenceRows_.currentSentence();
        changed(change->row, change->inserted, rows_[size_t(change->row)], true);
    }
}

void LiveSession::polish(int index, const QString& source) {
    if (source.isEmpty() || facts_.target.name.isEmpty() || !services_.network) return;
    const quint64 ask = ++polishAsks_;
    polishing_.insert(ask);
    std::weak_ptr<LiveSession> weak = weak_from_this();
    services_.network->request(
        QStringLiteral("/api/Ai/GetPolish"), HTTPMethod::post, {{"text", source}, {"to", facts_.target.name}},
        [weak, ask, index, source](FResponseStatus status, std::optional<nlohmann::json> json,
                                   std::optional<QString>) {
            const QString result =
                status == FResponseStatus::success && json ? textOf(*json, "result") : QString();
            ui::MainQueue::async([weak, ask, index, source, result] {
                if (const auto self = weak.lock()) self->polished(ask, index, source, result);
            });
        });
}

void LiveSession::polished(quint64 ask, int index, const QString& source, const QString& result) {
    if (polishing_.erase(ask) == 0) return; // the session closed without it
    if (!result.isEmpty()) {
        for (size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i].index != index || rows_[i].sourceText != source) continue;
            rows_[i].resultText = result;
            if (shown_ && viewer_.rowChanged) viewer_.rowChanged(int(i), false);
            save();
            if (state_ != State::running) flush();
            break;
        }
    }
    closeWhenDone();
}

void LiveSession::save() {
    if (!entry_) return;
    if (writerBegun_) {
        writer_->changed();
        return;
    }
    // An entry written at the first sentence: a session without any (and
    // without a recording it must keep) leaves none.
    if (entryWrite_ == EntryWrite::atFirstSentence && rows_.empty() && !keepRecording_ && !lostNow_) return;
    writerBegun_ = true;
    // The writer takes the rows as they stand when it writes: a sentence
    // costs no copy of the session.
    writer_->begin(*entry_, [this] { return rows_; }, keyName_);
}

void LiveSession::flush() {
    if (writerBegun_) writer_->flush();
}

// ---- End -----------------------------------------------------------------------

void LiveSession::stop(bool engineAnswersStill, int boundMs) {
    if (state_ != State::running) return;
    state_ = State::stopped;
    connecting_ = false;
    answerBound_.stop();
    if (!engineAnswersStill) engineEnded_ = true;
    save();
    flush();
    // Whatever the page does next, the session waits here for its answers;
    // a sign-out lets it finish before the next account's pages open, a quit
    // ends the wait before the store closes.
    keepAlive_ = shared_from_this();
    FinishingSessions::shared().begin(this, [this] { closeAs(End::quit); });
    bound_.start(std::max(0, boundMs));
    // The session's box of audio lost says it no longer goes on: it waits
    // for the service's last answers, until its end is told.
    retellTally();
    closeWhenDone();
}

void LiveSession::engineEnded() {
    engineEnded_ = true;
    closeWhenDone();
}

void LiveSession::failedAfterStop(const SpeechFailure& failure) {
    if (state_ == State::closed) return;
    printLog({QStringLiteral("结束后语音服务错误：") + failure.details});
    // What was heard is saved; the recording, the only copy of what the
    // service never heard, stays with an entry of its own.
    keepRecording_ = true;
    save();
    if (state_ != State::running) flush();
    if (failure.side) partyFailures_[*failure.side] = failure;
    if (partyFailures_.size() == 2) {
        // Both parties of a meeting: their amounts, in its one notice (the
        // first party's, when it was told, takes the new text). A session
        // whose one failure told was another (its start never answered)
        // keeps that one.
        if (failureTold_ && !partyFailureTold_) return;
        failureTold_ = true;
        tell(partiesFailureAfterStopMessage(partyFailures_.at(MeetingSide::mine), partyFailures_.at(MeetingSide::other)));
        return;
    }
    if (!firstFailure()) return;
    partyFailureTold_ = failure.side.has_value();
    tell(speechFailureAfterStopMessage(lost_.atEnd(failure)));
}

void LiveSession::audioLost(const SpeechFailure& lost) {
    if (state_ == State::closed) return;
    printLog({(lost.unheardSeconds < 0 ? QStringLiteral("语音最终得到识别：") : QStringLiteral("语音未得到识别：")) +
              QString::number(std::abs(lost.unheardSeconds), 'f', 1) + QStringLiteral(" s")});
    const auto told = lost_.add(lost);
    if (!told) return;
    tally_ = *told;
    // What the service never heard exists only in the recording; what a
    // final covered after all was heard.
    lostNow_ = told->unheardSeconds > 0;
    if (lost.unheardSeconds > 0) {
        tell(audioLostMessage(*told, phase()));
        tallyShown_ = true;
    } else if (tallyShown_) {
        // Taken back: the session's box shows what is still lost, and goes
        // when nothing is (it was never a loss); none opens for it.
        retellTally();
    }
}

SessionPhase LiveSession::phase() const {
    switch (state_) {
    case State::running: return SessionPhase::running;
    case State::stopped: return SessionPhase::waiting;
    case State::closed: break;
    }
    return SessionPhase::ended;
}

void LiveSession::retellTally() {
    if (!tallyShown_) return;
    services_.retell(lostNow_ ? audioLostMessage(tally_, phase()) : QString(), recordingPath(), this);
    tallyShown_ = lostNow_;
}

void LiveSession::tell(const QString& message, bool withRecording) {
    tallyShown_ = false; // the session's one notice says this now
    // In the window the session was shown in, while that window is on
    // screen; else over the window in front.
    ui::View* page = noticePage_.data();
    if (page && !(page->window() && page->window()->isVisible())) page = nullptr;
    services_.notice(message, withRecording ? recordingPath() : QString(), page, this);
}

void LiveSession::closeWhenDone() {
    if (state_ == State::stopped && engineEnded_ && awaited_.empty() && polishing_.empty()) closeAs(End::answered);
}

void LiveSession::close() { closeAs(End::bound); }

void LiveSession::tellUnconfirmedEnd(End end) {
    // A failure told already said what the service never heard.
    if (!firstFailure()) return;
    const QString path = recordingPath();
    const double seconds = path.isEmpty() ? 0 : audio::soundFileClaimedSeconds(path).value_or(0);
    if (end == End::quit) {
        // No one is left to tell: the account's next start tells it.
        const QDateTime started = fileName_.isEmpty() ? QDateTime() : QDateTime::fromSecsSinceEpoch(fileName_.toLongLong());
        keepSessionNoticeForNextStart(account_, unconfirmedEndMessage(seconds, anyFinal_, true, started),
                                      recordingKeptDetail(path));
        return;
    }
    tell(unconfirmedEndMessage(seconds, anyFinal_, false));
}

void LiveSession::closeAs(End end) {
    if (state_ == State::closed) return;
    // A running session has its stop first; only a stopped one waits.
    const bool waited = state_ == State::stopped;
    state_ = State::closed;
    bound_.stop();
    // Ended before the engine said it had answered all of the audio (the
    // bound ran out, or the program quits): what the service never
    // confirmed exists only in the recording, and the user is told so.
    if (!engineEnded_) {
        keepRecording_ = true;
        if (waited && end != End::answered) tellUnconfirmedEnd(end);
    }
    // A box of audio lost that no end replaced says the session is over.
    if (end != End::quit) retellTally();
    // Sentences whose translation never came keep what was heard of them,
    // a sentence still being spoken too (its final never came): in the order
    // they were heard, so the newest text of a sentence is the one kept and
    // one whose newer text (or final) already shows keeps that. A polish
    // that did not come leaves its row as the engine gave it.
    polishing_.clear();
    const auto unanswered = std::exchange(awaited_, {});
    for (const auto& [sequence, awaited] : unanswered) keepSource(awaited.ticket, awaited.source);
    // A sentence still being spoken (the service dropped, or its final did
    // not come) keeps what was heard of it, as its row shows it: the entry
    // has it among its rows, a keeper of final rows is handed it now.
    std::vector<size_t> open;
    for (const auto& [isMine, row] : std::exchange(openRows_, {}))
        if (row < rows_.size()) open.push_back(row);
    std::sort(open.begin(), open.end()); // in the order they were begun
    if (finalRows_)
        for (const size_t row : open) finalRows_(rows_[row]);
    save();
    if (writerBegun_) writer_->finish();
    // A session without sentences keeps no recording, unless the service
    // never heard all of it or its entry names it; only its own recording
    // is ever deleted.
    if (rows_.empty() && !keepRecording_ && !lostNow_ && !facts_.keepRecordingWithoutRows && !fileName_.isEmpty() &&
        services_.recording)
        services_.recording->deleteRecording(fileName_);
    FinishingSessions::shared().end(this);
    emit closed();
    // Let go once this call is over.
    if (keepAlive_) ui::MainQueue::async([self = std::move(keepAlive_)] {});
}
