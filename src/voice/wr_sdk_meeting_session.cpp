/*
 * Translates a conversation between two parties, with one translation recogniser and one push
 * stream per side, both built from the same token. A session is made by create(), asks for its key
 * in start(), builds and starts both channels when the token arrives, takes audio through
 * writeAudio(), and is ended by stop() and then close(). Recogniser events hold the session only
 * weakly and hand their work to the main thread through onMain(). The mutex guards the channels
 * and the stopped and closed flags, while the bookkeeping of finished recognisers relies on the
 * main thread, so stop() and close() belong there too.
 */
#include "voice/wr_sdk_meeting_session.h"

#include "platform/appkit/main_queue.h"
#include "platform/speechsdk/audio_config.h"
#include "platform/speechsdk/recognizer.h"
#include "platform/speechsdk/speech_config.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {
const QString kInitFailed = QStringLiteral("会议翻译初始化失败");
// What a meeting whose key could not be had is told when no cause is named.
const QString kKeyUnavailable = QStringLiteral("语音服务连接失败，请检查网络后重新开始");

// Sessions whose last reference a capture thread dropped, waiting for the
// main thread to end them.
std::mutex& letGoMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<WRSDKMeetingSession*>& letGoSessions() {
    // The entries are owning raw pointers: their last shared reference is already gone, so whoever
    // takes one out of the list must delete it.
    static std::vector<WRSDKMeetingSession*> sessions;
    return sessions;
}
} // namespace

void WRSDKMeetingSession::endLetGoSessions() {
    std::vector<WRSDKMeetingSession*> sessions;
    {
        std::lock_guard lock(letGoMutex());
        // Swapping empties the list in one step, so each session is deleted by exactly one call
        // and its destructor runs without the lock. With two sessions let go before the main
        // thread's next turn, the first queued call deletes both and the second finds an empty
        // list.
        sessions.swap(letGoSessions());
    }
    for (WRSDKMeetingSession* session : sessions)
        delete session;
}

std::shared_ptr<WRSDKMeetingSession> WRSDKMeetingSession::create(
    const LanguageListModel& mineSource, const LanguageListModel& mineTarget, const LanguageListModel& otherSource,
    const LanguageListModel& otherTarget, std::function<void()> onReady, ResultCallback onPartial,
    ResultCallback onFinal, FailureCallback onError) {
    // A party's capture thread holds the session while it writes a frame, so
    // after a stop it may drop the last reference: the session (its key
    // manager lives on the main thread, its callbacks belong to the page) then
    // goes on the main thread, not on the capture thread.
    // The main thread's next turn ends it; a turn that never comes (the
    // application quitting first) must not keep it: the application's end
    // ends what is left.
    static std::once_flag endAtQuit;
    std::call_once(endAtQuit, [] { qAddPostRoutine(&WRSDKMeetingSession::endLetGoSessions); });
    // The shared pointer must exist before weak_from_this() gives anything, so no callback can be
    // wired up inside the constructor.
    std::shared_ptr<WRSDKMeetingSession> session(
        new WRSDKMeetingSession(mineSource, mineTarget, otherSource, otherTarget), [](WRSDKMeetingSession* s) {
            // Without an application there is no main thread to wait for.
            if (ui::MainQueue::isMainThread() || !QCoreApplication::instance()) {
                delete s;
                return;
            }
            {
                std::lock_guard lock(letGoMutex());
                letGoSessions().push_back(s);
            }
            // The queued call carries no pointer to the session. If the application's end has
            // already emptied the list, a late turn has nothing to delete twice.
            ui::MainQueue::async([] { endLetGoSessions(); });
        });
    // The callbacks are in place before the caller can reach start(), so no event finds them half
    // set.
    session->onReady_ = std::move(onReady);
    session->onPartial_ = std::move(onPartial);
    session->onFinal_ = std::move(onFinal);
    session->onError_ = std::move(onError);
    return session;
}

WRSDKMeetingSession::WRSDKMeetingSession(LanguageListModel mineSource, LanguageListModel mineTarget,
                                         LanguageListModel otherSource, LanguageListModel otherTarget)
    : mineSourceLanguage(std::move(mineSource)), mineTargetLanguage(std::move(mineTarget)),
      otherSourceLanguage(std::move(otherSource)), otherTargetLanguage(std::move(otherTarget)),
      tokenManager_(std::make_unique<AzTokenManager>()) {
    tokenManager_->delegate = this;
}

WRSDKMeetingSession::~WRSDKMeetingSession() {
    // The key manager holds a plain pointer to this object. It is cleared before the stop, so that
    // nothing reported from there on reaches a session being destroyed.
    tokenManager_->delegate = nullptr;
    tokenManager_->stop();
}

// Takes the lock itself, so it is asked only while the lock is free; stop() reads the flag
// directly under its own lock.
bool WRSDKMeetingSession::isStopped() const {
    std::lock_guard lock(mutex_);
    return isStopped_;
}

// Closed goes further than stopped: a stopped session still delivers the last results of its
// recognisers, a closed one drops them.
bool WRSDKMeetingSession::isClosed() const {
    std::lock_guard lock(mutex_);
    return isClosed_;
}

// False until a token has built the channels, and false again after stop(), which empties the map.
bool WRSDKMeetingSession::hasChannel(MeetingSide side) const {
    std::lock_guard lock(mutex_);
    return channels_.count(side) > 0;
}

// Only the key is asked for here. Audio written before the token arrives finds no channel and is
// dropped.
void WRSDKMeetingSession::start() {
    tokenManager_->action = 1;
    tokenManager_->retry = 0;
    tokenManager_->performRequest();
}

void WRSDKMeetingSession::onMain(std::function<void(WRSDKMeetingSession&)> work) {
    // Queued work does not keep the session alive: it is skipped when the session has gone by its
    // turn. While it runs, the locked reference keeps the session whole, even if a callback drops
    // the owner's last one.
    std::weak_ptr<WRSDKMeetingSession> weak = weak_from_this();
    ui::MainQueue::async([weak, work = std::move(work)] {
        if (auto self = weak.lock())
            work(*self);
    });
}

std::shared_ptr<WRSDKMeetingSession::Channel> WRSDKMeetingSession::makeChannel(MeetingSide side,
                                                                               const LanguageListModel& from,
                                                                               const LanguageListModel& to,
                                                                               const AzTokenModel& model,
                                                                               QString* error) {
    // Builds and wires one party without starting it. Any piece that cannot be made gives null,
    // and the partly filled channel is discarded with its stream.
    auto channel = std::make_shared<Channel>();
    channel->side = side;
    channel->fromLanguage = from;
    channel->toLanguage = to;
    auto config = speech::SpeechTranslationConfig::fromAuthorizationToken(model.token, model.area, error);
    if (!config)
        return nullptr;
    config->setSpeechRecognitionLanguage(from.originalKey);
    config->addTargetLanguage(to.translationKey);
    auto stream = std::make_shared<speech::PushAudioInputStream>();
    auto audio = speech::AudioConfig::fromStreamInput(stream);
    if (!audio) {
        if (error)
            *error = QStringLiteral("WRSDKMeetingSession -1");
        return nullptr;
    }
    auto recognizer = speech::TranslationRecognizer::create(config, audio, error);
    if (!recognizer)
        return nullptr;
    channel->translationConfig = config;
    channel->inputStream = stream;
    channel->audioConfig = audio;
    channel->recognizer = recognizer;

    // The handlers keep the channel's values but not the session.
    std::weak_ptr<WRSDKMeetingSession> weak = weak_from_this();
    // One maker serves both kinds of result: false gives the handler for partials, true the one
    // for finals.
    auto resultHandler = [weak, side](bool final) {
        return [weak, side, final](const speech::RecognitionEventArgs& e) {
            auto self = weak.lock();
            if (!self || self->isClosed())
                return;
            QString source;
            QString translated;
            if (e.result) {
                source = e.result->text.value_or(QString());
                if (!e.result->translations.isEmpty()) {
                    const QVariant& value = e.result->translations.first().second;
                    // A translation held as anything but a QString counts as absent, and the
                    // source text goes on with an empty translation.
                    if (value.typeId() == QMetaType::QString)
                        translated = value.toString();
                }
            }
            // An empty partial shows nothing; an empty final still ends the
            // party's sentence (its partial is taken back).
            if (!final && source.isEmpty() && translated.isEmpty())
                return;
            self->onMain([side, final, source, translated](WRSDKMeetingSession& session) {
                // Asked again because close() may have run while this work was queued. The stopped
                // flag is deliberately not a bar: answers to the last audio still come after a
                // stop.
                if (session.isClosed())
                    return;
                const auto& callback = final ? session.onFinal_ : session.onPartial_;
                if (callback)
                    callback(side, source, translated);
            });
        };
    };
    recognizer->addRecognizingEventHandler(resultHandler(false));
    recognizer->addRecognizedEventHandler(resultHandler(true));
    // Serves only as an identity to compare, never to call through. A shared pointer in the
    // recogniser's own handlers would keep it alive for ever.
    const speech::TranslationRecognizer* raw = recognizer.get();
    recognizer->addCanceledEventHandler([weak, raw, side](const speech::RecognitionEventArgs& e) {
        const SpeechFailure failure = speechFailureOf(e, side);
        if (auto self = weak.lock())
            self->onMain([failure, raw](WRSDKMeetingSession& session) {
                if (!session.isClosed() && session.onError_)
                    session.onError_(failure);
                // Reported even when the session is closed and the error is not, since the
                // bookkeeping does not depend on the callbacks.
                session.recognizerDone(raw); // a cancelled recogniser hears nothing more
            });
    });
    recognizer->addAudioLostEventHandler([weak, side](const speech::RecognitionEventArgs& e) {
        const SpeechFailure lost = speechFailureOf(e, side);
        if (auto self = weak.lock())
            self->onMain([lost](WRSDKMeetingSession& session) {
                if (!session.isClosed() && session.onAudioLost_)
                    session.onAudioLost_(lost);
            });
    });
    recognizer->addSessionStoppedEventHandler([weak, raw](const speech::RecognitionEventArgs&) {
        if (auto self = weak.lock())
            self->onMain([raw](WRSDKMeetingSession& session) { session.recognizerDone(raw); });
    });
    // The count goes up before the flags are looked at: the first answer makes 1 and returns, the
    // second makes 2 and goes on, and a later one would make 3 and return. It changes only on the
    // main thread, so it needs no lock.
    recognizer->addServiceAnsweredEventHandler([weak](const speech::RecognitionEventArgs&) {
        if (auto self = weak.lock())
            self->onMain([](WRSDKMeetingSession& session) {
                // Once per party: the meeting runs when both are answered.
                if (++session.connectionsAnswered_ != 2 || session.isStopped() || session.isClosed())
                    return;
                if (session.onConnected_)
                    session.onConnected_();
            });
    });
    return channel;
}

void WRSDKMeetingSession::tokenReceived(const AzTokenModel& model) {
    if (isStopped())
        return;
    QString error;
    auto mine = makeChannel(MeetingSide::mine, mineSourceLanguage, mineTargetLanguage, model, &error);
    auto other = mine ? makeChannel(MeetingSide::other, otherSourceLanguage, otherTargetLanguage, model, &error)
                      : nullptr;
    // Both parties or none: if only the first could be made, it is released here without having
    // been started or entered in the map.
    if (!mine || !other) {
        onMain([](WRSDKMeetingSession& session) {
            if (!session.isStopped() && session.onError_)
                session.onError_({kInitFailed});
        });
        return;
    }
    {
        // The channels are entered before the recognisers start, so frames written meanwhile
        // already reach their streams.
        std::lock_guard lock(mutex_);
        channels_[MeetingSide::mine] = mine;
        channels_[MeetingSide::other] = other;
    }
    std::weak_ptr<WRSDKMeetingSession> weak = weak_from_this();
    // Own references, because stop() resets the recogniser held in the channel.
    auto mineRecognizer = mine->recognizer;
    auto otherRecognizer = other->recognizer;
    // Each recogniser starts on a worker in its own order of calls, so that a
    // stop asked meanwhile runs after its start; the session is ready once
    // both have started.
    auto startsLeft = std::make_shared<std::atomic<int>>(2);
    const auto started = [weak, startsLeft] {
        // fetch_sub gives the value before the subtraction: the first start to finish sees 2 and
        // returns, the second sees 1 and reports readiness. The count is shared because each
        // recogniser gets its own copy of this lambda.
        if (startsLeft->fetch_sub(1) != 1)
            return;
        ui::MainQueue::async([weak] {
            auto self = weak.lock();
            if (self && !self->isStopped() && self->onReady_)
                self->onReady_();
        });
    };
    mineRecognizer->startContinuousRecognitionAsync(started);
    otherRecognizer->startContinuousRecognitionAsync(started);
}

void WRSDKMeetingSession::tokenRefreshed(const AzTokenModel& model) {
    // Held throughout, so that stop() cannot reset a channel's pointers between the test and the
    // call.
    std::lock_guard lock(mutex_);
    for (auto& [side, channel] : channels_) {
        if (channel->translationConfig)
            channel->translationConfig->setAuthorizationToken(model.token);
        if (channel->recognizer)
            channel->recognizer->setAuthorizationToken(model.token);
    }
}

void WRSDKMeetingSession::tokenFailed(const QString& detail) {
    // The cause the key manager names (the service out of reach, the key
    // refused or unusable), never a sign-in that is no longer valid.
    const QString cause = detail.isEmpty() ? kKeyUnavailable : detail;
    onMain([cause](WRSDKMeetingSession& session) {
        if (!session.isStopped() && session.onError_)
            session.onError_({cause});
    });
}

void WRSDKMeetingSession::writeAudio(MeetingSide side, const QByteArray& frame) {
    writeAudio(side, QByteArrayView(frame));
}

void WRSDKMeetingSession::writeAudio(MeetingSide side, QByteArrayView frame) {
    std::shared_ptr<speech::PushAudioInputStream> stream;
    {
        std::lock_guard lock(mutex_);
        auto it = channels_.find(side);
        if (it == channels_.end())
            return;
        // The reference taken under the lock keeps the stream alive if stop() clears the channel,
        // and the write itself then holds up neither the other party nor a stop.
        stream = it->second->inputStream;
    }
    if (stream)
        stream->write(frame.constData(), frame.size());
}

void WRSDKMeetingSession::stop() {
    std::vector<std::shared_ptr<speech::TranslationRecognizer>> recognizers;
    {
        std::lock_guard lock(mutex_);
        if (isStopped_)
            return;
        // Set before anything is taken down: a second stop() returns above, and a token arriving
        // from here on builds nothing.
        isStopped_ = true;
    }
    // Called with the lock free, since the token callbacks take it themselves.
    tokenManager_->stop();
    {
        std::lock_guard lock(mutex_);
        for (auto& [side, channel] : channels_) {
            if (channel->recognizer) {
                // Every recogniser is asked to stop, but only those not yet done are waited for.
                // If the other party was cancelled earlier, done_ holds its recogniser, ending_
                // gets one entry, and the end is told after that one.
                recognizers.push_back(channel->recognizer);
                // Kept until it has answered the end of its audio.
                if (std::find(done_.begin(), done_.end(), channel->recognizer.get()) == done_.end())
                    ending_.push_back(channel->recognizer);
            }
            // Closed before it is let go, because a capture thread may still hold its own
            // reference to the stream.
            if (channel->inputStream)
                channel->inputStream->close();
            channel->inputStream.reset();
            channel->audioConfig.reset();
            channel->translationConfig.reset();
            channel->recognizer.reset();
        }
        channels_.clear();
    }
    for (const auto& recognizer : recognizers)
        recognizer->stopContinuousRecognitionAsync();
    // Told on the main thread's next turn, as every callback.
    onMain([](WRSDKMeetingSession& session) { session.endIfDone(); });
}

void WRSDKMeetingSession::recognizerDone(const speech::TranslationRecognizer* recognizer) {
    if (!isStopped()) {
        // Finished before the stop: remembered, so that stop() does not wait for an end already
        // reported.
        done_.push_back(recognizer);
        return;
    }
    // A recogniser may report twice, cancelled and then stopped; the second time nothing matches.
    std::erase_if(ending_, [recognizer](const auto& kept) { return kept.get() == recognizer; });
    endIfDone();
}

void WRSDKMeetingSession::endIfDone() {
    // With no channels, or with both recognisers done before the stop, ending_ is empty and the
    // end is told on the first call.
    if (!ending_.empty() || endedTold_ || isClosed())
        return;
    // Set before the callback, so that a call made from inside it cannot tell the end again.
    endedTold_ = true;
    if (onEnded_)
        onEnded_();
}

void WRSDKMeetingSession::close() {
    {
        std::lock_guard lock(mutex_);
        isClosed_ = true;
    }
    // Lets go of recognisers still answering, without telling an end. It belongs after stop(),
    // which would otherwise fill the list again.
    ending_.clear();
}
