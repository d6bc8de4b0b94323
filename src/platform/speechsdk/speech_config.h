#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

namespace speech {

// Output formats a synthesiser can be asked for; the values are the service's.
enum class SynthesisOutputFormat : int {
    Default = 0,
    Raw16Khz16BitMonoPcm = 15,
};

// Credentials and options of a recognition or synthesis session. Made from an
// authorization token (or a subscription key) and the service region.
// Thread-safe: the token is renewed on the main thread while a recogniser may
// be reading it on a worker thread.
class SpeechConfig {
public:
    virtual ~SpeechConfig() = default;

    // Null (with *error set) when the backend refuses the credentials.
    static std::shared_ptr<SpeechConfig> fromAuthorizationToken(const QString& token, const QString& region,
                                                                QString* error = nullptr);
    static std::shared_ptr<SpeechConfig> fromSubscription(const QString& key, const QString& region,
                                                          QString* error = nullptr);

    QString region() const;
    QString authorizationToken() const;
    void setAuthorizationToken(const QString& token);
    bool usesSubscriptionKey() const { return subscriptionKey_; }

    QString speechRecognitionLanguage() const;
    void setSpeechRecognitionLanguage(const QString& locale);

    QString speechSynthesisVoiceName() const;
    void setSpeechSynthesisVoiceName(const QString& name);
    QString speechSynthesisLanguage() const;
    void setSpeechSynthesisLanguage(const QString& locale);
    SynthesisOutputFormat speechSynthesisOutputFormat() const;
    void setSpeechSynthesisOutputFormat(SynthesisOutputFormat format);

protected:
    SpeechConfig(QString token, QString region, bool subscriptionKey);
    mutable std::mutex mutex_;

private:
    QString token_;
    QString region_;
    bool subscriptionKey_ = false;
    QString recognitionLanguage_;
    QString voiceName_;
    QString synthesisLanguage_;
    SynthesisOutputFormat outputFormat_ = SynthesisOutputFormat::Default;
};

// A configuration that also names the languages to translate into.
class SpeechTranslationConfig : public SpeechConfig {
public:
    static std::shared_ptr<SpeechTranslationConfig> fromAuthorizationToken(const QString& token,
                                                                           const QString& region,
                                                                           QString* error = nullptr);
    void addTargetLanguage(const QString& code);
    QStringList targetLanguages() const;

private:
    SpeechTranslationConfig(QString token, QString region);
    QStringList targets_;
};

} // namespace speech
