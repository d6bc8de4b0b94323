#include "interpret/speech_recognition_vc.h"

#include "store/defaults.h"
#include "api/preference_keys.h"
#include "api/vt_global_option_manager.h"
#include "common/print_log.h"
#include "history/session_history_writer.h"
#include "interpret/translate_cell.h"
#include "shell/loading_view.h"
#include "shell/store_write_alerts.h"
#include "platform/appkit/font.h"
#include "platform/appkit/main_queue.h"
#include "voice/live_audio_claim.h"
#include "voice/recording_tool.h"
#include "voice/subtitle_tool.h"
#include "voice/vt_audio_device_manager.h"
#include "voice/vt_recorder_manager.h"

#include <utility>


namespace {

const QString kInactivityError = QStringLiteral("Due to service inactivity, the client buffer exceeded maximum size");

} // namespace

SpeechRecognitionVC::SpeechRecognitionVC() : SpeechRecognitionVC(LiveSessionServices::shared()) {}

SpeechRecognitionVC::SpeechRecognitionVC(LiveSessionServices services)
    : LiveWindowPage(std::move(services), QStringLiteral("SpeechRecognitionVC"), kSizeKey) {}

// A closed page is a stop like 结束: the session takes the engine's last
// answers into its own entry without the page.
SpeechRecognitionVC::~SpeechRecognitionVC() {
    stopRecognition();
    if (shownSession()) shownSession()->hide();
}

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

    tipView()->showOver(view(), QStringLiteral("语言加载中..."), LoadingView::Clicks::passedThrough);
    requestLanguages();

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

void SpeechRecognitionVC::requestLanguages() {
    if (!leftLanguages_.empty()) return;
    QPointer<SpeechRecognitionVC> weak(this);
    loadLanguages(1, [weak](std::vector<LanguageListModel> list) {
        if (!weak) return;
        weak->leftLanguages_ = std::move(list);
        fillLanguages(weak->languageBtn(), weak->leftLanguages_, Defaults::shared().get(DefaultsKeys::yysbyyModel()),
                      kDefaultLanguage);
        weak->leftModel_ = selectedLanguage(weak->languageBtn(), weak->leftLanguages_);
    });
}

void SpeechRecognitionVC::toSelct() {
    const int index = deviceBtn()->indexOfSelectedItem();
    printLog({QString::number(index)});
    if (index < 0 || index >= int(kDeviceArr.size())) return;
    Defaults::shared().setValue(kDeviceKey, index);
    VtGlobalOptionManager::shared().setIsMicRelay(index != 0);
}

void SpeechRecognitionVC::toSelct1() {
    if (auto chosen = selectedLanguage(languageBtn(), leftLanguages_))
        Defaults::shared().set(DefaultsKeys::yysbyyModel(), *chosen);
}

// ---- Start and stop ------------------------------------------------------------

void SpeechRecognitionVC::didTap1() {
    if (!isPlaying_ && !startAllowed(selectedLanguage(languageBtn(), leftLanguages_).has_value())) return;
    isPlaying_ = !isPlaying_;
    showToggle(isPlaying_);
    if (isPlaying_) {
        startRecognition();
    } else {
        stopRecognition();
    }
}

void SpeechRecognitionVC::startRecognition() {
    leftModel_ = selectedLanguage(languageBtn(), leftLanguages_);
    if (!leftModel_ || !LiveAudioClaim::shared().tryClaim(claimHolder_)) {
        isPlaying_ = false;
        showToggle(false);
        return;
    }
    // The session shown before gives way; its last answers still go into
    // its own entry.
    LiveSession::Facts facts;
    facts.source = *leftModel_;
    beginSession(facts);
    captureStarted_ = false;
    fileName_.clear();

    VtGlobalOptionManager& options = VtGlobalOptionManager::shared();
    // The entry's title and list are the session's own: later changes of
    // the route or the profile do not rename or move it.
    sessionMicRelay_ = options.isMicRelay();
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
    // The results of this session, also those that answer the end of its
    // audio after the stop, whatever the page does by then.
    auto onSession = sessionHop();
    engine->setDidSelectError([failed = sessionFailedClosure()](const SpeechFailure& failure) {
        if (failure.details.contains(kInactivityError, Qt::CaseInsensitive))
            printLog({QStringLiteral("识别因长时间无声音而中断")});
        failed(failure);
    });
    engine->setDidLoseAudio(sessionLostAudioClosure());
    // The sentence still being spoken shows in the red line only.
    engine->setDidSelectItem([onSession](const QString& text) {
        onSession([text](LiveSession& session) { session.spoken(text); });
    });
    engine->setDidSelectItemReslut([onSession](const QString& text) {
        onSession([text](LiveSession& session) {
            session.showResult(text, QString(), true);
            // Once finished it shows in its row only, not in both places.
            session.spoken(QString());
        });
    });
    engine->setDidEndSession(sessionEndedClosure());
    engine->setDidConnect(sessionConnectedClosure());
}

void SpeechRecognitionVC::engineReady() {
    printLog({QStringLiteral("didWRSDKInit")});
    // Only a session of this page that is still waiting for its engine.
    if (!sessionLive_ || captureStarted_ || !LiveAudioClaim::shared().isHeldBy(claimHolder_)) return;
    startCapture();
}

void SpeechRecognitionVC::startCapture() {
    captureStarted_ = true;
    fileName_ = services_.recording->newRecordingName();
    timeStr_ = 0;
    printLog({QStringLiteral("start")});
    services_.recording->startRecording(fileName_);
    // A session without sentences keeps neither its recording nor an entry.
    shownSession()->recordingStarted(fileName_);
    shownSession()->begin(newEntry(), LiveSession::EntryWrite::atFirstSentence);
    services_.recorder->recorder().start();
    WRSDKManager* engine = services_.engine;
    services_.recorder->setAudioDataSubject([engine](QByteArrayView frame) { engine->writeAudio(frame); });
    captureRunning();
}

void SpeechRecognitionVC::stopRecognition() {
    if (!sessionLive_) return;
    const bool engineRan = LiveAudioClaim::shared().isHeldBy(claimHolder_);
    endSession();
    if (engineRan) {
        // The user's devices and input volume, exactly as they were.
        services_.router->restoreUserDevices();
        VtGlobalOptionManager::shared().isTranslate = false;
        services_.recorder->recorder().stop(true);
        services_.recorder->setAudioDataSubject(nullptr);
        cancelClock();
        services_.engine->stopRecognition();
    }
    if (captureStarted_) {
        services_.recording->stopRecording();
        captureStarted_ = false;
    }
    // The engine answers the end of the audio after the stop: the session
    // takes those answers, into its own entry.
    stopShownSession(engineRan);
    LiveAudioClaim::shared().release(claimHolder_);
}

VtHistoryListModel SpeechRecognitionVC::newEntry() const {
    VtHistoryListModel entry;
    entry.title = historyTitle(sessionMicRelay_);
    entry.fileName = fileName_;
    entry.index = 0;
    entry.type = 0;
    return entry;
}

// ---- Table ---------------------------------------------------------------------

ui::View* SpeechRecognitionVC::tableViewViewForTableColumn(ui::TableView* table, ui::TableColumn*, int row) {
    auto* cell =
        qobject_cast<TranslateSbCell*>(table->makeViewWithIdentifier(TranslateSbCell::reuseIdentifier, this));
    if (!cell) cell = new TranslateSbCell;
    const auto& rows = shownRows();
    if (row >= 0 && row < int(rows.size())) {
        cell->setModel(rows[size_t(row)]);
        cell->sourceLab()->setStringValue(rows[size_t(row)].sourceText);
    }
    cell->sourceLab()->setFont(ui::Font::systemFont(rowFontSize()));
    cell->setNeedsLayout();
    return cell;
}
