#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "history/vt_history_list_model.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/progress_indicator.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/timer.h"
#include "platform/appkit/view.h"

class RecordingTool;

// Whole seconds as a playback time: "mm:ss" below an hour, "hh:mm:ss" from
// an hour on (negative seconds read as 0).
QString formatPlayTime(long long seconds);

// The playback bar: play/pause image, position, progress and duration.
class PalyView : public ui::View {
    Q_OBJECT
public:
    explicit PalyView(const ui::Rect& frame = {});

    ui::ImageView* palyImg() const { return palyImg_; }
    ui::ProgressIndicator* progressView() const { return progressView_; }
    ui::TextField* timeLab() const { return timeLab_; }
    ui::TextField* timeAllLab() const { return timeAllLab_; }

    // Shows the image "paly" or "pasue".
    void setPlayImage(const QString& name);
    QString playImageName() const { return playImageName_; }

private:
    ui::ImageView* palyImg_;
    ui::ProgressIndicator* progressView_;
    ui::TextField* timeLab_;
    ui::TextField* timeAllLab_;
    QString playImageName_;
};

// A saved session's sentences over a dimmed backdrop, with playback of its
// recording and a share icon that asks the owner to export. The owner adds
// it to a superview, sets `model` and `dataArr`, calls showRecordingLength(),
// reloads `mTableView()` and sets `didSelectItem`. Closing (a click on the
// backdrop) silences the recording and removes and frees the popup.
class SubtitleDetailAlertView : public ui::View, public ui::TableViewDataSource, public ui::TableViewDelegate {
    Q_OBJECT
public:
    // Plays through `recording` (the shared recording tool when null), whose
    // player it clears at once: an earlier popup's sound stops.
    explicit SubtitleDetailAlertView(const ui::Rect& frame, RecordingTool* recording = nullptr);
    ~SubtitleDetailAlertView() override;

    std::vector<VtTranslationHistoryDetailsModel> dataArr;
    std::optional<VtHistoryListModel> model;
    // Called with 1 when the user asks to export.
    std::function<void(int)> didSelectItem;

    ui::Timer* timer() const { return timer_; }
    ui::View* shareView() const { return shareView_; }
    ui::View* contentView() const { return contentView_; }
    PalyView* playView() const { return playView_; }
    ui::ImageView* iconImg() const { return iconImg_; }
    ui::ScrollView* scrollView() const { return scrollView_; }
    ui::TableView* mTableView() const { return mTableView_; }
    bool isEndPlaying() const { return isEndPlaying_; }
    bool isPalying() const { return isPalying_; }

    int numberOfRowsInTableView(ui::TableView* table) override;
    ui::View* tableViewViewForTableColumn(ui::TableView* table, ui::TableColumn* column, int row) override;
    void tableViewSelectionDidChange(ui::TableView* table) override {}

    // The share icon.
    void didTap();
    // The backdrop: closes.
    void didTap1();
    // Escape closes as the backdrop does.
    bool cancelOperation() override {
        didTap1();
        return true;
    }
    // Shows the length the recording's header claims as the total before
    // anything plays (the player counts the real length once it plays);
    // the total stays 00:00 when there is no recording or it says none.
    void showRecordingLength();
    // The play image.
    void paly();
    void refreshPlayback();
    // The playback timer's tick.
    void onUpdate();

    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;
    void bgTap();

private:
    RecordingTool& tool() const { return *recording_; }
    void startTimer();
    void stopTimer();
    // The player reached the end of the recording (and rewound).
    void playbackDidFinish();

    RecordingTool* recording_;
    QPointer<ui::Timer> timer_;
    bool timerStarted_ = false;
    // Each popup clears the shared player when it opens, so the player, if
    // any, belongs to the newest popup: only that one may silence it.
    quint64 generation_ = 0;
    static inline quint64 newestGeneration_ = 0;
    ui::View* shareView_;
    ui::View* contentView_;
    PalyView* playView_;
    ui::ImageView* iconImg_;
    bool isEndPlaying_ = false;
    bool isPalying_ = false;
    ui::ScrollView* scrollView_;
    ui::TableView* mTableView_;
};

// The export chooser laid over the detail popup: "仅文本" reports 1,
// "仅音频" 2; a click on its backdrop removes it.
class SubtitleDetailAlertShareView : public ui::View {
    Q_OBJECT
public:
    explicit SubtitleDetailAlertShareView(const ui::Rect& frame);

    std::function<void(int)> didSelectItem;

    ui::View* shareView() const { return shareView_; }
    ui::View* contentView() const { return contentView_; }
    ui::TextField* titleLab() const { return titleLab_; }
    ui::TextField* selectLab() const { return selectLab_; }
    ui::TextField* select1Lab() const { return select1Lab_; }

    void didTap();
    void didTap2();
    // Removes and frees the chooser.
    void didTap1();
    // Escape closes the chooser alone.
    bool cancelOperation() override {
        didTap1();
        return true;
    }

    // Puts the chooser's box against the control that opened it: below
    // `button`, its right edge on `box`'s right edge less a margin, wide
    // enough for its labels. Both views live in the window the chooser
    // covers, so the box opens where the click was and stays on that window.
    void attachBelow(ui::View* button, ui::View* box);

    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;
    void bgTap();

private:
    ui::TextField* makeLabel(const QString& text, const ui::Color& color, double size);

    ui::View* shareView_;
    ui::View* contentView_;
    ui::TextField* titleLab_;
    ui::TextField* selectLab_;
    ui::TextField* select1Lab_;
};

// Opens the detail popup of `session` over the whole of `host` and, when it
// asks to export, the chooser over it; a choice removes the chooser and goes
// to `exportChoice` (1 text, 2 audio) while the detail stays open. The
// popups keep the session they were opened with.
SubtitleDetailAlertView* openSessionDetail(ui::View* host, const VtHistoryListModel& session,
                                           RecordingTool* recording, std::function<void(int choice)> exportChoice);
