#pragma once

#include "api/language_list_model.h"
#include "voice/az_token_manager.h"
#include "voice/locked_closure.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace speech {
class SpeechConfig;
class SpeechTranslationConfig;
class AudioConfig;
class SpeechRecognizer;
class TranslationRecognizer;
class PushAudioInputStream;
} // namespace speech

class WRSDKMeetingSession;

// Told when the recogniser of a session is ready for audio.
class WRSDKDelegate {
public:
    virtual ~WRSDKDelegate() = default;
    virtual void engineReady() = 0;
};

// Runs one live speech session at a time on audio its owner pushes into
// `inputStream`: recognition alone (method 0) or recognition with
// translation (method 1). Credentials come from its own speech-key manager;
// the recogniser is built when the first token arrives. Results are reported
// through the closures on the speech layer's event threads: owners move to
// the main thread before touching views.
class WRSDKManager : public QObject, public AzTokenDelegate {
    Q_OBJECT
public:
    using TextClosure = std::function<void(const QString&)>;
    using PairClosure = std::function<void(const QString& source, const QString& translation)>;

    static WRSDKManager& shared();
    explicit WRSDKManager(QObject* parent = nullptr);
    ~WRSDKManager() override;

    // The owner of the next session; cleared when the owner (a QObject) is destroyed.
    void setDelegate(WRSDKDelegate* delegate);
    WRSDKDelegate* delegate() const;

    QString sub;    // subscription key setting (not used by the sessions)
    QString region; // "southeastasia"
    std::optional<LanguageListModel> style;
    std::optional<LanguageListModel> targetLanguage;
    std::shared_ptr<speech::SpeechConfig> speechConfig;
    std::shared_ptr<speech::AudioConfig> audioConfig;
    std::shared_ptr<speech::SpeechRecognizer> reco;
    std::shared_ptr<speech::TranslationRecognizer> translation;
    std::shared_ptr<speech::SpeechTranslationConfig> translationConfig;
    std::shared_ptr<speech::PushAudioInputStream> inputStream;
    int type = 0;
    int method = 0;
    QStringList possibleSourceLanguages;
    AzTokenManager azTokenManager;
    // The running meeting's session. Capture threads read it for every frame
    // while the main thread replaces it: both go through the lock.
    std::shared_ptr<WRSDKMeetingSession> meetingSession() const;
    void setMeetingSession(std::shared_ptr<WRSDKMeetingSession> session);

    // The closures; safe to set from the main thread while events arrive.
    void setDidSelectItem(TextClosure closure) { didSelectItem_.set(std::move(closure)); }
    void setDidSelectItemReslut(TextClosure closure) { didSelectItemReslut_.set(std::move(closure)); }
    void setDidSelectError(TextClosure closure) { didSelectError_.set(std::move(closure)); }
    void setDidSelectItemTran(PairClosure closure) { didSelectItemTran_.set(std::move(closure)); }
    void setDidSelectItemTranReslut(PairClosure closure) { didSelectItemTranReslut_.set(std::move(closure)); }

    void startRecognition(const std::optional<LanguageListModel>& source);
    void startTranslation(const std::optional<LanguageListModel>& source,
                          const std::optional<LanguageListModel>& target);
    void stopTranslation();
    void stopRecognition();

    // Writes one PCM frame into the current push stream (from the capture
    // thread, without a copy of the frame); dropped when there is no stream
    // or it is closed.
    void writeAudio(QByteArrayView frame);

    void tokenReceived(const AzTokenModel& model) override;
    void tokenRefreshed(const AzTokenModel& model) override;
    void tokenFailed(const QString& detail) override;

private:
    void buildSpeechRecognizer(const AzTokenModel& model);
    void buildTranslationRecognizer(const AzTokenModel& model);
    void callText(const LockedClosure<TextClosure>& closure, const QString& text, quint64 generation) const;
    void callPair(const LockedClosure<PairClosure>& closure, const QString& source, const QString& translation,
                  quint64 generation) const;

    void setInputStream(std::shared_ptr<speech::PushAudioInputStream> stream);
    // Ends the live session: no more events or late tokens reach the owner;
    // closes the stream. False when there was no stream to close.
    bool endSession();

    std::mutex streamMutex_;
    mutable std::mutex meetingMutex_;
    std::shared_ptr<WRSDKMeetingSession> meetingSession_;
    WRSDKDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    bool delegateIsObject_ = false;

    // A session is live from a start to its stop. Each start takes a new
    // generation; events of an older recogniser, and a token that arrives
    // after the stop, are ignored so that a stopped session never starts
    // capture or reports into the next session's closures.
    bool sessionLive_ = false;
    quint64 generation_ = 0;

    // The generation whose events reach the closures; 0 while no session runs.
    std::atomic<quint64> deliveringGeneration_ = 0;
    LockedClosure<TextClosure> didSelectItem_;
    LockedClosure<TextClosure> didSelectItemReslut_;
    LockedClosure<TextClosure> didSelectError_;
    LockedClosure<PairClosure> didSelectItemTran_;
    LockedClosure<PairClosure> didSelectItemTranReslut_;
};
