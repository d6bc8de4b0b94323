// The interpretation session of the floating subtitle page: start, engines,
// results, polishing, sharing, history and stop.

#include "store/defaults.h"
#include "api/preference_keys.h"
#include "api/user_base_model.h"
#include "common/json_helpers.h"
#include "common/print_log.h"
#include "interpret/session_history_writer.h"
#include "interpret/translate_option_view.h"
#include "interpret/vt_translate_pager_vc.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/main_queue.h"
#include "platform/appkit/notification_center.h"
#include "platform/appkit/progress_indicator.h"
#include "shell/loading_view.h"
#include "shell/mcgcd_timer.h"
#include "shell/store_write_alerts.h"
#include "voice/live_audio_claim.h"
#include "voice/recording_tool.h"
#include "voice/speech_failure.h"
#include "voice/subtitle_tool.h"
#include "voice/vt_audio_device_manager.h"
#include "voice/vt_recorder_manager.h"
#include "voice/zeq_tool.h"

#include <QDateTime>
#include <utility>

namespace {

const QString kEngineLostMessage = QStringLiteral("翻译服务连接中断，本次翻译已停止");
const QString kNoKeyMessage = QStringLiteral("识别服务暂不可用，请稍后再试");
const QString kNoLanguageMessage = QStringLiteral("语言列表未加载，请稍后再试");
const QString kNoAudioInputMessage = QStringLiteral("无法打开音频输入，请检查声音设备后再试");

double nowSeconds() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

QString textOf(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

// ---- Button ------------------------------------------------------------------

void VtTranslatePagerVC::toggleSession() {
    LiveAudioClaim& claim = LiveAudioClaim::shared();
    if (isPlaying_ && !claim.isFree() && !claim.isHeldBy(kClaimHolder)) {
        // Another live page runs: nothing shared is touched, the button stays.
        isPlaying_ = false;
        if (services_.toast) services_.toast(LiveAudioClaim::busyMessage());
        return;
    }

    CustomButton* button = optionView_->startBtn();
    button->titleLab()->setEnabled(false);
    updateHints();
    tipView_->showOver(view(), isPlaying_ ? QStringLiteral("初始化中...") : QStringLiteral("结束保存中..."));
    QPointer<VtTranslatePagerVC> weak(this);
    ui::MainQueue::asyncAfter(this, 1.5, [weak] {
        if (!weak) return;
        weak->tipView_->dismiss();
        weak->optionView_->startBtn()->titleLab()->setEnabled(true);
    });

    button->layer()->setBackgroundColor(isPlaying_ ? ui::Color::rgb(236 / 255.0, 122 / 255.0, 39 / 255.0)
                                                   : ui::Color::white());
    button->titleLab()->setTextColor(isPlaying_ ? ui::Color::white() : ui::Color::black());
    button->titleLab()->setStringValue(isPlaying_ ? QStringLiteral("结束") : QStringLiteral("开始"));
    optionView_->sourceBtn()->setEnabled(!isPlaying_);
    optionView_->targetBtn()->setEnabled(!isPlaying_);
    optionView_->typeBtn()->setEnabled(!isPlaying_);
    // The swap icon is refused as well while a session runs; it looks it.
    optionView_->changeImg()->setAlphaValue(isPlaying_ ? 0.4 : 1.0);

    if (isPlaying_) {
        startSession();
    } else {
        stopSession();
    }
}

// ---- Start -------------------------------------------------------------------

void VtTranslatePagerVC::startSession() {
    // The pop-ups' choice, else the stored one of the mode.
    std::optional<LanguageListModel> source = selectedLanguage(optionView_->sourceBtn(), leftLanguages_);
    if (!source) source = storedSourceLanguage();
    std::optional<LanguageListModel> target = selectedLanguage(optionView_->targetBtn(), rightLanguages_);
    if (!target) target = storedTargetLanguage();
    if (!source || !target) {
        isPlaying_ = false;
        toggleSession();
        // No list arrived and nothing is stored (the network was down): say
        // so, and ask for the lists again so that a later start can run.
        if (services_.toast) services_.toast(kNoLanguageMessage);
        loadLanguages();
        return;
    }

    closeEndedSession(); // its rows give way to the new session's
    translationSessionID_ = QUuid::createUuid();
    startIndex_ = 0;
    isFirstData_ = true;
    dataArr_.clear();
    sentenceRows_.reset();
    markAllRowsChanged();
    saveModel_.reset();
    failureReported_ = false;
    lost_.reset();
    sessionRecording_ = false;

    leftModel_ = source;
    rightModel_ = target;
    sessionSource_ = *source;
    sessionTarget_ = *target;
    const int selectedMode = optionView_->typeBtn()->indexOfSelectedItem();
    translationType_ = (selectedMode >= 0 && selectedMode <= 2) ? selectedMode : translationType_;
    sessionMode_ = translationType_;
    sessionUsesSocket_ = usesRecognitionSocket();

    // System audio needs the loopback device; without it capture would hear
    // the microphone instead, without a word. Said in this window.
    if (!VtGlobalOptionManager::shared().isMicRelay() && !services_.router->hasLoopbackDevice()) {
        isPlaying_ = false;
        toggleSession();
        const QString message = VtAudioDeviceManager::loopbackMissingMessage();
        if (services_.toastIn)
            services_.toastIn(message, view());
        else if (services_.toast)
            services_.toast(message);
        return;
    }

    // From here on the session uses what all live pages share.
    if (!LiveAudioClaim::shared().tryClaim(kClaimHolder)) {
        isPlaying_ = false;
        toggleSession();
        if (services_.toast) services_.toast(LiveAudioClaim::busyMessage());
        return;
    }
    if (VtGlobalOptionManager::shared().isMicRelay()) {
        services_.router->switchToMicrophone();
    } else {
        services_.router->switchToSystemAudio();
    }
    VtGlobalOptionManager::shared().isTranslate = true;

    if (sessionUsesSocket_) {
        requestRecognitionKey();
        return;
    }
    startEngine();
}

void VtTranslatePagerVC::requestRecognitionKey() {
    QPointer<VtTranslatePagerVC> weak(this);
    const QUuid session = translationSessionID_;
    services_.network->request(
        QStringLiteral("/api/Member/GetZEQToken"), HTTPMethod::get, nlohmann::json::object(),
        [weak, session](FResponseStatus status, std::optional<nlohmann::json> json, std::optional<QString>) {
            // A reply for a session that has stopped starts nothing.
            if (!weak || session != weak->translationSessionID_) return;
            QString key;
            if (status == FResponseStatus::success && json) {
                const nlohmann::json keyObject = dictionary(textOf(*json, "result"));
                key = textOf(keyObject, "asr_key");
            }
            if (key.isEmpty()) {
                printLog({QStringLiteral("识别密钥获取失败")});
                weak->isPlaying_ = false;
                weak->toggleSession();
                // A failed request was already reported by the REST client;
                // a reply without a key would otherwise stop without a word.
                if (status == FResponseStatus::success && weak->services_.toast)
                    weak->services_.toast(kNoKeyMessage);
                return;
            }
            weak->connectRecognitionSocket(key);
        });
}

void VtTranslatePagerVC::connectRecognitionSocket(const QString& key) {
    ZeqTool* socket = services_.recognitionSocket;
    QPointer<VtTranslatePagerVC> weak(this);
    const QUuid session = translationSessionID_;
    socket->socketisConnectedRelay = [weak, session](bool connected) {
        if (connected) {
            printLog({QStringLiteral("长连接建立")});
            return;
        }
        printLog({QStringLiteral("长链接断开")});
        if (weak && session == weak->translationSessionID_ && VtGlobalOptionManager::shared().isTranslate)
            weak->engineFailed(QStringLiteral("识别连接断开"));
    };
    socket->translateSubject = [weak, session](const QString& text) {
        printLog({QStringLiteral("长链接返回信息") + text});
        if (text.isEmpty() || !weak || session != weak->translationSessionID_) return;
        const nlohmann::json message = dictionary(text);
        const QString recognised = textOf(message, "text");
        bool isFinal = true;
        if (message.is_object()) {
            const auto type = message.find("type");
            if (type != message.end() && type->is_number_integer() && type->get<long long>() == 1) isFinal = false;
        }
        weak->recognisedText(recognised, isFinal);
    };
    socket->connect(key, sessionSource_.translationKey, sessionTarget_.translationKey);
    startCapture();
}

void VtTranslatePagerVC::startEngine() {
    WRSDKManager* engine = services_.engine;
    QPointer<VtTranslatePagerVC> weak(this);
    const QUuid session = translationSessionID_;
    // The engine calls these on its own threads: hop to the main thread and
    // drop what belongs to another session, or to one whose rows are gone.
    auto onMain = [weak, session](std::function<void(VtTranslatePagerVC&)> work) {
        ui::MainQueue::async([weak, session, work = std::move(work)] {
            if (weak && weak->takesResultsOf(session)) work(*weak);
        });
    };
    auto failed = [onMain, session](const SpeechFailure& failure) {
        onMain([failure, session](VtTranslatePagerVC& page) {
            if (session == page.translationSessionID_)
                page.engineFailed(failure.details);
            else
                page.endedSessionFailed(failure);
        });
    };
    auto lost = [onMain](const SpeechFailure& failure) {
        onMain([failure](VtTranslatePagerVC& page) { page.audioLost(failure); });
    };
    auto ended = [onMain, session] {
        onMain([session](VtTranslatePagerVC& page) {
            if (session == page.endedSessionID_) page.closeEndedSession();
        });
    };
    if (sessionMode_ == 2) {
        engine->stopRecognition();
        engine->setDelegate(this);
        engine->startRecognition(sessionSource_);
        engine->setDidSelectError(failed);
        engine->setDidLoseAudio(lost);
        engine->setDidSelectItem([onMain](const QString& text) {
            onMain([text](VtTranslatePagerVC& page) { page.recognisedText(text, false); });
        });
        engine->setDidSelectItemReslut([onMain](const QString& text) {
            if (text.isEmpty()) return;
            onMain([text](VtTranslatePagerVC& page) { page.recognisedText(text, true); });
        });
        engine->setDidEndSession(ended);
        return;
    }
    engine->stopTranslation();
    engine->setDelegate(this);
    engine->startTranslation(sessionSource_, sessionTarget_);
    engine->setDidSelectError(failed);
    engine->setDidLoseAudio(lost);
    auto result = [onMain](bool isFinal) {
        return [onMain, isFinal](const QString& source, const QString& translation) {
            if (source.isEmpty() && translation.isEmpty()) return;
            onMain([source, translation, isFinal](VtTranslatePagerVC& page) {
                page.showResult(source, translation, isFinal);
            });
        };
    };
    engine->setDidSelectItemTran(result(false));
    engine->setDidSelectItemTranReslut(result(true));
    engine->setDidEndSession(ended);
}

bool VtTranslatePagerVC::takesResultsOf(const QUuid& session) const {
    return session == translationSessionID_ || (!endedSessionID_.isNull() && session == endedSessionID_);
}

void VtTranslatePagerVC::engineReady() {
    printLog({QStringLiteral("初始化成功开始录音")});
    // Only a session of this page that is still starting captures.
    if (!isPlaying_ || saveModel_ || !LiveAudioClaim::shared().isHeldBy(kClaimHolder)) return;
    startCapture();
}

void VtTranslatePagerVC::startCapture() {
    fileName_ = services_.recording->newRecordingName();
    timeStr_ = 0;
    QPointer<VtTranslatePagerVC> weak(this);
    MCGCDTimer::shared().scheduledDispatchTimer(MCGCDTimer::sessionClockName, 1, true, [weak] {
        if (weak) weak->clockTick();
    });
    services_.recording->startRecording(fileName_);
    sessionRecording_ = true;
    services_.recorder->recorder().start();
    if (!services_.recorder->recorder().isStarted()) {
        // No audio would ever reach the engine: end the session and say so
        // rather than run a clock over silence.
        // The session ends as a click on the stop button ends it, so the
        // button reads "开始" again.
        printLog({QStringLiteral("音频输入无法打开，翻译已停止")});
        isPlaying_ = false;
        toggleSession();
        if (services_.toast) services_.toast(kNoAudioInputMessage);
        return;
    }

    // Runs on the capture thread: it reads nothing of the page, only what the
    // session fixed here.
    const bool toSocket = sessionUsesSocket_;
    ZeqTool* socket = services_.recognitionSocket;
    WRSDKManager* engine = services_.engine;
    services_.recorder->setAudioDataSubject([toSocket, socket, engine](QByteArrayView frame) {
        if (toSocket) {
            if (auto connection = socket->socket()) connection->write(frame.toByteArray());
        } else {
            engine->writeAudio(frame);
        }
    });
    createHistoryEntry();
}

void VtTranslatePagerVC::clockTick() {
    ++timeStr_;
    optionView_->timeLab()->setStringValue(MCGCDTimer::sessionClockText(timeStr_));
}

// ---- Results -----------------------------------------------------------------

void VtTranslatePagerVC::showResult(const QString& source, const QString& translation, bool isFinal) {
    VtTranslationHistoryDetailsModel row;
    row.sourceText = source;
    row.resultText = translation;
    row.index = startIndex_;
    if (isFirstData_ || dataArr_.empty()) {
        isFirstData_ = false;
        dataArr_.push_back(std::move(row));
        markRowChanged(int(dataArr_.size()) - 1, true);
    } else {
        dataArr_.back() = std::move(row);
        markRowChanged(int(dataArr_.size()) - 1, false);
    }
    services_.sharing->shareResult(source, translation, isFinal);
    if (!isFinal) return;
    isFirstData_ = true;
    const int index = startIndex_;
    ++startIndex_;
    saveHistory();
    if (!endedSessionID_.isNull()) {
        // The answer to the end of a stopped session: saved at once (the
        // stop has saved the rest), and not polished, as its reply would
        // come for a session that has stopped.
        historyWriter_->flush();
        return;
    }
    if (sessionMode_ == 0) polish(index, source);
}

void VtTranslatePagerVC::recognisedText(const QString& text, bool isFinal) {
    // The sentence number is taken now, when the text is recognised, so an
    // answer finds its own row whenever it comes.
    const SentenceRows::Ticket ticket = sentenceRows_.recognised(isFinal);
    translateSentence(text, ticket);
}

void VtTranslatePagerVC::translateSentence(const QString& text, const SentenceRows::Ticket& ticket) {
    const auto url = sentenceTranslation::translationUrl(Defaults::shared().get(DefaultsKeys::secretList()),
                                                         sessionSource_, sessionTarget_);
    if (!url) {
        printLog({QStringLiteral("翻译语言无效，未发送")});
        return;
    }
    QPointer<VtTranslatePagerVC> weak(this);
    const QUuid session = rowsSession();
    services_.network->request(
        *url, HTTPMethod::post, {{"text", sentenceTranslation::removeSpacesAfterPunctuation(text)}},
        [weak, session, ticket](FResponseStatus, std::optional<nlohmann::json> json, std::optional<QString>) {
            if (!json) return;
            ui::MainQueue::async([weak, session, ticket, answer = std::move(*json)] {
                if (!weak) return;
                // The running session's, or a sentence the engine heard last
                // in the stopped one that still shows.
                const bool running = weak->isPlaying_ && session == weak->translationSessionID_;
                const bool ended = !weak->endedSessionID_.isNull() && session == weak->endedSessionID_;
                if (!running && !ended) return;
                weak->showTranslatedSentence(answer, ticket);
            });
        });
}

void VtTranslatePagerVC::showTranslatedSentence(const nlohmann::json& answer, const SentenceRows::Ticket& ticket) {
    const QString source = textOf(answer, "text");
    const QString translation = textOf(answer, "translated_text");
    if (source.isEmpty() || translation.isEmpty()) return;
    VtTranslationHistoryDetailsModel row;
    row.sourceText = source;
    row.resultText = translation;
    const auto change = sentenceRows_.apply(ticket, std::move(row), dataArr_);
    if (!change) return; // older than what its row shows, or its sentence is done
    startIndex_ = sentenceRows_.currentSentence();
    markRowChanged(change->row, change->inserted);
    services_.sharing->shareResult(source, translation, ticket.isFinal);
    if (!ticket.isFinal) return;
    saveHistory();
    if (!endedSessionID_.isNull()) historyWriter_->flush();
}

void VtTranslatePagerVC::polish(int index, const QString& sourceText) {
    if (sourceText.isEmpty() || sessionTarget_.name.isEmpty()) return;
    QPointer<VtTranslatePagerVC> weak(this);
    const QUuid session = translationSessionID_;
    services_.network->request(
        QStringLiteral("/api/Ai/GetPolish"), HTTPMethod::post, {{"text", sourceText}, {"to", sessionTarget_.name}},
        [weak, session, index, sourceText](FResponseStatus status, std::optional<nlohmann::json> json,
                                           std::optional<QString>) {
            if (status != FResponseStatus::success || !json) return;
            const QString polished = textOf(*json, "result");
            if (polished.isEmpty()) return;
            ui::MainQueue::async([weak, session, index, sourceText, polished] {
                if (!weak || session != weak->translationSessionID_) return;
                auto& rows = weak->dataArr_;
                for (size_t i = 0; i < rows.size(); ++i) {
                    if (rows[i].index != index || rows[i].sourceText != sourceText) continue;
                    rows[i].resultText = polished;
                    weak->markRowChanged(int(i), false);
                    weak->saveHistory();
                    return;
                }
            });
        });
}

// ---- History -----------------------------------------------------------------

void VtTranslatePagerVC::createHistoryEntry() {
    VtHistoryListModel entry;
    entry.timeStr = nowSeconds();
    entry.time = currentDateTimeString();
    entry.title = historyTitle(VtGlobalOptionManager::shared().isMicRelay(), sessionMode_);
    entry.fileName = fileName_;
    entry.index = 0;
    entry.type = 0;
    saveModel_ = entry;
    // The writer takes the rows as they stand when it writes: a sentence
    // costs no copy of the session.
    historyWriter_->begin(entry, [this] { return dataArr_; });
}

void VtTranslatePagerVC::saveHistory() {
    if (!saveModel_) return;
    historyWriter_->changed();
}

// ---- Stop ----------------------------------------------------------------------

void VtTranslatePagerVC::engineFailed(const QString& what) {
    printLog({QStringLiteral("翻译引擎失败：") + what});
    if (!VtGlobalOptionManager::shared().isTranslate || !LiveAudioClaim::shared().isHeldBy(kClaimHolder)) return;
    // The session ends as a click on the stop button ends it: the clock
    // stops, the button reads "开始" again, and the user learns the cause.
    if (isPlaying_) {
        isPlaying_ = false;
        toggleSession();
    } else {
        stopSession();
    }
    if (!failureReported_ && services_.toast) services_.toast(speechFailureMessage(what, kEngineLostMessage));
    failureReported_ = true;
}

void VtTranslatePagerVC::stopEngine(int mode, bool socketEngine) {
    if (mode == 2 && socketEngine) {
        ZeqTool* socket = services_.recognitionSocket;
        if (auto connection = socket->socket()) {
            socket->setSocket(nullptr);
            connection->disconnect(1000);
        }
    } else if (mode == 2) {
        services_.engine->stopRecognition();
    } else {
        services_.engine->stopTranslation();
    }
}

void VtTranslatePagerVC::stopSession() {
    const QUuid stopped = std::exchange(translationSessionID_, QUuid::createUuid());
    LiveAudioClaim& claim = LiveAudioClaim::shared();
    const bool sessionRan = claim.isHeldBy(kClaimHolder);
    if (sessionRan) {
        // The speech engine answers the end of the audio after the stop (the
        // maker's socket is closed and answers nothing more).
        if (!sessionUsesSocket_) endedSessionID_ = stopped;
        // The user's devices and input volume, exactly as they were.
        services_.router->restoreUserDevices();
        VtGlobalOptionManager::shared().isTranslate = false;
        MCGCDTimer::shared().cancelTimer(MCGCDTimer::sessionClockName);
        services_.recorder->recorder().stop(true);
        services_.recorder->setAudioDataSubject(nullptr);
        stopEngine(sessionMode_, sessionUsesSocket_);
    }
    saveHistory();
    historyWriter_->flush();
    if (sessionRecording_) {
        services_.recording->stopRecording();
        // A session without sentences keeps no recording; only this
        // session's own recording is ever deleted. Sentences the engine
        // still answers may yet come: then it is decided when they are done.
        if (dataArr_.empty()) {
            if (endedSessionID_.isNull())
                services_.recording->deleteRecording(fileName_);
            else
                recordingDeletionPending_ = true;
        }
        sessionRecording_ = false;
    }
    // Never left looking saved: the user learns it is not (or that it waits
    // to be saved, and later that it was), and where its recording stays.
    if (sessionRan && !dataArr_.empty() && !historyWriter_->isSaved())
        showSessionSaveState(view(), services_.recording->recordingPath(fileName_), historyWriter_->keyName(),
                             historyWriter_->savedFileName());
    claim.release(kClaimHolder);
}

void VtTranslatePagerVC::endedSessionFailed(const SpeechFailure& failure) {
    printLog({QStringLiteral("结束后翻译引擎失败：") + failure.details});
    // The stop has saved what was heard; the user learns, in this window
    // until read, that its end is missing and how much. Its recording, the
    // only copy of what the service never heard, stays with its entry.
    recordingDeletionPending_ = false;
    if (!failureReported_)
        services_.notice(speechFailureAfterStopMessage(lost_.atEnd(failure)),
                         services_.recording->recordingPath(fileName_), view());
    failureReported_ = true;
}

void VtTranslatePagerVC::audioLost(const SpeechFailure& lost) {
    printLog({QStringLiteral("语音未得到识别：") + QString::number(lost.unheardSeconds, 'f', 1) + QStringLiteral(" s")});
    if (const auto told = lost_.add(lost))
        services_.notice(audioLostMessage(*told), services_.recording->recordingPath(fileName_), view());
}

void VtTranslatePagerVC::closeEndedSession() {
    if (endedSessionID_.isNull()) return;
    endedSessionID_ = QUuid();
    historyWriter_->flush();
    if (recordingDeletionPending_ && dataArr_.empty()) services_.recording->deleteRecording(fileName_);
    recordingDeletionPending_ = false;
}

void VtTranslatePagerVC::teardown() {
    if (tornDown_) return;
    tornDown_ = true;
    if (isViewLoaded() && isPlaying_) {
        isPlaying_ = false;
        toggleSession();
    }
    // A closed page (a closed window, a sign-out) takes nothing more.
    closeEndedSession();
    LiveAudioClaim& claim = LiveAudioClaim::shared();
    if (isViewLoaded() && (claim.isFree() || claim.isHeldBy(kClaimHolder))) stopEngine(sessionMode_, sessionUsesSocket_);
    ui::NotificationCenter::defaultCenter().removeObserver(this);
    historyWriter_->finish();
}
