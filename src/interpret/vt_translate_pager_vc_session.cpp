// The interpretation session of the floating subtitle page: start, engines,
// results, polishing, sharing, history and stop.

#include "store/defaults.h"
#include "api/preference_keys.h"
#include "api/user_base_model.h"
#include "common/json_helpers.h"
#include "common/print_log.h"
#include "history/session_history_writer.h"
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
#include <memory>
#include <utility>

namespace {

const QString kEngineLostMessage = QStringLiteral("翻译服务连接中断，本次翻译已停止");
const QString kNoKeyMessage = QStringLiteral("识别服务暂不可用，请稍后再试");
const QString kNoLanguageMessage = QStringLiteral("语言列表未加载，请稍后再试");
const QString kNoAudioInputMessage = QStringLiteral("无法打开音频输入，请检查声音设备后再试");

double nowSeconds() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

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

    translationSessionID_ = QUuid::createUuid();
    saveModel_.reset();
    sessionRecording_ = false;

    leftModel_ = source;
    rightModel_ = target;
    sessionSource_ = *source;
    sessionTarget_ = *target;
    const int selectedMode = optionView_->typeBtn()->indexOfSelectedItem();
    translationType_ = (selectedMode >= 0 && selectedMode <= 2) ? selectedMode : translationType_;
    sessionMode_ = translationType_;
    sessionUsesSocket_ = usesRecognitionSocket();
    showNewSession();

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
    // The page tells what failed, in its own window.
    FNetworkTool::RequestOptions quiet;
    quiet.quiet = true;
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
                weak->engineFailed(status == FResponseStatus::failure ? AzTokenManager::kUnreachableMessage
                                                                       : kNoKeyMessage);
                return;
            }
            weak->connectRecognitionSocket(key);
        },
        quiet);
}

void VtTranslatePagerVC::connectRecognitionSocket(const QString& key) {
    ZeqTool* socket = services_.recognitionSocket;
    QPointer<VtTranslatePagerVC> weak(this);
    const QUuid session = translationSessionID_;
    std::weak_ptr<LiveSession> record = session_;
    // The upgrade alone is no answer (a proxy or a stalled service gives it
    // too): the service is there once it says something. A connection that
    // never opened was never reached; one that opened and went was cut.
    auto opened = std::make_shared<bool>(false);
    socket->socketisConnectedRelay = [weak, session, opened](bool connected) {
        if (connected) {
            printLog({QStringLiteral("长连接建立")});
            *opened = true;
            return;
        }
        printLog({QStringLiteral("长链接断开")});
        if (weak && session == weak->translationSessionID_ && VtGlobalOptionManager::shared().isTranslate)
            weak->engineFailed(*opened ? QStringLiteral("识别连接断开") : AzTokenManager::kUnreachableMessage);
    };
    socket->translateSubject = [record](const QString& text) {
        printLog({QStringLiteral("长链接返回信息") + text});
        const auto running = record.lock();
        if (!running) return;
        running->serviceAnswered();
        if (text.isEmpty() || !running->isRunning()) return;
        const nlohmann::json message = dictionary(text);
        const QString recognised = textOf(message, "text");
        bool isFinal = true;
        if (message.is_object()) {
            const auto type = message.find("type");
            if (type != message.end() && type->is_number_integer() && type->get<long long>() == 1) isFinal = false;
        }
        running->recognisedText(recognised, isFinal);
    };
    socket->connect(key, sessionSource_.translationKey, sessionTarget_.translationKey);
    startCapture();
}

void VtTranslatePagerVC::startEngine() {
    WRSDKManager* engine = services_.engine;
    QPointer<VtTranslatePagerVC> weak(this);
    const QUuid session = translationSessionID_;
    // The engine calls these on its own threads: they hop to the main thread
    // and reach the session they were set for, running or stopped, whatever
    // the page shows by then, until it has closed.
    const std::weak_ptr<LiveSession> record = session_;
    auto onSession = [record](std::function<void(LiveSession&)> work) {
        ui::MainQueue::async([record, work = std::move(work)] {
            if (const auto target = record.lock()) work(*target);
        });
    };
    auto failed = [weak, record, session](const SpeechFailure& failure) {
        ui::MainQueue::async([weak, record, session, failure] {
            if (weak && session == weak->translationSessionID_) {
                weak->engineFailed(failure);
            } else if (const auto stopped = record.lock()) {
                stopped->failedAfterStop(failure);
            }
        });
    };
    auto lost = [onSession](const SpeechFailure& failure) {
        onSession([failure](LiveSession& target) { target.audioLost(failure); });
    };
    auto ended = [onSession] { onSession([](LiveSession& stopped) { stopped.engineEnded(); }); };
    auto connected = [onSession] { onSession([](LiveSession& running) { running.serviceAnswered(); }); };
    if (sessionMode_ == 2) {
        engine->stopRecognition();
        engine->setDelegate(this);
        engine->startRecognition(sessionSource_);
        engine->setDidSelectError(failed);
        engine->setDidLoseAudio(lost);
        engine->setDidSelectItem([onSession](const QString& text) {
            onSession([text](LiveSession& target) { target.recognisedText(text, false); });
        });
        engine->setDidSelectItemReslut([onSession](const QString& text) {
            onSession([text](LiveSession& target) { target.recognisedText(text, true); });
        });
        engine->setDidEndSession(ended);
        engine->setDidConnect(connected);
        return;
    }
    engine->stopTranslation();
    engine->setDelegate(this);
    engine->startTranslation(sessionSource_, sessionTarget_);
    engine->setDidSelectError(failed);
    engine->setDidLoseAudio(lost);
    auto result = [onSession](bool isFinal) {
        return [onSession, isFinal](const QString& source, const QString& translation) {
            onSession([source, translation, isFinal](LiveSession& target) {
                target.showResult(source, translation, isFinal);
            });
        };
    };
    engine->setDidSelectItemTran(result(false));
    engine->setDidSelectItemTranReslut(result(true));
    engine->setDidEndSession(ended);
    engine->setDidConnect(connected);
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
    // The clock runs once the service has answered (it may have already).
    if (!session_->isConnecting()) startClock();
    services_.recording->startRecording(fileName_);
    sessionRecording_ = true;
    session_->recordingStarted(fileName_);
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

void VtTranslatePagerVC::startClock() {
    if (!isPlaying_ || MCGCDTimer::shared().hasTimer(MCGCDTimer::sessionClockName)) return;
    optionView_->timeLab()->setStringValue(MCGCDTimer::sessionClockText(timeStr_));
    QPointer<VtTranslatePagerVC> weak(this);
    MCGCDTimer::shared().scheduledDispatchTimer(MCGCDTimer::sessionClockName, 1, true, [weak] {
        if (weak) weak->clockTick();
    });
}

void VtTranslatePagerVC::clockTick() {
    ++timeStr_;
    optionView_->timeLab()->setStringValue(MCGCDTimer::sessionClockText(timeStr_));
}

// ---- Results -----------------------------------------------------------------

void VtTranslatePagerVC::showNewSession() {
    if (session_) session_->hide();
    LiveSession::Facts facts;
    facts.id = translationSessionID_;
    facts.polish = sessionMode_ == 0;
    facts.source = sessionSource_;
    facts.target = sessionTarget_;
    session_ = LiveSession::make(facts, services_);
    QPointer<VtTranslatePagerVC> weak(this);
    LiveSession::Viewer viewer;
    viewer.page = view();
    viewer.rowChanged = [weak](int row, bool inserted) {
        if (!weak) return;
        weak->markRowChanged(row, inserted);
        // Rows that come after the stop cover the start hint.
        if (weak->isViewLoaded()) weak->updateHints();
    };
    viewer.rowRemoved = [weak](int, const LiveSession::Row&) {
        if (!weak) return;
        weak->markAllRowsChanged();
        if (weak->isViewLoaded()) weak->updateHints();
    };
    viewer.answered = [weak] {
        // Capture may still be opening: the clock starts with it then.
        if (weak && weak->sessionRecording_) weak->startClock();
    };
    session_->show(std::move(viewer));
    markAllRowsChanged();
    // Until the service answers, the page says it is connecting; one that
    // does not answer ends the session as any failure, told.
    timeStr_ = 0;
    optionView_->timeLab()->setStringValue(LiveSession::kConnectingText);
    const QUuid session = translationSessionID_;
    session_->awaitService([weak, session](const SpeechFailure& failure) {
        if (weak && session == weak->translationSessionID_) weak->engineFailed(failure);
    });
}

void VtTranslatePagerVC::showResult(const QString& source, const QString& translation, bool isFinal) {
    if (session_) session_->showResult(source, translation, isFinal);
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
    session_->begin(entry, LiveSession::EntryWrite::atStart);
}

// ---- Stop ----------------------------------------------------------------------

void VtTranslatePagerVC::engineFailed(const QString& what) { engineFailed(SpeechFailure{what}); }

void VtTranslatePagerVC::engineFailed(const SpeechFailure& failure) {
    printLog({QStringLiteral("翻译引擎失败：") + failure.details});
    if (!VtGlobalOptionManager::shared().isTranslate || !LiveAudioClaim::shared().isHeldBy(kClaimHolder)) return;
    // The session ends as a click on the stop button ends it: the clock
    // stops, the button reads "开始" again, and the user learns the cause.
    if (isPlaying_) {
        isPlaying_ = false;
        toggleSession();
    } else {
        stopSession();
    }
    if (session_) session_->failedWhileRunning(failure, kEngineLostMessage);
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
    translationSessionID_ = QUuid::createUuid();
    LiveAudioClaim& claim = LiveAudioClaim::shared();
    const bool sessionRan = claim.isHeldBy(kClaimHolder);
    if (sessionRan) {
        // The user's devices and input volume, exactly as they were.
        services_.router->restoreUserDevices();
        VtGlobalOptionManager::shared().isTranslate = false;
        MCGCDTimer::shared().cancelTimer(MCGCDTimer::sessionClockName);
        services_.recorder->recorder().stop(true);
        services_.recorder->setAudioDataSubject(nullptr);
        stopEngine(sessionMode_, sessionUsesSocket_);
    }
    if (sessionRecording_) {
        services_.recording->stopRecording();
        sessionRecording_ = false;
    }
    // A start the service never answered leaves the clock as before it.
    if (session_ && session_->isConnecting())
        optionView_->timeLab()->setStringValue(MCGCDTimer::sessionClockText(0));
    if (session_) {
        // The speech engine answers the end of the audio after the stop (the
        // maker's socket is closed and answers nothing more); the session
        // saves what it has and waits for that, and for the translations of
        // its last sentences, on its own.
        session_->stop(sessionRan && !sessionUsesSocket_, lateAnswerBoundMs_);
        // Never left looking saved: the user learns it is not (or that it
        // waits to be saved, and later that it was), and where its recording
        // stays.
        SessionHistoryWriter* writer = session_->writer();
        if (sessionRan && !session_->rows().empty() && !writer->isSaved())
            showSessionSaveState(view(), services_.recording->recordingPath(fileName_), writer->keyName(),
                                 writer->savedFileName());
    }
    claim.release(kClaimHolder);
}

void VtTranslatePagerVC::teardown() {
    if (tornDown_) return;
    tornDown_ = true;
    if (isViewLoaded() && isPlaying_) {
        isPlaying_ = false;
        toggleSession();
    }
    // A closed page shows nothing more; the session it stopped still takes
    // its last answers, into its own entry, on its own.
    if (session_) session_->hide();
    LiveAudioClaim& claim = LiveAudioClaim::shared();
    if (isViewLoaded() && (claim.isFree() || claim.isHeldBy(kClaimHolder))) stopEngine(sessionMode_, sessionUsesSocket_);
    ui::NotificationCenter::defaultCenter().removeObserver(this);
}
