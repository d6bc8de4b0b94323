/*
 * Builds the common frame of a live page and takes one session at a time from its start to its
 * stop. A derived page calls buildFrame first, then for each session beginSession, and reports
 * captureRunning once audio flows. Engine events hop to the main thread and act on the session
 * they were made for, whose viewer marks table rows and updates the labels. The clock needs both
 * running capture and an answer from the service, in either order. A failure of the shown running
 * session ends in reportEngineError, which stops it through the derived page's stopLiveSession
 * before the user is told.
 */
#include "interpret/live_window_page.h"

#include "api/current_channel_view.h"
#include "store/defaults.h"
#include "api/preference_keys.h"
#include "api/user_base_model.h"
#include "common/print_log.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/main_queue.h"
#include "platform/appkit/progress_indicator.h"
#include "platform/appkit/window.h"
#include "shell/custom_button.h"
#include "shell/loading_view.h"
#include "shell/mcgcd_timer.h"
#include "shell/store_write_alerts.h"
#include "history/session_history_writer.h"
#include "voice/live_audio_claim.h"
#include "voice/speech_failure.h"
#include "voice/subtitle_tool.h"

#include <cmath>

namespace {

// startAllowed also compares its refusal with this text to decide whether to ask for the language
// lists again.
const QString kNoLanguageMessage = QStringLiteral("语言列表未加载，请稍后再试");
const QString kEngineErrorMessage = QStringLiteral("语音服务出现异常，本次识别已停止");

ui::Color darkGrey() { return ui::Color::rgb(0x33 / 255.0, 0x33 / 255.0, 0x33 / 255.0); }

ui::TextField* makeLabel(const QString& text, const ui::Font& font, std::optional<ui::Color> color) {
    ui::TextField* label = ui::TextField::labelWithString(text);
    label->setEditable(false);
    label->setBordered(false);
    label->setBezeled(false);
    label->setDrawsBackground(false);
    label->setBackgroundColor(ui::Color::clear());
    label->setTag(2);
    label->setFont(font);
    label->setTextColor(color);
    return label;
}

ui::PopUpButton* makePopUp() {
    auto* popUp = new ui::PopUpButton;
    popUp->setWantsLayer(true);
    popUp->layer()->setCornerRadius(5);
    popUp->setContentTintColor(ui::Color::black());
    popUp->setFont(ui::Font::systemFont(15));
    popUp->setAlignment(ui::TextAlignment::center);
    popUp->setBezelStyle(ui::BezelStyle::regularSquare);
    popUp->setButtonType(ui::ButtonType::momentaryPushIn);
    return popUp;
}

ui::ImageView* makeArrow() {
    auto* arrow = new ui::ImageView;
    arrow->setImage(ui::Image::named(QStringLiteral("down")));
    arrow->setWantsLayer(true);
    arrow->layer()->setBackgroundColor(ui::Color::white());
    return arrow;
}

} // namespace

// The holder name joins the class name and the object's address in hex, so two open pages of one
// class never pass for the same holder of the audio claim. The table asks for its row count
// through the closure, which follows session_ as sessions change.
LiveWindowPage::LiveWindowPage(LiveSessionServices services, const QString& className, QString sizeKey)
    : services_(std::move(services)),
      claimHolder_(QStringLiteral("%1#%2").arg(className).arg(quintptr(this), 0, 16)),
      sizeKey_(std::move(sizeKey)) {
    table_ = new SubtitleTable(this, this, this, [this] { return rowCount(); }, SubtitleTable::WhileAway::freeze);
}

LiveWindowPage::~LiveWindowPage() {
    // The loading view is in the page only while it shows; otherwise it is ours.
    if (tipView_ && !tipView_->superview()) delete tipView_;
}

// ---- Views -------------------------------------------------------------------

void LiveWindowPage::loadView() {
    auto* root = new ui::View(ui::Rect{0, 0, 900, 600});
    root->setWantsLayer(true);
    setView(root);
}

// Makes the window wide enough for the whole control row. The button's edge is known only after
// layout, hence the forced layout before measuring. If the button ends at 925.4, the needed width
// is 946: a window 900 wide grows to 946 and is centred again, while one 1000 wide keeps its size.
// The minimum is set before that test, so it holds for both.
void LiveWindowPage::viewDidAppear() {
    ui::ViewController::viewDidAppear();
    ui::Window* window = view()->window();
    if (!window || !startBtn_) return;
    view()->layoutSubtreeIfNeeded();
    const ui::Rect button = startBtn_->convertRectToView(startBtn_->bounds(), view());
    const ui::Size content = view()->bounds().size;
    const double needed = std::ceil(button.maxX() + 20);
    window->setMinSize({needed, 0});
    if (content.width >= needed) return;
    window->setContentSize({needed, content.height});
    window->center();
}

// Creates the views, adds them, then ties them together with constraints. The views must be in the
// page before the constraints are made, because these refer to the superview and to sibling views.
// Call it once the page's view exists and before anything that touches the labels, the buttons or
// the loading view.
void LiveWindowPage::buildFrame(const Frame& frame) {
    ui::View* page = view();

    bgView_ = new ui::View;
    bgView_->setWantsLayer(true);
    bgView_->layer()->setBackgroundColor(ui::Color::rgb(240 / 255.0, 248 / 255.0, 246 / 255.0));
    titleLab_ = makeLabel(frame.title, ui::Font::systemFont(20, ui::FontWeight::black), darkGrey());
    settingLab_ = makeLabel(frame.settingTitle, ui::Font::systemFont(16), darkGrey());
    timeLab_ = makeLabel(QStringLiteral("0s"), ui::Font::systemFont(14), ui::Color::red());
    timeLab_->setAlignment(ui::TextAlignment::center);
    firstLab_ = makeLabel(frame.firstLabel, ui::Font::systemFont(14), darkGrey());
    secondLab_ = makeLabel(frame.secondLabel, ui::Font::systemFont(14), darkGrey());
    sizeLab_ = makeLabel(QStringLiteral("字体大小"), ui::Font::systemFont(14), darkGrey());
    firstBtn_ = makePopUp();
    secondBtn_ = makePopUp();
    sizeBtn_ = makePopUp();
    sizeBtn_->addItemsWithTitles(kSizeArr);
    // The closures stored in the controls hold the page weakly, so an action that comes after the
    // page is gone does nothing.
    QPointer<LiveWindowPage> weak(this);
    sizeBtn_->action = [weak](ui::PopUpButton*) {
        if (weak) weak->toSelct2();
    };
    down1Img_ = makeArrow();
    down2Img_ = makeArrow();
    down3Img_ = makeArrow();

    startBtn_ = new CustomButton;
    startBtn_->setWantsLayer(true);
    startBtn_->layer()->setCornerRadius(20);
    startBtn_->layer()->setBackgroundColor(ui::Color::orange());
    startBtn_->titleLab()->setStringValue(QStringLiteral("开始识别"));
    startBtn_->titleLab()->setFont(ui::Font::systemFont(14));
    startBtn_->titleLab()->setTextColor(ui::Color::white());
    startBtn_->iconImg()->setHidden(true);
    startBtn_->tagIndex = 5;
    startBtn_->addGestureRecognizer(new ui::ClickGestureRecognizer(this, [weak](ui::GestureRecognizer*) {
        if (weak) weak->didTap1();
    }));

    centerLab_ = makeLabel(QString(), ui::Font::systemFont(14), ui::Color::red());
    // Zero lifts the line limit, so long spoken text wraps instead of being cut. The label is
    // pinned at its bottom and the table ends above its top, so each added line takes height from
    // the table.
    centerLab_->setMaximumNumberOfLines(0);
    centerLab_->setPreferredMaxLayoutWidth(page->frame().size.width - 80);

    currentChannelView_ = new CurrentChannelView;
    tipView_ = new LoadingView;
    // The loading view may be destroyed along with the view it is shown in. Clearing the pointer
    // then keeps the destructor from reading or deleting it a second time.
    connect(tipView_, &QObject::destroyed, this, [this] { tipView_ = nullptr; });

    page->addSubview(bgView_);
    bgView_->addSubview(titleLab_);
    // Later subviews lie above earlier ones: the arrows come after the pop-ups they cover, and the
    // scroll button comes after the table it floats over.
    for (ui::View* v : std::initializer_list<ui::View*>{settingLab_, timeLab_, firstLab_, firstBtn_, secondLab_,
                                                         secondBtn_, sizeLab_, sizeBtn_, startBtn_, down1Img_,
                                                         down2Img_, down3Img_, scrollView(), centerLab_,
                                                         currentChannelView_, scrollToBottomBtn()})
        page->addSubview(v);

    ui::snp(bgView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().top().right().equalToSuperview();
        make.height().equalTo(40);
    });
    ui::snp(titleLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.centerY().equalTo(ui::snp(bgView_).centerY());
        make.left().equalTo(ui::snp(bgView_).left()).offset(40);
    });
    ui::snp(settingLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(bgView_).bottom()).offset(10);
        make.left().equalToSuperview().offset(40);
    });
    ui::snp(timeLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.centerY().equalTo(ui::snp(settingLab_).centerY());
        make.right().equalToSuperview().offset(-20);
    });
    ui::snp(firstLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(settingLab_).bottom()).offset(20);
        make.left().equalToSuperview().offset(40);
    });
    // The row: each item after the one before, all centred on the first label.
    struct Item {
        ui::View* view;
        double gap;
        std::optional<ui::Size> size;
    };
    // The left margin of 40 and the fixed gaps and widths here add up to 680, so the start button
    // ends at 680 plus the widths of the three labels. viewDidAppear measures that edge, so a
    // wider item or a longer label also raises the minimum window width.
    const std::vector<Item> row = {{firstBtn_, 10, ui::Size{120, 40}}, {secondLab_, 20, {}},
                                   {secondBtn_, 10, ui::Size{200, 40}}, {sizeLab_, 20, {}},
                                   {sizeBtn_, 10, ui::Size{120, 40}},   {startBtn_, 10, ui::Size{120, 40}}};
    ui::View* previous = firstLab_;
    for (const Item& item : row) {
        ui::snp(item.view).makeConstraints([this, previous, &item](ui::ConstraintMaker& make) {
            make.left().equalTo(ui::snp(previous).right()).offset(item.gap);
            make.centerY().equalTo(ui::snp(firstLab_).centerY());
            if (item.size) make.size().equalTo(*item.size);
        });
        previous = item.view;
    }
    // Each arrow sits on the right edge of its pop-up, and its white background hides what the
    // pop-up draws there.
    const std::vector<std::pair<ui::ImageView*, ui::PopUpButton*>> arrows = {
        {down1Img_, firstBtn_}, {down2Img_, secondBtn_}, {down3Img_, sizeBtn_}};
    for (const auto& [arrow, popUp] : arrows) {
        ui::snp(arrow).makeConstraints([popUp](ui::ConstraintMaker& make) {
            make.right().equalTo(ui::snp(popUp).right());
            make.centerY().equalTo(ui::snp(popUp).centerY());
            make.size().equalTo(ui::Size{20, 15});
        });
    }
    ui::snp(centerLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.right().equalToSuperview().offset(-20);
        make.bottom().equalToSuperview().offset(-10);
    });
    ui::snp(scrollView()).makeConstraints([this](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(firstLab_).bottom()).offset(20);
        make.left().equalToSuperview().offset(20);
        make.right().equalToSuperview().offset(-20);
        make.bottom().equalTo(ui::snp(centerLab_).top()).offset(-20);
    });
    // The frame gives a positive distance from the bottom, negated because offsets grow downwards.
    // With 40 the button covers 40 to 70 above the page's bottom edge, just clear of the channel
    // view, which covers 10 to 40.
    const double buttonBottom = frame.scrollButtonBottom;
    ui::snp(scrollToBottomBtn()).makeConstraints([buttonBottom](ui::ConstraintMaker& make) {
        make.bottom().equalToSuperview().offset(-buttonBottom);
        make.right().equalToSuperview().offset(-20);
        make.size().equalTo(ui::Size{30, 30});
    });
    ui::snp(currentChannelView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.bottom().equalToSuperview().offset(-10);
        make.right().equalToSuperview().offset(-15);
        make.size().equalTo(ui::Size{200, 30});
    });
}

// Changes only what the page shows; the caller sets isPlaying_ and starts or stops the session
// itself. The language pop-ups stay disabled while a session runs, since its languages are read at
// the start, but the font size can still be changed.
void LiveWindowPage::showToggle(bool starting) {
    startBtn_->titleLab()->setEnabled(false);
    tipView_->showOver(view(), starting ? QStringLiteral("初始化中...") : QStringLiteral("结束保存中..."));
    QPointer<LiveWindowPage> weak(this);
    // The notice stays for a fixed 1.5 seconds, whatever the start or stop really takes. The page
    // may be closed within that time, hence the weak pointer.
    ui::MainQueue::asyncAfter(this, 1.5, [weak] {
        if (!weak) return;
        weak->tipView_->dismiss();
        weak->startBtn_->titleLab()->setEnabled(true);
    });
    startBtn_->titleLab()->setStringValue(starting ? QStringLiteral("结束识别") : QStringLiteral("开始识别"));
    firstBtn_->setEnabled(!starting);
    secondBtn_->setEnabled(!starting);
}

// ---- Options -------------------------------------------------------------------

void LiveWindowPage::restoreSize() {
    const auto stored = Defaults::shared().number(sizeKey_);
    if (!stored) return;
    // The cast cuts off fractions: a stored 2.5 becomes 2, which no longer equals the stored value
    // and is refused below, leaving the size as it was.
    const int index = int(*stored);
    // Only a position of the list: anything else reads as the default.
    if (index < 0 || index >= int(kSizeArr.size()) || double(index) != *stored) return;
    sizeBtn_->selectItemAtIndex(index);
    sizeFont_ = kSizeArr[index];
}

// Reads the chosen title as a number in the default locale; an empty or unreadable one gives 14.
double LiveWindowPage::rowFontSize() const {
    bool ok = false;
    const double size = QLocale().toDouble(sizeFont_, &ok);
    return ok ? size : 14;
}

void LiveWindowPage::toSelct2() {
    const int index = sizeBtn_->indexOfSelectedItem();
    if (index < 0 || index >= int(kSizeArr.size())) return;
    // The position is stored, not the size itself, so reordering or shortening kSizeArr changes
    // what a saved choice means.
    Defaults::shared().setValue(sizeKey_, index);
    sizeFont_ = kSizeArr[index];
    // Every row at once, also the rows that wait while the user reads older ones.
    table_->markAllRowsChanged();
    table_->reloadAll();
}

// Asks the server for one language list and hands it over only on a successful reply with a JSON
// object. After a failure `loaded` is not called, so the caller's list stays as it was and can be
// requested again. A reply without a result array still calls it, with an empty list.
void LiveWindowPage::loadLanguages(int isOriginal, std::function<void(std::vector<LanguageListModel>)> loaded) {
    QPointer<LiveWindowPage> weak(this);
    services_.network->request(
        QStringLiteral("/api/language/getlist"), HTTPMethod::get, {{"type", 4}, {"isOriginal", isOriginal}},
        [weak, loaded = std::move(loaded)](FResponseStatus status, std::optional<nlohmann::json> json,
                                           std::optional<QString>) {
            if (!weak) return;
            // Placed before the status check so that a failed request also takes the loading
            // notice away.
            ui::MainQueue::asyncAfter(weak, 0.7, [weak] {
                if (weak) weak->tipView_->dismiss();
            });
            if (status != FResponseStatus::success || !json || !json->is_object()) return;
            std::vector<LanguageListModel> list;
            const auto result = json->find("result");
            // Elements that are not objects are skipped, so one malformed entry does not cost the
            // whole list.
            if (result != json->end() && result->is_array())
                for (const auto& element : *result)
                    if (element.is_object()) list.push_back(LanguageListModel::fromJson(element));
            loaded(std::move(list));
        });
}

// ---- Session helpers -----------------------------------------------------------

void LiveWindowPage::captureRunning() {
    captureRunning_ = true;
    if (session_ && !session_->isConnecting()) startClock();
}

void LiveWindowPage::startClock() {
    // Both the start of capture and the service's answer lead here, so the timer check keeps a
    // second call from scheduling the clock twice. The timer name is shared by the live pages,
    // which fits the rule of one live session.
    if (!sessionLive_ || !captureRunning_ || MCGCDTimer::shared().hasTimer(MCGCDTimer::sessionClockName)) return;
    timeLab_->setStringValue(MCGCDTimer::sessionClockText(timeStr_));
    QPointer<LiveWindowPage> weak(this);
    MCGCDTimer::shared().scheduledDispatchTimer(MCGCDTimer::sessionClockName, 1, true, [weak] {
        if (weak) weak->clockTick();
    });
}

// Call while the session still knows whether it is connecting, that is before it is stopped;
// otherwise the label could keep the connecting text. A session that was answered keeps its last
// time on show.
void LiveWindowPage::cancelClock() {
    MCGCDTimer::shared().cancelTimer(MCGCDTimer::sessionClockName);
    captureRunning_ = false;
    // A start the service never answered leaves the clock as before it.
    if (session_ && session_->isConnecting()) timeLab_->setStringValue(MCGCDTimer::sessionClockText(0));
}

void LiveWindowPage::clockTick() {
    ++timeStr_;
    timeLab_->setStringValue(MCGCDTimer::sessionClockText(timeStr_));
}

// Only checks; the claim itself is taken later by the page that starts. A claim held by another
// page is reported before missing languages, and a page's own claim does not stand in its way.
// Without a toast function the start is refused silently.
bool LiveWindowPage::startAllowed(bool languagesChosen) {
    const LiveAudioClaim& claim = LiveAudioClaim::shared();
    QString refusal;
    if (!claim.isFree() && !claim.isHeldBy(claimHolder_)) {
        refusal = LiveAudioClaim::busyMessage();
    } else if (!languagesChosen) {
        refusal = kNoLanguageMessage;
    }
    if (refusal.isEmpty()) return true;
    if (services_.toast) services_.toast(refusal);
    // A list that failed (the network was down) is asked for again, so a
    // later click can start.
    if (refusal == kNoLanguageMessage) requestLanguages();
    return false;
}

void LiveWindowPage::beginSession(LiveSession::Facts facts) {
    // A new ID for each session lets a late failure of an earlier one be told apart from the
    // current one, though both reach the same page.
    sessionID_ = QUuid::createUuid();
    sessionLive_ = true;
    // The session shown before goes on alone; its rows give way.
    if (session_) session_->hide();
    session_ = LiveSession::make(std::move(facts), services_);
    QPointer<LiveWindowPage> weak(this);
    LiveSession::Viewer viewer;
    viewer.page = view();
    viewer.rowChanged = [weak](int row, bool inserted) {
        if (weak) weak->markRowChanged(row, inserted);
    };
    // Removing a row moves up the ones after it, so marking a single position would leave the rest
    // stale.
    viewer.rowRemoved = [weak](int, const LiveSession::Row&) {
        if (weak) weak->markAllRowsChanged();
    };
    viewer.spoken = [weak](const QString& text) {
        if (weak) weak->centerLab_->setStringValue(text);
    };
    viewer.answered = [weak] {
        if (weak) weak->startClock();
    };
    session_->show(std::move(viewer));
    markAllRowsChanged();
    // Until the service answers, the page says it is connecting; one that
    // does not answer ends the session as any failure, told.
    captureRunning_ = false;
    timeStr_ = 0;
    timeLab_->setStringValue(LiveSession::kConnectingText);
    // The ID is copied into the closure. If session A times out after B has begun, the IDs differ
    // and B keeps running.
    const QUuid id = sessionID_;
    session_->awaitService([weak, id](const SpeechFailure& failure) {
        if (weak && weak->sessionLive_ && weak->sessionID_ == id) weak->reportEngineError(failure.details);
    });
}

// Binds to the session shown at the time of this call, so engine closures must be made after
// beginSession; made earlier, they would serve the previous session or none. The session is held
// weakly and locked on the main thread: work for one that is gone is dropped, and one that is
// found stays alive until its work returns.
std::function<void(LiveWindowPage::SessionWork)> LiveWindowPage::sessionHop() const {
    std::weak_ptr<LiveSession> session = session_;
    return [session](SessionWork work) {
        ui::MainQueue::async([session, work = std::move(work)] {
            if (const auto target = session.lock()) work(*target);
        });
    };
}

// The page is looked up only after the hop, on the main thread. Without the page, a failure still
// reaches a session that has stopped, so its saved entry can take note of it.
std::function<void(const SpeechFailure&)> LiveWindowPage::sessionFailedClosure() {
    auto onSession = sessionHop();
    QPointer<LiveWindowPage> weak(this);
    return [weak, onSession](const SpeechFailure& failure) {
        onSession([weak, failure](LiveSession& session) {
            if (weak)
                weak->engineFailed(session, failure);
            else if (!session.isRunning())
                session.failedAfterStop(failure);
        });
    };
}

// Needs no page pointer: the session handles the loss itself, even after the window is closed.
std::function<void(const SpeechFailure&)> LiveWindowPage::sessionLostAudioClosure() const {
    auto onSession = sessionHop();
    return [onSession](const SpeechFailure& lost) {
        onSession([lost](LiveSession& session) { session.audioLost(lost); });
    };
}

std::function<void()> LiveWindowPage::sessionConnectedClosure() const {
    auto onSession = sessionHop();
    return [onSession] { onSession([](LiveSession& session) { session.serviceAnswered(); }); };
}

std::function<void()> LiveWindowPage::sessionEndedClosure() const {
    auto onSession = sessionHop();
    return [onSession] { onSession([](LiveSession& session) { session.engineEnded(); }); };
}

const std::vector<LiveSession::Row>& LiveWindowPage::shownRows() const {
    // A static empty list lets a reference be returned before the first session. Do not keep the
    // reference across beginSession, which replaces the session behind it.
    static const std::vector<LiveSession::Row> none;
    return session_ ? session_->rows() : none;
}

// A stopped session takes the failure itself and the page's state is left alone, even if another
// session is running by then. A running session stops the page only if it is the one shown.
void LiveWindowPage::engineFailed(LiveSession& session, const SpeechFailure& failure) {
    if (!session.isRunning()) {
        session.failedAfterStop(failure);
        return;
    }
    if (session_.get() == &session) reportEngineError(failure);
}

void LiveWindowPage::reportEngineError(const QString& text) { reportEngineError(SpeechFailure{text}); }

void LiveWindowPage::reportEngineError(const SpeechFailure& failure) {
    printLog({QStringLiteral("语音服务错误：") + failure.details});
    // The service has ended the recognition: the session stops as a click on
    // the stop button stops it, so no clock runs over nothing and the page
    // is ready to start again; then the user learns why, in this window.
    const std::shared_ptr<LiveSession> session = session_;
    // When the page is not playing there is nothing to stop, and only the report below remains.
    // The flag is cleared first, so a repeated failure does not stop the page twice.
    if (isPlaying_) {
        isPlaying_ = false;
        showToggle(false);
        stopLiveSession();
    }
    if (session) session->failedWhileRunning(failure, kEngineErrorMessage);
}

// The session stays in session_ after the stop, so its rows remain on screen and late answers can
// still be shown. Does nothing before the first session.
void LiveWindowPage::stopShownSession(bool engineAnswersStill) {
    if (!session_) return;
    session_->stop(engineAnswersStill, lateAnswerBoundMs_);
    // Never left looking saved: the user learns it is not (or that it waits
    // to be saved, and later that it was), and where its recording stays.
    SessionHistoryWriter* writer = session_->writer();
    // Checked after the stop. A session without rows raises no notice, as there is no text to
    // lose.
    if (!session_->rows().empty() && !writer->isSaved())
        showSessionSaveState(view(), session_->recordingPath(), writer->keyName(), writer->savedFileName());
}

// ---- Table -------------------------------------------------------------------

void LiveWindowPage::scrollToBottomAction() {
    QPointer<LiveWindowPage> weak(this);
    ui::MainQueue::async(this, [weak] {
        if (weak) weak->table_->scrollToBottom();
    });
}
