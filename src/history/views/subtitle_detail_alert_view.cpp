/*
 * Shows a saved session over its host: its sentences in a table, a strip that plays its recording,
 * and a chooser for what to export. openSessionDetail() builds the popup, fills it and links its
 * share icon to the chooser, whose choice goes to the caller. Playback is driven by two flags,
 * `isPalying_` and `isEndPlaying_`: clicks and the player's end set them, then refreshPlayback()
 * brings the image, player and timer in line. The player belongs to the RecordingTool, which
 * popups can share, so a generation number tells an older popup to leave a newer one's sound
 * alone. Popups delete themselves when closed.
 */
#include "history/views/subtitle_detail_alert_view.h"
#include "history/views/list_table.h"

#include <cmath>
#include <initializer_list>

#include "common/color_from_hex.h"
#include "interpret/translate_cell.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "platform/audio/audio_player.h"
#include "platform/audio/sound_file_export.h"
#include "shell/plain_print.h"
#include "voice/recording_tool.h"

namespace {

ui::TextField* makeTimeLabel() {
    auto* label = ui::TextField::labelWithString(formatPlayTime(0));
    label->setEditable(false);
    label->setBordered(false);
    label->setBackgroundColor(ui::Color::clear());
    label->setFont(ui::Font::systemFont(16));
    return label;
}

// Black at 0.7 opacity, so the host stays faintly visible behind the popup.
ui::View* makeBackdrop() {
    auto* view = new ui::View;
    view->setWantsLayer(true);
    view->layer()->setBackgroundColor(ui::Color::black().withAlphaComponent(0.7));
    return view;
}

ui::View* makeWhiteBox() {
    auto* view = new ui::View;
    view->setWantsLayer(true);
    view->layer()->setCornerRadius(10);
    view->layer()->setBackgroundColor(ui::Color::white());
    return view;
}

// The recognizer keeps `owner` as a plain pointer, so `view` must not outlive it. Here each view
// is a subview inside its owner.
template <typename Owner>
void attachClick(ui::View* view, Owner* owner, void (Owner::*action)()) {
    view->addGestureRecognizer(
        new ui::ClickGestureRecognizer(view, [owner, action](ui::GestureRecognizer*) { (owner->*action)(); }));
}

// Asked before a time is cast to an integer: casting NaN or infinity is undefined behaviour.
bool isFiniteTime(double value) { return std::isfinite(value); }

}  // namespace

// Hours appear from 3600 on: 75 gives "01:15", 3599 "59:59" and 3725 "01:02:05" (1 hour, 125 / 60
// = 2 minutes, 5 seconds). Negative input counts as 0.
QString formatPlayTime(long long seconds) {
    const long long s = seconds < 0 ? 0 : seconds;
    if (s < 3600) return QString::asprintf("%02lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%02lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

// ---- PalyView --------------------------------------------------------------

PalyView::PalyView(const ui::Rect& frame) : ui::View(frame) {
    palyImg_ = new ui::ImageView;
    setPlayImage(QStringLiteral("paly"));
    progressView_ = new ui::ProgressIndicator(ui::Rect(0, 0, 200, 20));
    progressView_->setStyle(ui::ProgressIndicatorStyle::bar);
    progressView_->setIndeterminate(false);
    // The bar runs from 0 to 1, so its value is the played fraction, not seconds.
    progressView_->setMinValue(0);
    progressView_->setMaxValue(1);
    timeLab_ = makeTimeLabel();
    timeAllLab_ = makeTimeLabel();
    addSubview(palyImg_);
    addSubview(progressView_);
    addSubview(timeLab_);
    addSubview(timeAllLab_);
    ui::snp(palyImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.width().height().equalTo(30);
        make.centerY().equalToSuperview();
    });
    ui::View* image = palyImg_;
    ui::snp(timeLab_).makeConstraints([image](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(image).right()).offset(10);
        make.centerY().equalToSuperview();
    });
    ui::snp(timeAllLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.right().equalToSuperview().offset(-20);
        make.centerY().equalToSuperview();
    });
    ui::View* position = timeLab_;
    ui::View* duration = timeAllLab_;
    // The bar takes what the two labels leave between them, so it shrinks when a time grows to the
    // hours form.
    ui::snp(progressView_).makeConstraints([position, duration](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(position).right()).offset(10);
        make.right().equalTo(ui::snp(duration).left()).offset(-10);
        make.centerY().equalToSuperview();
        make.height().equalTo(10);
    });
}

// `name` is the key the image is looked up by, so the spellings "paly" and "pasue" must stay the
// same as the assets' names.
void PalyView::setPlayImage(const QString& name) {
    playImageName_ = name;
    palyImg_->setImage(ui::Image::named(name));
}

// ---- SubtitleDetailAlertView -----------------------------------------------

SubtitleDetailAlertView::SubtitleDetailAlertView(const ui::Rect& frame, RecordingTool* recording)
    : ui::View(frame), recording_(recording ? recording : &RecordingTool::shared()) {
    // A click beside the box lands on the backdrop and closes the popup.
    shareView_ = makeBackdrop();
    attachClick(shareView_, this, &SubtitleDetailAlertView::didTap1);
    contentView_ = makeWhiteBox();

    // The table gets its rows from this view, which reads them from `dataArr`; a change there
    // shows after reloadData().
    const auto list = history_list_table::make(this, this);
    mTableView_ = list.table;
    scrollView_ = list.scroller;

    playView_ = new PalyView;
    attachClick(playView_->palyImg(), this, &SubtitleDetailAlertView::paly);
    iconImg_ = new ui::ImageView;
    iconImg_->setImage(ui::Image::named(QStringLiteral("share")));
    attachClick(iconImg_, this, &SubtitleDetailAlertView::didTap);

    // The backdrop goes in before the box, so that the box lies over it.
    addSubview(shareView_);
    addSubview(contentView_);
    contentView_->addSubview(scrollView_);
    contentView_->addSubview(playView_);
    contentView_->addSubview(iconImg_);
    ui::snp(shareView_).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    ui::snp(contentView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.center().equalToSuperview();
        make.width().equalTo(600);
        make.height().equalTo(400);
    });
    // The sentences keep clear of the box's rounded corners: the first
    // line would be cut by the top edge.
    ui::snp(scrollView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(15);
        make.left().equalToSuperview().offset(20);
        // Leaves a column for the share icon: 25 wide and 10 from the edge, it takes up 10 to 35
        // of these 50.
        make.right().equalToSuperview().offset(-50);
        // The play strip, 30 high and 20 above the bottom edge, ends exactly at these 50, so the
        // sentences stop where it begins.
        make.bottom().equalToSuperview().offset(-50);
    });
    ui::snp(playView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.width().equalTo(400);
        make.height().equalTo(30);
        make.bottom().equalToSuperview().offset(-20);
    });
    ui::snp(iconImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(15);
        make.right().equalToSuperview().offset(-10);
        make.width().height().equalTo(25);
    });

    // Drops, and so silences, a player left by an earlier popup.
    tool().clearPlayer();
    // The newest popup owns the tool's player. If this one gets number n and another opens with n
    // + 1, this one's destructor sees the difference and leaves the player to the other.
    generation_ = ++newestGeneration_;
}

SubtitleDetailAlertView::~SubtitleDetailAlertView() {
    stopTimer();
    // Gone with its host (the page replaced at sign-out, say): the sound it
    // started goes too, as there is no control left to stop it.
    if (timerStarted_ && generation_ == newestGeneration_) tool().clearPlayer();
}

int SubtitleDetailAlertView::numberOfRowsInTableView(ui::TableView*) { return int(dataArr.size()); }

ui::View* SubtitleDetailAlertView::tableViewViewForTableColumn(ui::TableView* table, ui::TableColumn*, int row) {
    // The cast gives null when there is no cell to reuse, and a new one is made then.
    auto* cell = qobject_cast<HistoryTranslateCell*>(
        table->makeViewWithIdentifier(HistoryTranslateCell::reuseIdentifier, this));
    if (!cell) cell = new HistoryTranslateCell;
    // A row outside `dataArr` leaves the cell's content as it is rather than reading past the end.
    if (row >= 0 && row < int(dataArr.size())) cell->setModel(dataArr[size_t(row)]);
    // A reused cell may have been laid out for another sentence's text.
    cell->setNeedsLayout();
    return cell;
}

// openSessionDetail() sets this callback and ignores the number: a click on the icon just opens
// the chooser.
void SubtitleDetailAlertView::didTap() {
    if (didSelectItem) didSelectItem(1);
}

void SubtitleDetailAlertView::didTap1() {
    // True once playback was started here, even if paused since. A popup that never played leaves
    // the player alone.
    if (timerStarted_) {
        stopTimer();
        // With this flag set, refreshPlayback() changes the image and returns before it reaches
        // the player, which is dropped just below.
        isEndPlaying_ = true;
        isPalying_ = false;
        refreshPlayback();
        tool().clearPlayer();
    }
    removeFromSuperview();
    // Deleted later, not at once: this runs inside a click handler belonging to one of the view's
    // own subviews.
    deleteLater();
}

// The end flag is cleared first, as refreshPlayback() would stop short on it. After a recording
// has ended, a click thus gives "playing" and starts it again.
void SubtitleDetailAlertView::paly() {
    isEndPlaying_ = false;
    isPalying_ = !isPalying_;
    refreshPlayback();
}

// Shows the length the file itself claims, before any player exists. Needs `model` set. Without a
// session, a file or a finite length the label keeps its text; fractions are cut, so 65.9 shows as
// "01:05".
void SubtitleDetailAlertView::showRecordingLength() {
    if (!model) return;
    const QString path = tool().recordingPath(model->fileName);
    if (path.isEmpty()) return;
    if (const std::optional<double> seconds = audio::soundFileClaimedSeconds(path); seconds && isFiniteTime(*seconds))
        playView_->timeAllLab()->setStringValue(formatPlayTime((long long)*seconds));
}

// Carries out what the flags say, so callers set both before calling. Playing resumes the tool's
// player or makes one for the session's file; not playing pauses or stops it. With `isEndPlaying_`
// set, only the image changes.
void SubtitleDetailAlertView::refreshPlayback() {
    playView_->setPlayImage(isPalying_ ? QStringLiteral("pasue") : QStringLiteral("paly"));
    if (isEndPlaying_) return;
    if (isPalying_) {
        // A player that is already there, paused or rewound, goes on from its position; the file
        // is not opened again.
        if (audio::AudioPlayer* player = tool().player()) {
            plainPrint({"AudioServices - 继续播放---"});
            player->play();
        } else if (model) {
            tool().play(model->fileName, QStringLiteral("caf"));
            // play() leaves its player with the tool; none there means that the file could not be
            // started.
            audio::AudioPlayer* started = tool().player();
            if (!started) {
                // The image stays "pasue"; the next click tries the file again.
                isPalying_ = false;
                return;
            }
            // The player is the tool's and can outlast this view, so its handler holds the view
            // weakly.
            QPointer<SubtitleDetailAlertView> weak(this);
            started->setFinishedHandler([weak] {
                if (weak) weak->playbackDidFinish();
            });
            const double duration = started->duration();
            // The player's own length replaces the one the file claimed.
            if (isFiniteTime(duration)) playView_->timeAllLab()->setStringValue(formatPlayTime((long long)duration));
        }
        startTimer();
        return;
    }
    audio::AudioPlayer* player = tool().player();
    if (!player) {
        isPalying_ = false;
        return;
    }
    stopTimer();
    // Written as a negation so that a NaN length or position also counts as the end. With a length
    // of 10, position 4.2 pauses and position 10 stops.
    if (!(player->duration() > player->currentTime())) {
        tool().stopPlaying();
    } else {
        plainPrint({"AudioServices - 暂停播放---"});
        player->pause();
    }
}

// Runs at each timer tick. Length and position are checked separately, so the position still moves
// when the length is unknown. At 30 of 120 seconds the bar stands at 0.25 and the label shows
// "00:30".
void SubtitleDetailAlertView::onUpdate() {
    audio::AudioPlayer* player = tool().player();
    if (!player) return;
    const double current = player->currentTime();
    const double duration = player->duration();
    // A length of 0 is kept out of the division.
    if (isFiniteTime(current) && isFiniteTime(duration) && duration > 0) playView_->progressView()->setDoubleValue(current / duration);
    if (isFiniteTime(current)) playView_->timeLab()->setStringValue(formatPlayTime((long long)current));
    // A recording's length is known once the player has counted it to its
    // end (its header may give none): the total follows.
    if (isFiniteTime(duration)) playView_->timeAllLab()->setStringValue(formatPlayTime((long long)duration));
}

void SubtitleDetailAlertView::playbackDidFinish() {
    // The player has rewound: the bar and position show the start.
    stopTimer();
    playView_->progressView()->setDoubleValue(0);
    playView_->timeLab()->setStringValue(formatPlayTime(0));
    // Set before the refresh, so that it only puts the play image back. The player stays with the
    // tool, and the next click plays it again from the start.
    isEndPlaying_ = true;
    isPalying_ = false;
    refreshPlayback();
}

void SubtitleDetailAlertView::startTimer() {
    // A timer still running is ended first, so there is one at most and ticks do not double.
    stopTimer();
    QPointer<SubtitleDetailAlertView> weak(this);
    timer_ = ui::Timer::scheduledTimer(this, 1.0, true, [weak](ui::Timer*) {
        if (weak) weak->onUpdate();
    });
    // Not reset by stopTimer(): it records that this popup has started playback, which closing and
    // the destructor ask about, and not that a timer is running now.
    timerStarted_ = true;
}

// May be called with no timer running; clearing the pointer makes a second call do nothing.
void SubtitleDetailAlertView::stopTimer() {
    if (timer_) timer_->invalidate();
    timer_ = nullptr;
}

// The base class is not called for either event, so this view does not hand them on.
void SubtitleDetailAlertView::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }
void SubtitleDetailAlertView::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }
void SubtitleDetailAlertView::bgTap() { plainPrint({"111"}); }

// ---- SubtitleDetailAlertShareView ------------------------------------------

SubtitleDetailAlertShareView::SubtitleDetailAlertShareView(const ui::Rect& frame) : ui::View(frame) {
    // The chooser has a backdrop of its own, and a click on it closes the chooser alone; the
    // session popup stays open.
    shareView_ = makeBackdrop();
    attachClick(shareView_, this, &SubtitleDetailAlertShareView::didTap1);
    contentView_ = makeWhiteBox();
    addSubview(shareView_);
    addSubview(contentView_);
    // makeLabel() puts each label into `contentView_`, so the box has to exist by now.
    titleLab_ = makeLabel(QStringLiteral("选择导出项目"), colorFromHex(0x666666), 16);
    selectLab_ = makeLabel(QStringLiteral("仅文本"), colorFromHex(0x333333), 15);
    select1Lab_ = makeLabel(QStringLiteral("仅音频"), colorFromHex(0x333333), 15);
    attachClick(selectLab_, this, &SubtitleDetailAlertShareView::didTap);
    attachClick(select1Lab_, this, &SubtitleDetailAlertShareView::didTap2);

    ui::snp(shareView_).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    // The place used when attachBelow() is not called: 80 in from the right edge and 50 above the
    // middle.
    ui::snp(contentView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.right().equalToSuperview().offset(-80);
        make.centerY().equalToSuperview().offset(-50);
        make.width().equalTo(120);
        make.height().equalTo(100);
    });
    ui::snp(titleLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(15);
        make.centerX().equalToSuperview();
    });
    ui::View* title = titleLab_;
    ui::snp(selectLab_).makeConstraints([title](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(title).bottom()).offset(10);
        make.centerX().equalToSuperview();
    });
    ui::View* text = selectLab_;
    ui::snp(select1Lab_).makeConstraints([text](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(text).bottom()).offset(10);
        make.centerX().equalToSuperview();
    });
}

ui::TextField* SubtitleDetailAlertShareView::makeLabel(const QString& text, const ui::Color& color, double size) {
    auto* label = ui::TextField::labelWithString(text);
    label->setEditable(false);
    label->setBordered(false);
    label->setBackgroundColor(ui::Color::clear());
    label->setTextColor(color);
    label->setFont(ui::Font::systemFont(size));
    contentView_->addSubview(label);
    return label;
}

// Hangs the box under `button`, its right edge 10 inside `box`. Both are outside this view, so the
// chooser must already be in the same view tree for the constraints to resolve. Meant to be called
// once: the label insets are added anew each time.
void SubtitleDetailAlertShareView::attachBelow(ui::View* button, ui::View* box) {
    // With either view missing, the place set in the constructor stands.
    if (!button || !box) return;
    // Remade, not added to: the constructor's centre, right edge and fixed width would contradict
    // these.
    ui::snp(contentView_).remakeConstraints([button, box](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(button).bottom()).offset(6);
        make.right().equalTo(ui::snp(box).right()).offset(-10);
        make.width().greaterThanOrEqualTo(120);
        make.height().equalTo(100);
    });
    // The widest label sets the width: none is cut off.
    for (ui::View* label : std::initializer_list<ui::View*>{titleLab_, selectLab_, select1Lab_}) {
        // These add to the labels' centring. A label 130 wide needs 130 + 2 * 12 = 154, so the box
        // grows to that; one 80 wide needs 104, and the minimum of 120 holds.
        ui::snp(label).makeConstraints([](ui::ConstraintMaker& make) {
            make.left().greaterThanOrEqualToSuperview().offset(12);
            make.right().lessThanOrEqualToSuperview().offset(-12);
        });
    }
}

// 1 stands for text only; didTap2() reports 2 for audio only.
void SubtitleDetailAlertShareView::didTap() {
    if (didSelectItem) didSelectItem(1);
}
void SubtitleDetailAlertShareView::didTap2() {
    if (didSelectItem) didSelectItem(2);
}
void SubtitleDetailAlertShareView::didTap1() {
    removeFromSuperview();
    deleteLater();
}

void SubtitleDetailAlertShareView::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }
void SubtitleDetailAlertShareView::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }
void SubtitleDetailAlertShareView::bgTap() { plainPrint({"111"}); }

// ---- Opening a session ------------------------------------------------------

namespace {

// The popups were drawn for a 900 x 600 owner; they cover whatever their
// owner's view is, so their boxes stay centred in sight.
void coverHost(ui::View* host, ui::View* popup) {
    // Added before it is constrained, as equalToSuperview() needs a superview to refer to.
    host->addSubview(popup);
    ui::snp(popup).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
}

}  // namespace

// `host` must not be null. The popup lives in the host and deletes itself when closed, so a caller
// that keeps the returned pointer should hold it in a QPointer. A null `recording` means the
// shared tool.
SubtitleDetailAlertView* openSessionDetail(ui::View* host, const VtHistoryListModel& session,
                                           RecordingTool* recording, std::function<void(int choice)> exportChoice) {
    auto* detail = new SubtitleDetailAlertView(ui::Rect(0, 0, 900, 600), recording);
    coverHost(host, detail);
    // Set before showRecordingLength(), which looks up the file by the session's name; likewise
    // `dataArr` is filled before the table reloads.
    detail->model = session;
    detail->showRecordingLength();
    detail->dataArr = session.models;
    detail->mTableView()->reloadData();
    QPointer<ui::View> weakHost(host);
    QPointer<SubtitleDetailAlertView> weakDetail(detail);
    detail->didSelectItem = [weakHost, weakDetail, exportChoice](int) {
        if (!weakHost) return;
        auto* chooser = new SubtitleDetailAlertShareView(ui::Rect(0, 0, 900, 600));
        coverHost(weakHost, chooser);
        // If the session popup is gone, the chooser stays at its default place.
        if (weakDetail) chooser->attachBelow(weakDetail->iconImg(), weakDetail->contentView());
        QPointer<SubtitleDetailAlertShareView> weakChooser(chooser);
        chooser->didSelectItem = [weakChooser, exportChoice](int choice) {
            // The chooser leaves the screen before the export starts. It is deleted later, so this
            // lambda, which it owns, can still finish and pass the choice on.
            if (weakChooser) weakChooser->didTap1();
            if (exportChoice) exportChoice(choice);
        };
    };
    return detail;
}
