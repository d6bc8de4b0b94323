#include "interpret/speech_recognition_vc.h"

#include "api/defaults.h"
#include "api/preference_keys.h"
#include "api/vt_global_option_manager.h"
#include "common/print_log.h"
#include "history/current_date_time_string.h"
#include "history/saved_session_list.h"
#include "interpret/session_history_writer.h"
#include "interpret/translate_cell.h"
#include "platform/appkit/font.h"
#include "platform/appkit/main_queue.h"
#include "voice/live_audio_claim.h"
#include "voice/recording_tool.h"
#include "voice/vt_audio_device_manager.h"
#include "voice/vt_recorder_manager.h"

#include <QDateTime>

namespace {

const QString kNoLanguageMessage = QStringLiteral("语言列表未加载，请稍后再试");
const QString kInactivityError = QStringLiteral("Due to service inactivity, the client buffer exceeded maximum size");

double nowSeconds() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

QString instanceName(const void* page) {
    return QStringLiteral("SpeechRecognitionVC#%1").arg(quintptr(page), 0, 16);
}

} // namespace

SpeechRecognitionVC::SpeechRecognitionVC() : SpeechRecognitionVC(LiveWindowServices::shared()) {}

SpeechRecognitionVC::SpeechRecognitionVC(LiveWindowServices services)
    : LiveWindowPage(std::move(services), instanceName(this), kSizeKey) {
    historyWriter_ = new SessionHistoryWriter(this);
}

SpeechRecognitionVC::~SpeechRecognitionVC() { stopRecognition(); }

QString SpeechRecognitionVC::historyTitle(bool isMicRelay) {
    return isMicRelay ? QStringLiteral("语音识别(麦克风)") : QStringLiteral("语音识别(系统)");
}

// ---- Page ----------------------------------------------------------------------

void SpeechRecognitionVC::viewDidLoad() {
    LiveWindowPage::viewDidLoad();
    buildFrame({QStringLiteral("语音识别"), QStringLiteral("识别设置"), QStringLiteral("音源设备"),
                QStringLiteral("语种"), 80});
    QPointer<SpeechRecognitionVC> weak(this);
    deviceBtn()->action = [weak](ui::PopUpButton*) {
        if (weak) weak->toSelct();
    };
    languageBtn()->action = [weak](ui::PopUpButton*) {
        if (weak) weak->toSelct1();
    };

    showTipView(QStringLiteral("语言加载中..."));
    loadLanguages(1, [weak](std::vector<LanguageListModel> list) {
        if (!weak) return;
        weak->leftLanguages_ = std::move(list);
        fillLanguages(weak->languageBtn(), weak->leftLanguages_, Defaults::shared().get(DefaultsKeys::yysbyyModel()),
                      kDefaultLanguage);
        weak->leftModel_ = selectedEntry(weak->languageBtn(), weak->leftLanguages_);
    });

    deviceBtn()->addItemsWithTitles(kDeviceArr);
    deviceBtn()->selectItemAtIndex(1);
    VtGlobalOptionManager& options = VtGlobalOptionManager::shared();
    options.setIsMicRelay(true);
    if (const auto stored = Defaults::shared().number(kDeviceKey)) {
        const int index = int(*stored);
        // Only a position of the list: anything else keeps the microphone.
        if (double(index) == *stored && index >= 0 && index < int(kDeviceArr.size())) {
            deviceBtn()->selectItemAtIndex(index);
            options.setIsMicRelay(index != 0);
        }
    }
    restoreSize();
}

void SpeechRecognitionVC::toSelct() {
    const int index = deviceBtn()->indexOfSelectedItem();
    printLog({QString::number(index)});
    if (index < 0 || index >= int(kDeviceArr.size())) return;
    Defaults::shared().setValue(kDeviceKey, index);
    VtGlobalOptionManager::shared().setIsMicRelay(index != 0);
}

void SpeechRecognitionVC::toSelct1() {
    if (auto chosen = selectedEntry(languageBtn(), leftLanguages_))
        Defaults::shared().set(DefaultsKeys::yysbyyModel(), *chosen);
}

// ---- Start and stop ------------------------------------------------------------

void SpeechRecognitionVC::didTap1() {
    if (!isPlaying_) {
        // Refused starts leave everything as it is, the button included.
        if (!mayStart()) {
            if (services_.toast) services_.toast(LiveAudioClaim::busyMessage());
            return;
        }
        if (!selectedEntry(languageBtn(), leftLanguages_)) {
            if (services_.toast) services_.toast(kNoLanguageMessage);
            return;
        }
    }
    isPlaying_ = !isPlaying_;
    showToggle(isPlaying_);
    if (isPlaying_) {
        startRecognition();
    } else {
        stopRecognition();
    }
}

void SpeechRecognitionVC::startRecognition() {
    leftModel_ = selectedEntry(languageBtn(), leftLanguages_);
    if (!leftModel_ || !LiveAudioClaim::shared().tryClaim(claimHolder_)) {
        isPlaying_ = false;
        showToggle(false);
        return;
    }
    dataArr_.clear();
    markAllRowsChanged();
    sessionID_ = QUuid::createUuid();
    sessionActive_ = true;
    captureStarted_ = false;
    resetEngineErrorReport();

    VtGlobalOptionManager& options = VtGlobalOptionManager::shared();
    // The entry's title and list are the session's own: later changes of
    // the route or the profile do not rename or move it.
    sessionMicRelay_ = options.isMicRelay();
    sessionKeyName_ = SavedSessionList::currentKeyName();
    if (sessionMicRelay_) {
        services_.router->switchToMicrophone();
    } else {
        services_.router->switchToSystemAudio();
    }
    options.isTranslate = true;

    WRSDKManager* engine = services_.engine;
    engine->stopRecognition();
    engine->setDelegate(this);
    engine->startRecognition(leftModel_);
    QPointer<SpeechRecognitionVC> weak(this);
    const QUuid session = sessionID_;
    auto onMain = [weak, session](std::function<void(SpeechRecognitionVC&)> work) {
        ui::MainQueue::async([weak, session, work = std::move(work)] {
            if (weak && weak->sessionActive_ && session == weak->sessionID_) work(*weak);
        });
    };
    engine->setDidSelectError([onMain](const QString& text) {
        onMain([text](SpeechRecognitionVC& page) {
            if (text.contains(kInactivityError, Qt::CaseInsensitive))
                printLog({QStringLiteral("识别因长时间无声音而中断")});
            page.reportEngineError(text);
        });
    });
    engine->setDidSelectItem([onMain](const QString& text) {
        onMain([text](SpeechRecognitionVC& page) { page.showPartial(text); });
    });
    engine->setDidSelectItemReslut([onMain](const QString& text) {
        onMain([text](SpeechRecognitionVC& page) { page.showFinal(text); });
    });
}

void SpeechRecognitionVC::engineReady() {
    printLog({QStringLiteral("didWRSDKInit")});
    // Only a session of this page that is still waiting for its engine.
    if (!sessionActive_ || captureStarted_ || !LiveAudioClaim::shared().isHeldBy(claimHolder_)) return;
    startCapture();
}

void SpeechRecognitionVC::startCapture() {
    captureStarted_ = true;
    fileName_ = services_.recording->newRecordingName();
    timeStr_ = 0;
    startClock();
    printLog({QStringLiteral("start")});
    services_.recording->startRecording(fileName_);
    services_.recorder->recorder().start();
    WRSDKManager* engine = services_.engine;
    services_.recorder->setAudioDataSubject([engine](QByteArrayView frame) { engine->writeAudio(frame.toByteArray()); });
}

void SpeechRecognitionVC::stopRecognition() {
    if (!sessionActive_) return;
    sessionActive_ = false;
    sessionID_ = QUuid::createUuid();
    if (LiveAudioClaim::shared().isHeldBy(claimHolder_)) {
        services_.router->switchToMicrophone();
        VtGlobalOptionManager::shared().isTranslate = false;
        services_.recorder->recorder().stop(true);
        services_.recorder->setAudioDataSubject(nullptr);
        cancelClock();
        services_.engine->stopRecognition();
    }
    if (captureStarted_) {
        services_.recording->stopRecording();
        // A session without sentences keeps neither its recording nor an entry.
        if (dataArr_.empty()) services_.recording->deleteRecording(fileName_);
        captureStarted_ = false;
    }
    if (historyWriter_->hasEntry()) {
        lastChangeTimeStr_ = nowSeconds();
        lastChangeTime_ = currentDateTimeString();
        historyWriter_->changed();
        historyWriter_->finish();
    }
    LiveAudioClaim::shared().release(claimHolder_);
}

// ---- Results -------------------------------------------------------------------

void SpeechRecognitionVC::showPartial(const QString& text) { centerLab()->setStringValue(text); }

void SpeechRecognitionVC::showFinal(const QString& text) {
    if (text.isEmpty()) return;
    VtTranslationHistoryDetailsModel row;
    row.sourceText = text;
    dataArr_.push_back(std::move(row));
    markRowChanged(int(dataArr_.size()) - 1, true);
    shareResult(text, QString(), true);
    saveHistory();
}

void SpeechRecognitionVC::saveHistory() {
    lastChangeTimeStr_ = nowSeconds();
    lastChangeTime_ = currentDateTimeString();
    if (historyWriter_->hasEntry()) {
        historyWriter_->changed();
        return;
    }
    // The first sentence makes the entry: a session without any leaves none.
    VtHistoryListModel entry;
    entry.title = historyTitle(sessionMicRelay_);
    entry.fileName = fileName_;
    entry.index = 0;
    entry.type = 0;
    historyWriter_->begin(
        [this, entry] {
            VtHistoryListModel current = entry;
            current.timeStr = lastChangeTimeStr_;
            current.time = lastChangeTime_;
            current.models = dataArr_;
            return current;
        },
        sessionKeyName_);
}

// ---- Table ---------------------------------------------------------------------

ui::View* SpeechRecognitionVC::tableViewViewForTableColumn(ui::TableView* table, ui::TableColumn*, int row) {
    auto* cell =
        qobject_cast<TranslateSbCell*>(table->makeViewWithIdentifier(TranslateSbCell::reuseIdentifier, this));
    if (!cell) cell = new TranslateSbCell;
    if (row >= 0 && row < int(dataArr_.size())) {
        cell->setModel(dataArr_[size_t(row)]);
        cell->sourceLab()->setStringValue(dataArr_[size_t(row)].sourceText);
    }
    cell->sourceLab()->setFont(ui::Font::systemFont(rowFontSize()));
    cell->setNeedsLayout();
    return cell;
}
