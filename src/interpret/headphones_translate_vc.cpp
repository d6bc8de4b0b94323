#include "interpret/headphones_translate_vc.h"

#include "store/defaults.h"
#include "api/preference_keys.h"
#include "api/vt_global_option_manager.h"
#include "common/print_log.h"
#include "history/session_history_writer.h"
#include "interpret/translate_cell.h"
#include "shell/loading_view.h"
#include "platform/appkit/font.h"
#include "platform/appkit/main_queue.h"
#include "platform/speechsdk/audio_config.h"
#include "platform/speechsdk/recognizer.h"
#include "shell/custom_button.h"
#include "shell/store_write_alerts.h"
#include "voice/live_audio_claim.h"
#include "voice/recording_tool.h"
#include "voice/subtitle_tool.h"
#include "voice/vt_audio_device_manager.h"
#include "voice/vt_recorder_manager.h"
#include "voice/wr_sdk_ej_manager.h"
#include "voice/wr_sdk_manager.h"

#include <utility>


namespace {

const QString kTokenFailedMessage = QStringLiteral("语音服务连接失败，本次翻译已停止");

} // namespace

HeadphonesTranslateVC::HeadphonesTranslateVC() : HeadphonesTranslateVC(LiveSessionServices::shared()) {}

HeadphonesTranslateVC::HeadphonesTranslateVC(LiveSessionServices services)
    : LiveWindowPage(std::move(services), QStringLiteral("HeadphonesTranslateVC"), kSizeKey) {
    azTokenManager_ = newTokenManager();
}

AzTokenManager* HeadphonesTranslateVC::newTokenManager() {
    auto* manager = new AzTokenManager(this);
    manager->setNetworkTool(services_.network);
    return manager;
}

// The engine speaks on its own thread: closing never waits for a sentence.
// A closed page is a stop like 结束: the session takes the engine's last
// answers into the entry made at its start without the page.
HeadphonesTranslateVC::~HeadphonesTranslateVC() {
    stopTranslation();
    if (shownSession()) shownSession()->hide();
}

// ---- Page ----------------------------------------------------------------------

void HeadphonesTranslateVC::viewDidLoad() {
    LiveWindowPage::viewDidLoad();
    buildFrame({kTitle, QStringLiteral("翻译设置"), QStringLiteral("原语言"), QStringLiteral("译语言"), 40});
    QPointer<HeadphonesTranslateVC> weak(this);
    languageLeftBtn()->action = [weak](ui::PopUpButton*) {
        if (weak) weak->toSelct();
    };
    languageRightBtn()->action = [weak](ui::PopUpButton*) {
        if (weak) weak->toSelct1();
    };

    tipView()->showOver(view(), QStringLiteral("语言加载中..."), LoadingView::Clicks::passedThrough);
    requestLanguages();

    // Headphones translation listens to the microphone: opening the page
    // makes it the audio source of every page until the user picks another.
    VtGlobalOptionManager::shared().setIsMicRelay(true);
    restoreSize();
}

void HeadphonesTranslateVC::requestLanguages() {
    QPointer<HeadphonesTranslateVC> weak(this);
    if (leftLanguages_.empty()) {
        loadLanguages(1, [weak](std::vector<LanguageListModel> list) {
            if (!weak) return;
            weak->leftLanguages_ = std::move(list);
            fillLanguages(weak->languageLeftBtn(), weak->leftLanguages_,
                          Defaults::shared().get(DefaultsKeys::ejLeftModel()), kDefaultSource);
        });
    }
    if (rightLanguages_.empty()) {
        loadLanguages(2, [weak](std::vector<LanguageListModel> list) {
            if (!weak) return;
            weak->rightLanguages_ = std::move(list);
            fillLanguages(weak->languageRightBtn(), weak->rightLanguages_,
                          Defaults::shared().get(DefaultsKeys::ejRightModel()), kDefaultTarget);
        });
    }
}

void HeadphonesTranslateVC::toSelct() {
    if (auto chosen = selectedLanguage(languageLeftBtn(), leftLanguages_))
        Defaults::shared().set(DefaultsKeys::ejLeftModel(), *chosen);
}

void HeadphonesTranslateVC::toSelct1() {
    if (auto chosen = selectedLanguage(languageRightBtn(), rightLanguages_))
        Defaults::shared().set(DefaultsKeys::ejRightModel(), *chosen);
}

// ---- Start and stop ------------------------------------------------------------

void HeadphonesTranslateVC::didTap1() {
    if (!isPlaying_ && !startAllowed(selectedLanguage(languageLeftBtn(), leftLanguages_) &&
                                     selectedLanguage(languageRightBtn(), rightLanguages_)))
        return;
    isPlaying_ = !isPlaying_;
    toggleTranslation();
}

void HeadphonesTranslateVC::toggleTranslation() {
    showToggle(isPlaying_);
    if (isPlaying_) {
        startTranslation();
    } else {
        stopTranslation();
    }
}

void HeadphonesTranslateVC::startTranslation() {
    leftModel_ = selectedLanguage(languageLeftBtn(), leftLanguages_);
    rightModel_ = selectedLanguage(languageRightBtn(), rightLanguages_);
    if (!leftModel_ || !rightModel_ || !LiveAudioClaim::shared().tryClaim(claimHolder_)) {
        isPlaying_ = false;
        showToggle(false);
        return;
    }
    // The session shown before gives way; its last answers still go into
    // its own entry, and its recording stays with that entry.
    LiveSession::Facts facts;
    facts.source = *leftModel_;
    facts.target = *rightModel_;
    facts.keepRecordingWithoutRows = true;
    beginSession(facts);

    if (VtGlobalOptionManager::shared().isMicRelay()) {
        services_.router->switchToMicrophone();
    } else {
        services_.router->switchToSystemAudio();
    }
    VtGlobalOptionManager::shared().isTranslate = true;

    installEngineClosures();
    engineStarted_ = false;
    azTokenManager_->delegate = this;
    azTokenManager_->action = 1;
    azTokenManager_->retry = 0;
    azTokenManager_->performRequest();
    startCapture();
}

void HeadphonesTranslateVC::installEngineClosures() {
    // The engine calls these on its own threads: they hop to the main thread
    // and reach the session they were set for, running or stopped, whatever
    // the page does by then.
    auto onSession = sessionHop();
    WRSDKEJManager* engine = services_.ejEngine;
    auto result = [onSession, engine](bool isFinal) {
        return [onSession, engine, isFinal](const QString& source, const QString& translation) {
            onSession([engine, source, translation, isFinal](LiveSession& session) {
                // Spoken in arrival order on the engine's own thread; not once
                // the user has stopped (the answer to the end of the audio is
                // shown and saved).
                if (isFinal && session.isRunning()) engine->speakInTurn(translation);
                session.showResult(source, translation, isFinal);
            });
        };
    };
    engine->setDidSelectItemTran(result(false));
    engine->setDidSelectItemTranReslut(result(true));
    // A cancelled recogniser hears nothing more: the session ends, and the
    // user learns why; after the stop, that the saved session lacks its end.
    engine->setDidSelectError(sessionFailedClosure());
    engine->setDidLoseAudio(sessionLostAudioClosure());
    engine->setDidEndSession(sessionEndedClosure());
    engine->setDidConnect(sessionConnectedClosure());
}

void HeadphonesTranslateVC::startCapture() {
    fileName_ = services_.recording->newRecordingName();
    timeStr_ = 0;
    services_.recording->startRecording(fileName_);
    services_.recorder->recorder().start();
    // The recogniser reads the input device itself; the frames go to its
    // stream as well, which is dropped when there is none.
    WRSDKEJManager* engine = services_.ejEngine;
    services_.recorder->setAudioDataSubject([engine](QByteArrayView frame) {
        if (auto stream = engine->inputStream()) stream->write(frame.data(), frame.size());
    });

    VtHistoryListModel entry;
    entry.title = kTitle;
    entry.fileName = fileName_;
    entry.index = 0;
    entry.type = kHistoryType;
    shownSession()->recordingStarted(fileName_);
    shownSession()->begin(entry, LiveSession::EntryWrite::atStart);
    captureRunning();
}

void HeadphonesTranslateVC::stopTranslation() {
    if (!sessionLive_) return;
    const bool engineRan = LiveAudioClaim::shared().isHeldBy(claimHolder_);
    endSession();
    if (engineRan) {
        // The user's devices and input volume, exactly as they were.
        services_.router->restoreUserDevices();
        VtGlobalOptionManager::shared().isTranslate = false;
        services_.recording->stopRecording();
        cancelClock();
        services_.recorder->recorder().stop(true);
        services_.recorder->setAudioDataSubject(nullptr);
        services_.ejEngine->stopTranslation();
    }
    // Stopping a manager does not cancel a request in flight, whose reply
    // would schedule the next refresh: the retired manager goes with it.
    // Deleted later, as this may run inside one of its own callbacks.
    AzTokenManager* retired = std::exchange(azTokenManager_, newTokenManager());
    retired->stop();
    retired->delegate = nullptr;
    retired->deleteLater();
    // The engine answers the end of the audio after the stop: the session
    // takes those answers, into its own entry.
    stopShownSession(engineRan && engineStarted_);
    LiveAudioClaim::shared().release(claimHolder_);
}

// ---- Keys ----------------------------------------------------------------------

void HeadphonesTranslateVC::tokenReceived(const AzTokenModel& model) {
    // A key that arrives after the stop starts nothing.
    if (!sessionLive_ || !leftModel_ || !rightModel_) return;
    engineStarted_ = true;
    services_.ejEngine->token = model.token;
    services_.ejEngine->region = model.area;
    services_.ejEngine->startTranslation(*leftModel_, *rightModel_, QString());
}

void HeadphonesTranslateVC::tokenRefreshed(const AzTokenModel& model) {
    if (!sessionLive_) return;
    // A key that comes as a refresh to a session whose engine has not
    // started (one fetched again meanwhile) starts it, or nothing ever would.
    if (!engineStarted_) {
        tokenReceived(model);
        return;
    }
    if (auto recognizer = services_.ejEngine->translation()) recognizer->setAuthorizationToken(model.token);
    if (services_.engine && services_.engine->reco) services_.engine->reco->setAuthorizationToken(model.token);
}

void HeadphonesTranslateVC::tokenFailed(const QString& detail) {
    if (!sessionLive_) return;
    printLog({QStringLiteral("耳机翻译密钥获取失败：") + detail});
    // The session ends as a click on its button ends it (the button reads
    // 开始识别 again), and the user learns why in this window.
    reportEngineError(detail.isEmpty() ? kTokenFailedMessage : detail);
}

// ---- Table ---------------------------------------------------------------------

ui::View* HeadphonesTranslateVC::tableViewViewForTableColumn(ui::TableView* table, ui::TableColumn*, int row) {
    auto* cell =
        qobject_cast<TranslateEjCell*>(table->makeViewWithIdentifier(TranslateEjCell::reuseIdentifier, this));
    if (!cell) cell = new TranslateEjCell;
    const auto& rows = shownRows();
    if (row >= 0 && row < int(rows.size())) cell->setModel(rows[size_t(row)]);
    const ui::Font font = ui::Font::systemFont(rowFontSize());
    cell->sourceLab()->setFont(font);
    cell->targetLab()->setFont(font);
    cell->setNeedsLayout();
    return cell;
}
