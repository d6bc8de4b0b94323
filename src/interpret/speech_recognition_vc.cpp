#include "interpret/speech_recognition_vc.h"

#include "store/defaults.h"
#include "api/preference_keys.h"
#include "api/vt_global_option_manager.h"
#include "common/print_log.h"
#include "history/saved_session_list.h"
#include "interpret/session_history_writer.h"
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
    : LiveWindowPage(std::move(services), QStringLiteral("SpeechRecognitionVC"), kSizeKey) {
    historyWriter_ = new SessionHistoryWriter(this);
}

SpeechRecognitionVC::~SpeechRecognitionVC() {
    stopRecognition();
    if (!hasEndedSession()) {
        closeEndedSession();
        return;
    }
    letEndedSessionGoOn();
}

// The engine still answers the end of the stopped session's audio while the
// page goes or starts another: the session takes those answers without the
// page, and ends as it would have with the page showing it.
void SpeechRecognitionVC::letEndedSessionGoOn() {
    ClosedPageSession::Handover ended;
    ended.rows = std::move(dataArr_);
    ended.writer = std::exchange(historyWriter_, nullptr);
    if (sessionRecorded_) {
        ended.fileName = fileName_;
        ended.entry = newEntry();
    }
    ended.keyName = sessionKeyName_;
    ended.deleteRecordingIfEmpty = recordingDeletionPending_;
    handOverEndedSession(std::move(ended));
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
    // Its rows give way to the new session's; its last answers still go
    // into its own entry.
    if (hasEndedSession()) {
        letEndedSessionGoOn();
        historyWriter_ = new SessionHistoryWriter(this);
        recordingDeletionPending_ = false;
    } else {
        closeEndedSession();
    }
    dataArr_.clear();
    markAllRowsChanged();
    beginSession();
    captureStarted_ = false;
    sessionRecorded_ = false;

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
    // The results of this session, also those that answer the end of its
    // audio after the stop.
    auto onMain = resultHop();
    engine->setDidSelectError([this, onMain](const SpeechFailure& failure) {
        onMain(
            [this, failure] {
                if (failure.details.contains(kInactivityError, Qt::CaseInsensitive))
                    printLog({QStringLiteral("识别因长时间无声音而中断")});
                if (isEndedSessionWork())
                    endedSessionFailed(failure);
                else
                    reportEngineError(failure.details);
            },
            [failure](ClosedPageSession& closed) { closed.failedAfterStop(failure); });
    });
    engine->setDidLoseAudio([this, onMain](const SpeechFailure& lost) {
        onMain([this, lost] { reportAudioLost(lost); }, [lost](ClosedPageSession& closed) { closed.audioLost(lost); });
    });
    // The sentence still being spoken shows in the red line only: nothing of
    // it once the page has gone.
    engine->setDidSelectItem([this, onMain](const QString& text) { onMain([this, text] { showPartial(text); }, {}); });
    engine->setDidSelectItemReslut([this, onMain](const QString& text) {
        onMain([this, text] { showFinal(text); },
               [text](ClosedPageSession& closed) { closed.result(text, QString(), true); });
    });
    engine->setDidEndSession([this, onMain] {
        onMain(
            [this] {
                if (isEndedSessionWork()) closeEndedSession();
            },
            [](ClosedPageSession& closed) { closed.engineEnded(); });
    });
}

void SpeechRecognitionVC::engineReady() {
    printLog({QStringLiteral("didWRSDKInit")});
    // Only a session of this page that is still waiting for its engine.
    if (!sessionLive_ || captureStarted_ || !LiveAudioClaim::shared().isHeldBy(claimHolder_)) return;
    startCapture();
}

void SpeechRecognitionVC::startCapture() {
    captureStarted_ = true;
    sessionRecorded_ = true;
    fileName_ = services_.recording->newRecordingName();
    timeStr_ = 0;
    startClock();
    printLog({QStringLiteral("start")});
    services_.recording->startRecording(fileName_);
    services_.recorder->recorder().start();
    WRSDKManager* engine = services_.engine;
    services_.recorder->setAudioDataSubject([engine](QByteArrayView frame) { engine->writeAudio(frame); });
}

void SpeechRecognitionVC::stopRecognition() {
    if (!sessionLive_) return;
    const bool engineRan = LiveAudioClaim::shared().isHeldBy(claimHolder_);
    // The engine answers the end of the audio after the stop: the session
    // takes those answers while its rows show.
    endSession(engineRan);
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
        // A session without sentences keeps neither its recording nor an
        // entry; sentences that answer the end may yet come.
        recordingDeletionPending_ = true;
        captureStarted_ = false;
    }
    historyWriter_->changed(); // saved at the stop
    historyWriter_->flush();
    if (!hasEndedSession()) closeEndedSession();
    // Never left looking saved: the user learns it is not (or that it waits
    // to be saved, and later that it was), and where its recording stays.
    if (!dataArr_.empty() && !historyWriter_->isSaved())
        showSessionSaveState(view(), services_.recording->recordingPath(fileName_), historyWriter_->keyName(),
                             historyWriter_->savedFileName());
    LiveAudioClaim::shared().release(claimHolder_);
}

void SpeechRecognitionVC::endedSessionFailed(const SpeechFailure& failure) {
    // What was heard is saved; the recording, the only copy of what the
    // service never heard, stays with an entry of its own (one with no
    // sentences too), and the user learns what is missing and where it is.
    recordingDeletionPending_ = false;
    if (sessionRecorded_) {
        saveHistory();
        historyWriter_->flush();
    }
    reportEngineErrorAfterStop(failure);
}

QString SpeechRecognitionVC::sessionRecordingPath() const {
    return sessionRecorded_ ? services_.recording->recordingPath(fileName_) : QString();
}

void SpeechRecognitionVC::closeEndedSession() {
    forgetEndedSession();
    if (recordingDeletionPending_ && dataArr_.empty()) services_.recording->deleteRecording(fileName_);
    recordingDeletionPending_ = false;
    historyWriter_->finish();
}

// ---- Results -------------------------------------------------------------------

void SpeechRecognitionVC::showPartial(const QString& text) { centerLab()->setStringValue(text); }

void SpeechRecognitionVC::showFinal(const QString& text) {
    if (text.isEmpty()) return;
    VtTranslationHistoryDetailsModel row;
    row.sourceText = text;
    dataArr_.push_back(std::move(row));
    markRowChanged(int(dataArr_.size()) - 1, true);
    // The red line holds the sentence still being spoken: once it is
    // finished it shows in its row only, not in both places.
    centerLab()->setStringValue(QString());
    services_.sharing->shareResult(text, QString(), true);
    saveHistory();
    // A sentence that answers the end of a stopped session: saved at once,
    // as the stop saved the rest.
    if (isEndedSessionWork()) historyWriter_->flush();
}

void SpeechRecognitionVC::saveHistory() {
    if (historyWriter_->hasEntry()) {
        historyWriter_->changed();
        return;
    }
    // The first sentence makes the entry: a session without any leaves none.
    historyWriter_->begin(newEntry(), [this] { return dataArr_; }, sessionKeyName_);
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
    if (row >= 0 && row < int(dataArr_.size())) {
        cell->setModel(dataArr_[size_t(row)]);
        cell->sourceLab()->setStringValue(dataArr_[size_t(row)].sourceText);
    }
    cell->sourceLab()->setFont(ui::Font::systemFont(rowFontSize()));
    cell->setNeedsLayout();
    return cell;
}
