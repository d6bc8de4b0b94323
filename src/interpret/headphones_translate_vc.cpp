#include "interpret/headphones_translate_vc.h"

#include "api/defaults.h"
#include "api/preference_keys.h"
#include "api/vt_global_option_manager.h"
#include "common/print_log.h"
#include "history/current_date_time_string.h"
#include "interpret/session_history_writer.h"
#include "interpret/translate_cell.h"
#include "platform/appkit/font.h"
#include "platform/appkit/main_queue.h"
#include "platform/speechsdk/audio_config.h"
#include "platform/speechsdk/recognizer.h"
#include "shell/custom_button.h"
#include "voice/live_audio_claim.h"
#include "voice/recording_tool.h"
#include "voice/vt_audio_device_manager.h"
#include "voice/vt_recorder_manager.h"
#include "voice/wr_sdk_ej_manager.h"
#include "voice/wr_sdk_manager.h"

#include <QDateTime>

namespace {

const QString kNoLanguageMessage = QStringLiteral("语言列表未加载，请稍后再试");
const QString kTokenFailedMessage = QStringLiteral("语音服务连接失败，本次翻译已停止");

double nowSeconds() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

QString instanceName(const void* page) {
    return QStringLiteral("HeadphonesTranslateVC#%1").arg(quintptr(page), 0, 16);
}

} // namespace

HeadphonesTranslateVC::HeadphonesTranslateVC() : HeadphonesTranslateVC(LiveWindowServices::shared()) {}

HeadphonesTranslateVC::HeadphonesTranslateVC(LiveWindowServices services)
    : LiveWindowPage(std::move(services), instanceName(this), kSizeKey), azTokenManager_(this) {
    azTokenManager_.setNetworkTool(services_.network);
    historyWriter_ = new SessionHistoryWriter(this);
    speaking_.setMaxThreadCount(1);
}

HeadphonesTranslateVC::~HeadphonesTranslateVC() {
    stopTranslation();
    speaking_.clear();
    speaking_.waitForDone();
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

    showTipView(QStringLiteral("语言加载中..."));
    loadLanguages(1, [weak](std::vector<LanguageListModel> list) {
        if (!weak) return;
        weak->leftLanguages_ = std::move(list);
        fillLanguages(weak->languageLeftBtn(), weak->leftLanguages_, Defaults::shared().get(DefaultsKeys::ejLeftModel()),
                      kDefaultSource);
    });
    loadLanguages(2, [weak](std::vector<LanguageListModel> list) {
        if (!weak) return;
        weak->rightLanguages_ = std::move(list);
        fillLanguages(weak->languageRightBtn(), weak->rightLanguages_,
                      Defaults::shared().get(DefaultsKeys::ejRightModel()), kDefaultTarget);
    });

    // Headphones translation listens to the microphone: opening the page
    // makes it the audio source of every page until the user picks another.
    VtGlobalOptionManager::shared().setIsMicRelay(true);
    restoreSize();
}

void HeadphonesTranslateVC::toSelct() {
    if (auto chosen = selectedEntry(languageLeftBtn(), leftLanguages_))
        Defaults::shared().set(DefaultsKeys::ejLeftModel(), *chosen);
}

void HeadphonesTranslateVC::toSelct1() {
    if (auto chosen = selectedEntry(languageRightBtn(), rightLanguages_))
        Defaults::shared().set(DefaultsKeys::ejRightModel(), *chosen);
}

// ---- Start and stop ------------------------------------------------------------

void HeadphonesTranslateVC::didTap1() {
    if (!isPlaying_) {
        // Refused starts leave everything as it is, the button included.
        if (!mayStart()) {
            if (services_.toast) services_.toast(LiveAudioClaim::busyMessage());
            return;
        }
        if (!selectedEntry(languageLeftBtn(), leftLanguages_) || !selectedEntry(languageRightBtn(), rightLanguages_)) {
            if (services_.toast) services_.toast(kNoLanguageMessage);
            return;
        }
    }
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
    leftModel_ = selectedEntry(languageLeftBtn(), leftLanguages_);
    rightModel_ = selectedEntry(languageRightBtn(), rightLanguages_);
    if (!leftModel_ || !rightModel_ || !LiveAudioClaim::shared().tryClaim(claimHolder_)) {
        isPlaying_ = false;
        showToggle(false);
        return;
    }
    dataArr_.clear();
    isFirstData_ = true;
    markAllRowsChanged();
    sessionID_ = QUuid::createUuid();
    sessionRunning_ = true;
    resetEngineErrorReport();

    if (VtGlobalOptionManager::shared().isMicRelay()) {
        services_.router->switchToMicrophone();
    } else {
        services_.router->switchToSystemAudio();
    }
    VtGlobalOptionManager::shared().isTranslate = true;

    installEngineClosures();
    azTokenManager_.delegate = this;
    azTokenManager_.action = 1;
    azTokenManager_.retry = 0;
    azTokenManager_.performRequest();
    startCapture();
}

void HeadphonesTranslateVC::installEngineClosures() {
    // The engine calls these on its own threads: hop to the main thread and
    // drop what belongs to another session or page.
    QPointer<HeadphonesTranslateVC> weak(this);
    const QUuid session = sessionID_;
    auto onMain = [weak, session](std::function<void(HeadphonesTranslateVC&)> work) {
        ui::MainQueue::async([weak, session, work = std::move(work)] {
            if (weak && weak->sessionRunning_ && session == weak->sessionID_) work(*weak);
        });
    };
    auto result = [onMain](bool isFinal) {
        return [onMain, isFinal](const QString& source, const QString& translation) {
            onMain([source, translation, isFinal](HeadphonesTranslateVC& page) {
                if (isFinal) {
                    page.showFinal(source, translation);
                } else {
                    page.showPartial(source, translation);
                }
            });
        };
    };
    services_.ejEngine->setDidSelectItemTran(result(false));
    services_.ejEngine->setDidSelectItemTranReslut(result(true));
    services_.ejEngine->setDidSelectError([onMain](const QString& text) {
        onMain([text](HeadphonesTranslateVC& page) { page.handleError(text); });
    });
}

void HeadphonesTranslateVC::startCapture() {
    fileName_ = services_.recording->newRecordingName();
    timeStr_ = 0;
    startClock();
    services_.recording->startRecording(fileName_);
    services_.recorder->recorder().start();
    // The recogniser reads the input device itself; the frames go to its
    // stream as well, which is dropped when there is none.
    WRSDKEJManager* engine = services_.ejEngine;
    services_.recorder->setAudioDataSubject([engine](QByteArrayView frame) {
        if (auto stream = engine->inputStream()) stream->write(frame.data(), frame.size());
    });

    lastChangeTimeStr_ = nowSeconds();
    lastChangeTime_ = currentDateTimeString();
    VtHistoryListModel entry;
    entry.title = kTitle;
    entry.fileName = fileName_;
    entry.index = 0;
    entry.type = kHistoryType;
    historyWriter_->begin([this, entry] {
        VtHistoryListModel current = entry;
        current.timeStr = lastChangeTimeStr_;
        current.time = lastChangeTime_;
        current.models = dataArr_;
        return current;
    });
}

void HeadphonesTranslateVC::stopTranslation() {
    if (!sessionRunning_) return;
    sessionRunning_ = false;
    sessionID_ = QUuid::createUuid();
    if (LiveAudioClaim::shared().isHeldBy(claimHolder_)) {
        services_.router->switchToMicrophone();
        VtGlobalOptionManager::shared().isTranslate = false;
        services_.recording->stopRecording();
        cancelClock();
        services_.recorder->recorder().stop(true);
        services_.recorder->setAudioDataSubject(nullptr);
        services_.ejEngine->stopTranslation();
    }
    azTokenManager_.stop();
    azTokenManager_.delegate = nullptr;
    speaking_.clear();
    saveHistory();
    historyWriter_->finish();
    LiveAudioClaim::shared().release(claimHolder_);
}

void HeadphonesTranslateVC::saveHistory() {
    lastChangeTimeStr_ = nowSeconds();
    lastChangeTime_ = currentDateTimeString();
    historyWriter_->changed();
}

// ---- Keys ----------------------------------------------------------------------

void HeadphonesTranslateVC::tokenReceived(const AzTokenModel& model) {
    // A key that arrives after the stop starts nothing.
    if (!sessionRunning_ || !leftModel_ || !rightModel_) return;
    services_.ejEngine->token = model.token;
    services_.ejEngine->region = model.area;
    services_.ejEngine->startTranslation(*leftModel_, *rightModel_, QString());
}

void HeadphonesTranslateVC::tokenRefreshed(const AzTokenModel& model) {
    if (!sessionRunning_) return;
    if (auto recognizer = services_.ejEngine->translation()) recognizer->setAuthorizationToken(model.token);
    if (services_.engine && services_.engine->reco) services_.engine->reco->setAuthorizationToken(model.token);
}

void HeadphonesTranslateVC::tokenFailed(const QString& detail) {
    if (!sessionRunning_) return;
    printLog({QStringLiteral("耳机翻译密钥获取失败：") + detail});
    // The session ends; the button keeps its look until the user clicks it.
    stopTranslation();
    if (services_.toast) services_.toast(kTokenFailedMessage);
}

// ---- Results -------------------------------------------------------------------

void HeadphonesTranslateVC::applyResult(const QString& source, const QString& translation) {
    VtTranslationHistoryDetailsModel row;
    row.sourceText = source;
    row.resultText = translation;
    if (!isFirstData_ && !dataArr_.empty()) {
        dataArr_.back() = std::move(row);
        markRowChanged(int(dataArr_.size()) - 1, false);
    } else {
        isFirstData_ = false;
        dataArr_.push_back(std::move(row));
        markRowChanged(int(dataArr_.size()) - 1, true);
    }
}

void HeadphonesTranslateVC::showPartial(const QString& source, const QString& translation) {
    if (source.isEmpty() && translation.isEmpty()) return;
    applyResult(source, translation);
    shareResult(source, translation, false);
}

void HeadphonesTranslateVC::showFinal(const QString& source, const QString& translation) {
    if (source.isEmpty() && translation.isEmpty()) return;
    if (!translation.isEmpty()) {
        WRSDKEJManager* engine = services_.ejEngine;
        speaking_.start([engine, translation] { engine->speak(translation); });
    }
    applyResult(source, translation);
    isFirstData_ = true;
    shareResult(source, translation, true);
    saveHistory();
}

void HeadphonesTranslateVC::handleError(const QString& text) {
    // The session goes on, as the service may recover; the user hears of it once.
    reportEngineError(text);
}

// ---- Table ---------------------------------------------------------------------

ui::View* HeadphonesTranslateVC::tableViewViewForTableColumn(ui::TableView* table, ui::TableColumn*, int row) {
    auto* cell =
        qobject_cast<TranslateEjCell*>(table->makeViewWithIdentifier(TranslateEjCell::reuseIdentifier, this));
    if (!cell) cell = new TranslateEjCell;
    if (row >= 0 && row < int(dataArr_.size())) cell->setModel(dataArr_[size_t(row)]);
    const ui::Font font = ui::Font::systemFont(rowFontSize());
    cell->sourceLab()->setFont(font);
    cell->targetLab()->setFont(font);
    cell->setNeedsLayout();
    return cell;
}
