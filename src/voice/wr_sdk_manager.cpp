#include "voice/wr_sdk_manager.h"

#include "common/print_log.h"
#include "common/secret_mask.h"
#include "platform/speechsdk/audio_config.h"
#include "platform/speechsdk/recognizer.h"
#include "platform/speechsdk/speech_config.h"
#include "voice/speech_settings.h"
#include "voice/wr_sdk_meeting_session.h"

#include <utility>

namespace {

// What the owner of a session whose key could not be fetched is told, when
// the key manager names no cause.
const QString kKeyUnavailableMessage = QStringLiteral("语音服务连接失败，请检查网络后重新开始");
// A recogniser that could not be made from the key and the region.
const QString kBuildFailedMessage = QStringLiteral("语音服务初始化失败");

// The first translation of a result, when there is one and it is text.
std::optional<QString> firstTranslation(const speech::RecognitionResult& result) {
    if (result.translations.isEmpty())
        return std::nullopt;
    return result.translations.first().second.toString();
}

QString resultText(const speech::RecognitionEventArgs& args) {
    return args.result ? args.result->text.value_or(QString()) : QString();
}

// Starting and stopping continuous recognition can block: they run off the
// main thread, in the order asked, and their errors are ignored.
template <class Recognizer>
void startAsync(const std::shared_ptr<Recognizer>& recognizer) {
    recognizer->startContinuousRecognitionAsync();
}
template <class Recognizer>
void stopAsync(const std::shared_ptr<Recognizer>& recognizer) {
    if (recognizer)
        recognizer->stopContinuousRecognitionAsync();
}

} // namespace

WRSDKManager& WRSDKManager::shared() {
    static WRSDKManager* instance = new WRSDKManager();
    return *instance;
}

WRSDKManager::WRSDKManager(QObject* parent)
    : QObject(parent), region(QString::fromUtf8(SpeechSettings::defaultRegion)) {
    sub = Defaults::shared().get(SpeechSettings::subscriptionKey());
}

WRSDKManager::~WRSDKManager() {
    // The recognisers report their stop to this manager: they go while it
    // is still whole.
    endedRecognizers_.clear();
    reco.reset();
    translation.reset();
}

void WRSDKManager::setDelegate(WRSDKDelegate* delegate) {
    delegate_ = delegate;
    delegateObject_ = dynamic_cast<QObject*>(delegate);
    delegateIsObject_ = delegateObject_ != nullptr;
}

WRSDKDelegate* WRSDKManager::delegate() const {
    if (delegateIsObject_ && !delegateObject_)
        return nullptr; // the owner is gone
    return delegate_;
}

void WRSDKManager::callText(TextClosure Closures::*which, const QString& text, quint64 generation) const {
    if (auto call = closures_.closureFor(which, generation))
        call(text);
}

void WRSDKManager::callFailure(FailureClosure Closures::*which, const speech::RecognitionEventArgs& e,
                               quint64 generation) const {
    if (auto call = closures_.closureFor(which, generation))
        call(speechFailureOf(e));
}

void WRSDKManager::callPair(PairClosure Closures::*which, const QString& source, const QString& translation,
                            quint64 generation) const {
    if (auto call = closures_.closureFor(which, generation))
        call(source, translation);
}

void WRSDKManager::sessionStopped(quint64 generation) {
    {
        std::lock_guard lock(closures_.mutex);
        // A running session's recogniser that stops (or is cancelled) on its
        // own has ended with a cancellation, which its owner was told; its
        // end is told at its stop, which then has nothing to wait for.
        if (generation != 0 && generation == closures_.delivering)
            stoppedGeneration_ = generation;
    }
    EndClosure done;
    if (!closures_.takeEnded(&Closures::didEndSession, generation, done))
        return;
    if (done)
        done();
    // Let go of its recogniser on the main thread, never inside its own event.
    QMetaObject::invokeMethod(
        this, [this, generation] { endedRecognizers_.erase(generation); }, Qt::QueuedConnection);
}

void WRSDKManager::startRecognition(const std::optional<LanguageListModel>& source) {
    style = source;
    printLog({"开始初始化识别"});
    method = 0;
    sessionLive_ = true;
    ++generation_;
    {
        // Each owner tells its own end, if it listens for it at all.
        std::lock_guard lock(closures_.mutex);
        closures_.live.didEndSession = nullptr;
    }
    azTokenManager.delegate = this;
    azTokenManager.action = 1;
    azTokenManager.retry = 0;
    azTokenManager.performRequest();
}

void WRSDKManager::startTranslation(const std::optional<LanguageListModel>& source,
                                    const std::optional<LanguageListModel>& target) {
    style = source;
    targetLanguage = target;
    method = 1;
    sessionLive_ = true;
    ++generation_;
    {
        // Each owner tells its own end, if it listens for it at all.
        std::lock_guard lock(closures_.mutex);
        closures_.live.didEndSession = nullptr;
    }
    azTokenManager.delegate = this;
    azTokenManager.action = 1;
    azTokenManager.retry = 0;
    azTokenManager.performRequest();
}

void WRSDKManager::tokenReceived(const AzTokenModel& model) {
    // The token is a credential: its presence is printed, never its value.
    printLog({"token", model.token.isEmpty() ? QString() : QString::fromUtf8(kMaskedSecret)});
    if (!sessionLive_) {
        // The session was stopped while its token was on the way: building a
        // recogniser now would start capture for a session nobody runs.
        printLog({"会话已结束，忽略迟到的token"});
        return;
    }
    {
        std::lock_guard lock(closures_.mutex);
        closures_.delivering = generation_;
    }
    if (method == 1)
        buildTranslationRecognizer(model);
    else
        buildSpeechRecognizer(model);
    if (auto* owner = delegate())
        owner->engineReady();
}

void WRSDKManager::buildSpeechRecognizer(const AzTokenModel& model) {
    printLog({"微软识别"});
    QString error;
    speechConfig = speech::SpeechConfig::fromAuthorizationToken(model.token, model.area, &error);
    if (!speechConfig)
        printLog({"error " + error + " happened"});
    else
        printLog({"开始识别"});
    if (speechConfig && style)
        speechConfig->setSpeechRecognitionLanguage(style->originalKey);

    setInputStream(std::make_shared<speech::PushAudioInputStream>());
    audioConfig = speech::AudioConfig::fromStreamInput(inputStream);
    reco = speech::SpeechRecognizer::create(speechConfig, audioConfig, &error);
    const quint64 generation = generation_;
    if (!reco) {
        buildFailed(error, generation);
        return;
    }
    reco->addRecognizingEventHandler([this, generation](const speech::RecognitionEventArgs& e) {
        const QString text = resultText(e);
        printLog({"微软识别中间结果: " + (e.result ? text : QStringLiteral("(no result)"))});
        callText(&Closures::didSelectItem, text, generation);
    });
    reco->addRecognizedEventHandler([this, generation](const speech::RecognitionEventArgs& e) {
        const QString text = resultText(e);
        callText(&Closures::didSelectItemReslut, text, generation);
        printLog({"微软识别结果: " + (e.result ? text : QStringLiteral("(no result)"))});
    });
    reco->addCanceledEventHandler([this, generation](const speech::RecognitionEventArgs& e) {
        printLog({"微软识别取消: " + e.errorDetails.value_or(QStringLiteral("(no result)"))});
        callFailure(&Closures::didSelectError, e, generation);
        sessionStopped(generation); // a cancelled recogniser hears nothing more
    });
    reco->addAudioLostEventHandler([this, generation](const speech::RecognitionEventArgs& e) {
        printLog({"微软识别丢失音频: " + QString::number(e.unheardSeconds, 'f', 1) + " s"});
        callFailure(&Closures::didLoseAudio, e, generation);
    });
    reco->addSessionStoppedEventHandler([this, generation](const speech::RecognitionEventArgs&) {
        sessionStopped(generation);
    });
    reco->addServiceAnsweredEventHandler([this, generation](const speech::RecognitionEventArgs&) {
        if (auto call = closures_.closureFor(&Closures::didConnect, generation))
            call();
    });
    builtGeneration_ = generation;
    startAsync(reco);
}

void WRSDKManager::buildTranslationRecognizer(const AzTokenModel& model) {
    printLog({"微软翻译"});
    QString error;
    auto config = speech::SpeechTranslationConfig::fromAuthorizationToken(model.token, model.area, &error);
    if (!config) {
        printLog({"error " + error + " happened"});
    } else {
        translationConfig = config;
        printLog({"开始识别"});
    }
    const quint64 generation = generation_;
    if (!style || !targetLanguage) {
        buildFailed(QStringLiteral("no languages"), generation);
        return;
    }
    if (translationConfig) {
        translationConfig->setSpeechRecognitionLanguage(style->originalKey);
        translationConfig->addTargetLanguage(targetLanguage->translationKey);
    }
    setInputStream(std::make_shared<speech::PushAudioInputStream>());
    audioConfig = speech::AudioConfig::fromStreamInput(inputStream);
    translation = speech::TranslationRecognizer::create(translationConfig, audioConfig, &error);
    if (!translation) {
        buildFailed(error, generation);
        return;
    }
    translation->addRecognizingEventHandler([this, generation](const speech::RecognitionEventArgs& e) {
        if (!e.result)
            return;
        if (auto translated = firstTranslation(*e.result))
            callPair(&Closures::didSelectItemTran, resultText(e), *translated, generation);
    });
    translation->addCanceledEventHandler([this, generation](const speech::RecognitionEventArgs& e) {
        printLog({"tran=" + e.description});
        printLog({"微软翻译取消: " + e.errorDetails.value_or(QStringLiteral("(no result)"))});
        // The details name the cause: the owner tells the user what went wrong.
        callFailure(&Closures::didSelectError, e, generation);
        sessionStopped(generation); // a cancelled recogniser hears nothing more
    });
    translation->addAudioLostEventHandler([this, generation](const speech::RecognitionEventArgs& e) {
        printLog({"微软翻译丢失音频: " + QString::number(e.unheardSeconds, 'f', 1) + " s"});
        callFailure(&Closures::didLoseAudio, e, generation);
    });
    translation->addRecognizedEventHandler([this, generation](const speech::RecognitionEventArgs& e) {
        if (!e.result)
            return;
        // A final with nothing recognised carries no translation: it still
        // ends the sentence being spoken, with nothing.
        const auto translated = firstTranslation(*e.result);
        if (translated || resultText(e).isEmpty())
            callPair(&Closures::didSelectItemTranReslut, resultText(e), translated.value_or(QString()), generation);
    });
    translation->addSessionStoppedEventHandler([this, generation](const speech::RecognitionEventArgs&) {
        sessionStopped(generation);
    });
    translation->addServiceAnsweredEventHandler([this, generation](const speech::RecognitionEventArgs&) {
        if (auto call = closures_.closureFor(&Closures::didConnect, generation))
            call();
    });
    builtGeneration_ = generation;
    startAsync(translation);
}

void WRSDKManager::buildFailed(const QString& error, quint64 generation) {
    printLog({"error " + error + " happened"});
    // Nothing would ever be heard: the owner ends the session and says why.
    if (auto call = closures_.closureFor(&Closures::didSelectError, generation))
        call(SpeechFailure{kBuildFailedMessage + QStringLiteral(" (") + error + QLatin1Char(')')});
}

void WRSDKManager::setInputStream(std::shared_ptr<speech::PushAudioInputStream> stream) {
    std::lock_guard lock(streamMutex_);
    inputStream = std::move(stream);
}

void WRSDKManager::tokenRefreshed(const AzTokenModel& model) {
    // A key that comes as a refresh to a session still without its
    // recogniser (one fetched again meanwhile) builds it, or nothing ever
    // would (the owner would wait for a readiness that never comes).
    bool built;
    {
        std::lock_guard lock(closures_.mutex);
        built = closures_.delivering == generation_;
    }
    if (sessionLive_ && !built) {
        tokenReceived(model);
        return;
    }
    if (method == 1) {
        if (translation)
            translation->setAuthorizationToken(model.token);
    } else if (speechConfig) {
        speechConfig->setAuthorizationToken(model.token);
    }
}

void WRSDKManager::tokenFailed(const QString& detail) {
    // A session whose key never came would sit there looking as if it ran,
    // hearing nothing: its owner is told, and ends it as any failure. Named,
    // so that no owner takes it for a sign-in that is no longer valid.
    FailureClosure failed;
    {
        std::lock_guard lock(closures_.mutex);
        if (sessionLive_ && closures_.delivering != generation_)
            failed = closures_.live.didSelectError;
    }
    printLog({"语音服务密钥获取失败：" + detail});
    if (failed)
        failed(SpeechFailure{detail.isEmpty() ? kKeyUnavailableMessage : detail});
}

std::shared_ptr<WRSDKMeetingSession> WRSDKManager::meetingSession() const {
    std::lock_guard lock(meetingMutex_);
    return meetingSession_;
}

void WRSDKManager::setMeetingSession(std::shared_ptr<WRSDKMeetingSession> session) {
    std::shared_ptr<WRSDKMeetingSession> old;
    {
        std::lock_guard lock(meetingMutex_);
        old = std::exchange(meetingSession_, std::move(session));
    }
    // The old session may be released here, outside the lock.
}

void WRSDKManager::writeAudio(QByteArrayView frame) {
    // The stream is replaced on the main thread while a capture thread may be
    // writing: take a reference under the lock, write outside it.
    std::shared_ptr<speech::PushAudioInputStream> stream;
    {
        std::lock_guard lock(streamMutex_);
        stream = inputStream;
    }
    if (stream)
        stream->write(frame.constData(), frame.size());
}

void WRSDKManager::stopTranslation() {
    azTokenManager.stop();
    printLog({"微软结束翻译"});
    if (endSession(translation))
        stopAsync(translation);
}

void WRSDKManager::stopRecognition() {
    // No key is fetched for a session nobody runs: the fetch in flight and
    // any try after it end here.
    azTokenManager.stop();
    printLog({"微软结束识别"});
    if (endSession(reco))
        stopAsync(reco);
}

bool WRSDKManager::endSession(std::shared_ptr<speech::Recognizer> recognizer) {
    const bool wasLive = std::exchange(sessionLive_, false);
    // The stopped session's closures stay with its recogniser until it has
    // answered the end of the audio, beside those of every session stopped
    // before it that is still answered.
    EndClosure nothingToWaitFor;
    bool answersStill = false;
    quint64 answering = 0;
    {
        std::lock_guard lock(closures_.mutex);
        const quint64 stopping = closures_.delivering;
        if (stopping != 0) {
            if (builtGeneration_ != stopping || stoppedGeneration_ == stopping) {
                // No recogniser of its own was made, or it has already
                // stopped: nothing more will answer it.
                nothingToWaitFor = closures_.live.didEndSession;
            } else {
                closures_.ended[stopping] = closures_.live;
                answersStill = true;
                answering = stopping;
            }
        } else if (wasLive) {
            // Stopped while its token was on the way: nothing was heard.
            nothingToWaitFor = std::exchange(closures_.live.didEndSession, nullptr);
        }
        closures_.delivering = 0;
    }
    if (answersStill) {
        // Its end, told on an event thread, lets it go later (sessionStopped).
        endedRecognizers_[answering] = std::move(recognizer);
    }
    if (nothingToWaitFor)
        nothingToWaitFor();
    if (!inputStream)
        return false;
    inputStream->close();
    // Only the live session's own recogniser is stopped: one stopped before
    // may still be resending the end of its audio on a connection of its own.
    return wasLive && builtGeneration_ == generation_;
}
