/*
 * Makes speech configurations through factories that first ask the current backend whether it
 * accepts the region, then keeps the credential and options behind one mutex. The getters here
 * copy a field out under that lock and the setters replace it under the same lock, so a reader
 * gets a whole string, old or new. Two getter calls are two locks, though, and do not form one
 * snapshot if a setter runs between them.
 */
#include "platform/speechsdk/speech_config.h"

#include "platform/speechsdk/speech_backend.h"

namespace speech {

SpeechConfig::SpeechConfig(QString token, QString region, bool subscriptionKey)
    : token_(std::move(token)), region_(std::move(region)), subscriptionKey_(subscriptionKey) {}

std::shared_ptr<SpeechConfig> SpeechConfig::fromAuthorizationToken(const QString& token, const QString& region,
                                                                   QString* error) {
    // The backend judges only the kind of component and the region; the token is not passed to it.
    // On refusal no object is made, and error is the backend's to fill.
    if (!SpeechBackend::current().acceptConfiguration(Component::SpeechConfig, region, error))
        return nullptr;
    // The constructor is protected, which std::make_shared could not reach, hence the plain new.
    return std::shared_ptr<SpeechConfig>(new SpeechConfig(token, region, false));
}

std::shared_ptr<SpeechConfig> SpeechConfig::fromSubscription(const QString& key, const QString& region,
                                                             QString* error) {
    if (!SpeechBackend::current().acceptConfiguration(Component::SpeechConfig, region, error))
        return nullptr;
    return std::shared_ptr<SpeechConfig>(new SpeechConfig(key, region, true));
}

QString SpeechConfig::region() const {
    std::lock_guard lock(mutex_);
    return region_;
}

// For a configuration made by fromSubscription this returns the key, since both kinds of
// credential share token_.
QString SpeechConfig::authorizationToken() const {
    std::lock_guard lock(mutex_);
    return token_;
}

// Token and kind change under one lock: whatever the configuration was made from, it holds a token
// afterwards.
void SpeechConfig::setAuthorizationToken(const QString& token) {
    std::lock_guard lock(mutex_);
    token_ = token;
    subscriptionKey_ = false;
}

QString SpeechConfig::speechRecognitionLanguage() const {
    std::lock_guard lock(mutex_);
    return recognitionLanguage_;
}

void SpeechConfig::setSpeechRecognitionLanguage(const QString& locale) {
    std::lock_guard lock(mutex_);
    recognitionLanguage_ = locale;
}

QString SpeechConfig::speechSynthesisVoiceName() const {
    std::lock_guard lock(mutex_);
    return voiceName_;
}

void SpeechConfig::setSpeechSynthesisVoiceName(const QString& name) {
    std::lock_guard lock(mutex_);
    voiceName_ = name;
}

QString SpeechConfig::speechSynthesisLanguage() const {
    std::lock_guard lock(mutex_);
    return synthesisLanguage_;
}

void SpeechConfig::setSpeechSynthesisLanguage(const QString& locale) {
    std::lock_guard lock(mutex_);
    synthesisLanguage_ = locale;
}

SynthesisOutputFormat SpeechConfig::speechSynthesisOutputFormat() const {
    std::lock_guard lock(mutex_);
    return outputFormat_;
}

void SpeechConfig::setSpeechSynthesisOutputFormat(SynthesisOutputFormat format) {
    std::lock_guard lock(mutex_);
    outputFormat_ = format;
}

SpeechTranslationConfig::SpeechTranslationConfig(QString token, QString region)
    : SpeechConfig(std::move(token), std::move(region), false) {}

std::shared_ptr<SpeechTranslationConfig> SpeechTranslationConfig::fromAuthorizationToken(const QString& token,
                                                                                       const QString& region,
                                                                                       QString* error) {
    if (!SpeechBackend::current().acceptConfiguration(Component::TranslationConfig, region, error))
        return nullptr;
    return std::shared_ptr<SpeechTranslationConfig>(new SpeechTranslationConfig(token, region));
}

// The lookup and the append share one lock, so two threads adding the same code leave one entry.
// Codes keep the order in which they were first added.
void SpeechTranslationConfig::addTargetLanguage(const QString& code) {
    std::lock_guard lock(mutex_);
    if (!targets_.contains(code))
        targets_.append(code);
}

QStringList SpeechTranslationConfig::targetLanguages() const {
    std::lock_guard lock(mutex_);
    return targets_;
}

} // namespace speech
