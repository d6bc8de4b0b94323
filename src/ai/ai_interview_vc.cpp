#include "ai/ai_interview_vc.h"

#include "ai/ai_interview_cell_mac.h"
#include "ai/streaming_client.h"
#include "store/defaults.h"
#include "api/f_network_tool.h"
#include "api/preference_keys.h"
#include "api/vt_global_option_manager.h"
#include "common/print_log.h"
#include "history/current_date_time_string.h"
#include "history/sqlite_data_manager.h"
#include "platform/appkit/animation_context.h"
#include "platform/appkit/button.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/clip_view.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/main_queue.h"
#include "platform/appkit/notification_center.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/text_view.h"
#include "platform/appkit/window.h"
#include "shell/key_labels.h"
#include "session/live_session.h"
#include "shell/mac_progress_hud.h"
#include "shell/mcgcd_timer.h"
#include "shell/mouse_tracker.h"
#include "shell/progress_hud.h"
#include "session/session_notice.h"
#include "voice/live_audio_claim.h"
#include "voice/speech_failure.h"
#include "voice/recording_tool.h"
#include "voice/vt_audio_device_manager.h"
#include "voice/vt_recorder_manager.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

int secondsNow() { return int(QDateTime::currentSecsSinceEpoch()); }

// A toast of the shared HUD over `host`: the interview window floats above
// the main window, where the HUD would otherwise go unseen.
void showToast(ui::View* host, const QString& text) {
    ProgressHUD& hud = ProgressHUD::shared();
    const QPointer<ui::View> previous = hud.containerView;
    hud.containerView = host;
    ProgressHUD::showText(text);
    hud.containerView = previous;
}

}  // namespace

AiInterviewServices AiInterviewServices::resolved() const {
    AiInterviewServices s = *this;
    if (!s.speech) s.speech = &WRSDKManager::shared();
    if (!s.router) s.router = &VtAudioDeviceManager::shared();
    if (!s.recorder) s.recorder = &VtRecorderManager::shared();
    if (!s.recording) s.recording = &RecordingTool::shared();
    if (!s.store) s.store = &SQLiteDataManager::shared();
    return s;
}

AiInterviewVC::AiInterviewVC(std::optional<AIInterviewModel> interviewModel, AiInterviewServices services)
    : services_(services.resolved()) {
    streamID_ = secondsNow();
    *questionGroup_ = streamID_;
    langModel1_ = Defaults::shared().get(DefaultsKeys::aiInterviewRecognizeLanguage());
    langModel2_ = Defaults::shared().get(DefaultsKeys::aiInterviewTranslateLanguage());
    timeLabel_ = makeHeaderLabel(14, ui::Color::white());
    timeLabel_->setStringValue(QStringLiteral("00:00:00"));
    topView_ = new ui::View;
    bottomView_ = new ui::View;
    textScrollView_ = new ui::ScrollView;
    aiResponseButton_ = ui::Button::buttonWithTitle(QStringLiteral("回答"));
    interviewModel_ = std::move(interviewModel);
}

AiInterviewVC::~AiInterviewVC() {
    {
        // Before anything of the page goes: the stop below cancels the
        // answers, whose ends then run on their thread while this runs.
        std::lock_guard lock(answerEnds_->mutex);
        answerEnds_->open = false;
    }
    if (keyMonitor_) ui::EventMonitor::removeMonitor(*keyMonitor_);
    // A window dropped without its stop still gives back what it took.
    if (!stopped_) stopTranslate();
    // The stopped session goes on without the window.
    if (session_) session_->hide();
    if (!viewBuilt_) {
        // Made with the controller, never placed in a view tree.
        for (ui::View* made : std::initializer_list<ui::View*>{timeLabel_, topView_, bottomView_, textScrollView_,
                                                               aiResponseButton_}) {
            delete made;
        }
    }
}

bool AiInterviewVC::isManualMode() const { return !interviewModel_ || interviewModel_->antoAnswerType != 0; }

bool AiInterviewVC::isRecognitionOnly() const { return !interviewModel_ || interviewModel_->modelType != 0; }

void AiInterviewVC::setUseTimeCount(std::optional<int> value) {
    useTimeCount_ = value;
    if (!value) return;
    timeLabel_->setStringValue(MCGCDTimer::sessionClockText(*value));
}

// ---------------------------------------------------------------- life cycle

void AiInterviewVC::loadView() { setView(new ui::View(ui::Rect(0, 0, 1000, 600))); }

void AiInterviewVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    setupUI();
    setupLayout();
    prepareRecordingName();
    saveHistoryRecord();

    // One live page at a time: another page running keeps this one idle.
    holdsAudio_ = LiveAudioClaim::shared().tryClaim(claimHolder);
    if (!holdsAudio_) {
        showToast(view(), LiveAudioClaim::busyMessage());
        return;
    }
    if (VtGlobalOptionManager::shared().isMicRelay()) {
        services_.router->switchToMicrophone();
    } else {
        services_.router->switchToSystemAudio();
    }
    VtGlobalOptionManager::shared().isTranslate = true;
    ui::MainQueue::async(this, [this] { startSession(); });
}

void AiInterviewVC::viewDidAppear() {
    ui::ViewController::viewDidAppear();
    // Only the first appearance waits for the engine; later ones have no
    // start that would take the HUD away again.
    if (!sessionStarted_ && holdsAudio_ && !stopped_) HUD::show(QStringLiteral("Loading..."), window());
    if (isManualMode() && !keyMonitor_) {
        QPointer<AiInterviewVC> weak(this);
        keyMonitor_ = ui::EventMonitor::addLocalMonitor(
            this, ui::eventMaskFor(ui::EventType::keyDown), [weak](const ui::Event& event) {
                return weak ? weak->handleKeyDown(event) : true;
            });
    }
}

void AiInterviewVC::viewWillDisappear() {
    ui::ViewController::viewWillDisappear();
    if (keyMonitor_) {
        ui::EventMonitor::removeMonitor(*keyMonitor_);
        keyMonitor_.reset();
    }
}

// The answer shortcut (Ctrl+K) asks for an answer while this window is the
// key window; in any other window the keys go on as typed.
bool AiInterviewVC::handleKeyDown(const ui::Event& event) {
    if (!(event.modifierFlags() & kAnswerModifiers)) return true;
    if (keyFromString(event.charactersIgnoringModifiers()) != kAnswerKey) return true;
    ui::Window* mine = window();
    if (!mine || !mine->isKeyWindow()) return true;
    if (event.window() && event.window() != mine) return true;
    aiResponseTapped();
    return false;
}

void AiInterviewVC::prepareRecordingName() {
    // Digits only: the recorder refuses any other name.
    fileName_ = services_.recording->newRecordingName();
}

void AiInterviewVC::saveHistoryRecord() {
    HistoryRecord record;
    record.title = QStringLiteral("面试翻译");
    record.timeStr = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    record.fileName = fileName_;
    record.billType = isRecognitionOnly() ? 19 : 21;
    if (langModel1_) record.sourceLanguage = langModel1_->name;
    if (langModel2_) record.resultLanguage = langModel2_->name;
    record.index = 0;
    record.count = 0;
    record.time = currentDateTimeString();
    record.type = 19;
    historyId_ = services_.store->insertHistory(record).value_or(0);
    printLog({QStringLiteral("插入历史记录:"), QString::number(historyId_)});
}

void AiInterviewVC::startSession() {
    if (stopped_) return;
    sessionStarted_ = true;
    if (textView_) textView_->setEditable(true);
    stopSpeechSession();
    HUD::hide();
    WRSDKManager& speech = *services_.speech;
    speech.setDelegate(this);
    if (!isRecognitionOnly()) {
        speech.startTranslation(langModel1_, langModel2_);
    } else {
        speech.startRecognition(langModel1_);
    }
    // The engine's answers reach the session, never the window: the stopped
    // session still takes them once the window has gone.
    LiveSession::Facts facts;
    if (langModel1_) facts.source = *langModel1_;
    if (langModel2_) facts.target = *langModel2_;
    facts.keepRecordingWithoutRows = true; // the interview's entry names it from the start
    LiveSessionServices parts;
    parts.recording = services_.recording;
    parts.sessionNoticeIn = [](const QString& message, const QString& detail, ui::View* page, const QObject* session) {
        showSessionNotice(page, message, detail, session);
    };
    session_ = LiveSession::make(std::move(facts), std::move(parts));
    session_->recordingStarted(fileName_);
    // Each question is stored with the answer group it joins (the one the
    // window's next answer asks for), into this interview's entry.
    session_->keepFinalRowsIn([store = services_.store, historyId = historyId_, group = questionGroup_](
                                  const LiveSession::Row& row) {
        TranslationDetailRecord record;
        record.historyId = historyId;
        record.time = currentDateTimeString();
        record.timeStr = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        record.sourceText = row.sourceText;
        record.resultText = row.resultText;
        record.sourceColor = QStringLiteral("#f9f9f9");
        record.resultColor = QStringLiteral("#f9f9f9");
        record.streamID = *group;
        store->insertDetail(record);
        printLog({QStringLiteral("插入历史记录详情:"), QString::number(historyId)});
    });
    QPointer<AiInterviewVC> weak(this);
    std::weak_ptr<LiveSession> session = session_;
    LiveSession::Viewer viewer;
    viewer.page = view();
    viewer.answered = [weak] {
        if (weak) weak->startClock();
    };
    viewer.rowChanged = [weak, session](int row, bool) {
        const auto held = session.lock();
        if (!weak || !held || row < 0 || row >= int(held->rows().size())) return;
        const LiveSession::Row& question = held->rows()[size_t(row)];
        weak->addFinal(question.sourceText, question.resultText);
    };
    session_->show(std::move(viewer));
    const auto onMain = [session](std::function<void(LiveSession&)> work) {
        ui::MainQueue::async([session, work = std::move(work)] {
            if (auto held = session.lock()) work(*held);
        });
    };
    // The sentence being spoken only ever shows in the window; the session
    // holds final questions.
    speech.setDidSelectItem([weak](const QString& text) {
        if (text.isEmpty()) return;
        ui::MainQueue::async([weak, text] {
            if (weak) weak->showPartial(text, QString());
        });
    });
    speech.setDidSelectItemTran([weak](const QString& source, const QString& result) {
        if (source.isEmpty()) return;
        ui::MainQueue::async([weak, source, result] {
            if (weak) weak->showPartial(source, result);
        });
    });
    // A final with nothing recognised is no question: the partial it ends
    // goes from the window.
    const auto nothingRecognised = [weak] {
        ui::MainQueue::async([weak] {
            if (weak) weak->dropPartial();
        });
    };
    speech.setDidSelectItemReslut([onMain, nothingRecognised](const QString& text) {
        if (text.trimmed().isEmpty()) return nothingRecognised();
        onMain([text](LiveSession& s) { s.showResult(text, QString(), true); });
    });
    speech.setDidSelectItemTranReslut([onMain, nothingRecognised](const QString& source, const QString& result) {
        if (source.trimmed().isEmpty()) return nothingRecognised();
        onMain([source, result](LiveSession& s) { s.showResult(source, result, true); });
    });
    // While the interview runs, the window stops it and says why; after the
    // stop, the session tells what the saved interview lacks.
    speech.setDidSelectError([onMain, weak](const SpeechFailure& failure) {
        onMain([failure, weak](LiveSession& s) {
            if (!s.isRunning())
                s.failedAfterStop(failure);
            else if (weak)
                weak->handleEngineError(failure);
        });
    });
    speech.setDidLoseAudio([onMain](const SpeechFailure& lost) {
        onMain([lost](LiveSession& s) { s.audioLost(lost); });
    });
    speech.setDidEndSession([onMain] {
        onMain([](LiveSession& s) { s.engineEnded(); });
    });
    speech.setDidConnect([onMain] {
        onMain([](LiveSession& s) { s.serviceAnswered(); });
    });
    // Until the service answers, the window says it is connecting; one that
    // does not answer ends the interview as any failure, told.
    timeLabel_->setStringValue(LiveSession::kConnectingText);
    session_->awaitService([weak](const SpeechFailure& failure) {
        if (weak) weak->handleEngineError(failure);
    });
    isTranslating_ = true;
    updateEditableState();
}

void AiInterviewVC::stopSpeechSession() {
    if (!interviewModel_) return;
    if (interviewModel_->modelType == 0) {
        services_.speech->stopTranslation();
    } else if (interviewModel_->modelType == 1) {
        services_.speech->stopRecognition();
    }
}

void AiInterviewVC::updateEditableState() {
    ui::MainQueue::async(this, [this] {
        if (textView_) textView_->setEditable(isTranslating_);
    });
}

void AiInterviewVC::startCapture() {
    // A report that comes after the stop (the key was still on its way) must
    // not open the microphone or the recording again.
    if (stopped_ || !holdsAudio_ || !isTranslating_ || captureStarted_) return;
    captureStarted_ = true;
    services_.recording->startRecording(fileName_);
    if (session_ && !session_->isConnecting()) startClock();
    services_.recorder->recorder().start();
    WRSDKManager* speech = services_.speech;
    services_.recorder->setAudioDataSubject([speech](QByteArrayView frame) {
        speech->writeAudio(frame);
    });
}

void AiInterviewVC::startClock() {
    if (stopped_ || !captureStarted_ || MCGCDTimer::shared().hasTimer(clockTimerName)) return;
    setUseTimeCount(0);
    QPointer<AiInterviewVC> weak(this);
    MCGCDTimer::shared().scheduledDispatchTimer(clockTimerName, 1, true, [weak] {
        if (weak) weak->clockTick();
    });
}

void AiInterviewVC::clockTick() {
    setUseTimeCount(useTimeCount_.value_or(0) + 1);
    printLog({QStringLiteral("时间回调"), QString::number(*useTimeCount_)});
}

void AiInterviewVC::stopTranslate() {
    printLog({QStringLiteral("停止翻译")});
    stopped_ = true;
    cancelAnswerStreams();
    if (holdsAudio_) {
        // Only the holder of the live audio may undo it: another page's
        // session keeps its route, engine, capture and clock.
        // The user's devices and input volume, exactly as they were.
        services_.router->restoreUserDevices();
        VtGlobalOptionManager::shared().isTranslate = false;
        MCGCDTimer::shared().cancelTimer(clockTimerName);
        services_.recorder->recorder().stop(true);
        services_.recorder->setAudioDataSubject(nullptr);
        if (services_.speech->delegate() == this) services_.speech->setDelegate(nullptr);
        stopSpeechSession();
        services_.recording->stopRecording();
        LiveAudioClaim::shared().release(claimHolder);
        holdsAudio_ = false;
    }
    // A start the service never answered leaves the clock as before it.
    if (session_ && session_->isConnecting()) timeLabel_->setStringValue(MCGCDTimer::sessionClockText(0));
    // The engine may still answer the end of the audio: the session takes it.
    if (session_) session_->stop(true);
    HUD::hide();
    isTranslating_ = false;
    updateEditableState();
}

void AiInterviewVC::handleEngineError(const SpeechFailure& failure) {
    const QString& text = failure.details;
    if (!isTranslating_) return;
    printLog({QStringLiteral("语音服务错误："), text});
    // The service has ended the recognition: capture, recording and clock
    // stop with it, and the live audio is free for the next interview.
    const std::shared_ptr<LiveSession> session = session_;
    stopTranslate();
    const QString tokenExpired = QStringLiteral("token已失效，请重新开始");
    const QString message = speechFailureMessage(text, tokenExpired);
    // Told here, once, in this window until read: what comes after the stop
    // is not told again.
    if (session) session->failedWhileRunning(failure, tokenExpired);
    // A failure that names its cause (the network, the service, a quota) is
    // the user's to retry. One that names none means the token is no longer
    // valid and every request of this page would fail: the one forced
    // sign-out road closes this window (through its stop) with every other
    // window of the user and shows the login page; queued, so that it never
    // runs inside this window's own call.
    if (message == tokenExpired) ui::MainQueue::async([] { FNetworkTool::shared().forceLogout(); });
}

// ---------------------------------------------------------------- results

VtTranslationHistoryDetailsModel AiInterviewVC::makeRow(const QString& source, const QString& result) const {
    VtTranslationHistoryDetailsModel row;
    row.sourceText = source;
    row.resultText = result;
    return row;
}

void AiInterviewVC::showPartial(const QString& source, const QString& result) {
    centerModel_ = makeRow(source, result);
    updateCenterRow();
}

void AiInterviewVC::dropPartial() {
    if (!centerModel_) return;
    centerModel_.reset();
    ui::MainQueue::async(this, [this] { reloadQuestionTable(); });
}

void AiInterviewVC::addFinal(const QString& source, const QString& result) {
    centerModel_.reset();
    topArr_.push_back(makeRow(source, result));
    appendQuestionRowHeight();
    // The service's answer to the end of the audio comes after the stop: the
    // question is kept with the interview, which asks nothing more.
    if (stopped_) return;
    if (isManualMode()) {
        // Added at the end: what the user is typing elsewhere in the box stays
        // where it is, and so does the caret.
        if (textView_) textView_->appendString(QLatin1Char('\n') + source);
    } else {
        requestAnswer(source);
    }
}

// streamID ties a group of questions to its answer; it moves on at every
// request, past the last one even within the same second.
int AiInterviewVC::takeStreamID() {
    const int taken = streamID_;
    streamID_ = std::max(secondsNow(), taken + 1);
    // The questions heard from now on join the next group.
    *questionGroup_ = streamID_;
    return taken;
}

void AiInterviewVC::requestAnswer(const QString& text) {
    // In manual mode the box is the next question as it is being collected:
    // the answer button empties it at once, and nothing empties it later (a
    // sentence or key arriving in between would be lost).
    if (!isManualMode()) {
        ui::MainQueue::async(this, [this] {
            if (textView_) textView_->setString(QString());
        });
    }
    const int type = interviewModel_ ? interviewModel_->generateAnswerType + 1 : 1;
    const QString role = interviewModel_ ? interviewModel_->positioname : QString();
    const QString original = langModel1_ ? langModel1_->name : QString();
    const QString translated = (!isRecognitionOnly() && langModel2_) ? langModel2_->name : QString();
    const int id = takeStreamID();
    auto model = std::make_shared<StreamModel>(id, type, text, role, original, translated);
    SQLiteDataManager* store = services_.store;
    const qint64 historyId = historyId_;
    // Runs on the stream queue; the store serialises its writes. The answer
    // is written into this session's rows of its own group only, while the
    // page is there (it reads nothing of the page: see answerEnds_).
    model->setDidComplete([ends = answerEnds_, store, historyId](int answerId, const QString& whole) {
        std::lock_guard lock(ends->mutex);
        if (!ends->open) return;
        store->updateDetailAIResult(historyId, answerId, whole);
    });
    streamModels_.push_back(model);
    reloadAnswerTable();
    auto client = StreamingClient::make(model);
    clients_.push_back(client);
    client->start();
}

void AiInterviewVC::cancelAnswerStreams() {
    for (const auto& client : clients_) client->cancel();
}

void AiInterviewVC::aiResponseTapped() {
    const QString text = textView_ ? textView_->string() : QString();
    if (text.isEmpty()) {
        showToast(view(), QStringLiteral("请输入文本"));
        return;
    }
    streamModels_.clear();
    reloadAnswerTable();
    requestAnswer(text);
    if (textView_) textView_->setString(QString());
}
