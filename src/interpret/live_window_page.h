#pragma once

#include "api/f_network_tool.h"
#include "api/language_list_model.h"
#include "interpret/language_choice.h"
#include "session/live_session.h"
#include "session/live_session_services.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/pop_up_button.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h" // complete type for the controller's QPointer<View>
#include "platform/appkit/view_controller.h"
#include "interpret/subtitle_table.h"
#include "voice/speech_failure.h"

#include <QString>
#include <QUuid>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CurrentChannelView;
class CustomButton;
class LoadingView;

// The frame of the live pages that are the content of a window of their own
// (headphones translation, speech recognition): a header band with the
// title, a settings line with the session clock, one row of options (two
// labelled pop-ups, the font size and the start button), the table of rows,
// the red line of the sentence being spoken, the server line and the loading
// overlay.
//
// The table follows the newest row while the user is at its end. Scrolled up
// more than 20 points, the back-to-bottom icon shows and the rows on screen
// stay as they are; changed rows wait and are applied, row by row, when the
// user comes back to the end or clicks the icon (SubtitleTable, `freeze`).
class LiveWindowPage : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
    Q_OBJECT
public:
    static inline const QStringList kSizeArr = {QStringLiteral("14"), QStringLiteral("16"), QStringLiteral("20"),
                                                QStringLiteral("24")};

    // Views.
    ui::View* bgView() const { return bgView_; }
    ui::TextField* titleLab() const { return titleLab_; }
    ui::TextField* settingLab() const { return settingLab_; }
    ui::TextField* timeLab() const { return timeLab_; }
    ui::TextField* sizeLab() const { return sizeLab_; }
    ui::PopUpButton* sizeBtn() const { return sizeBtn_; }
    CustomButton* startBtn() const { return startBtn_; }
    ui::ImageView* down1Img() const { return down1Img_; }
    ui::ImageView* down2Img() const { return down2Img_; }
    ui::ImageView* down3Img() const { return down3Img_; }
    ui::ScrollView* scrollView() const { return table_->scrollView(); }
    ui::TableView* mTableView() const { return table_->tableView(); }
    ui::ImageView* scrollToBottomBtn() const { return table_->scrollToBottomBtn(); }
    ui::TextField* centerLab() const { return centerLab_; }
    CurrentChannelView* currentChannelView() const { return currentChannelView_; }
    LoadingView* tipView() const { return tipView_; }

    QString sizeFont() const { return sizeFont_; }
    int timeStr() const { return timeStr_; }
    bool isPlaying() const { return isPlaying_; }
    // The page's own name in the one-live-session claim.
    QString claimHolder() const { return claimHolder_; }

    // The start button's action: starts or stops the session.
    virtual void didTap1() = 0;

    // The session the page shows (the running one, or the last one
    // stopped); none before the first start.
    const std::shared_ptr<LiveSession>& shownSession() const { return session_; }
    // The longest a stopped session waits for its last answers.
    void setLateAnswerBoundMs(int ms) { lateAnswerBoundMs_ = ms; }

    // The font-size pop-up's action: stores the size and shows every row in it.
    void toSelct2();
    // The back-to-bottom icon's action.
    void scrollToBottomAction();
    // After every change of the rows: applies them and follows the newest
    // row while the user is at the end; otherwise keeps them for later.
    void reloadIfFollowing() { table_->reload(); }

    // Table.
    int numberOfRowsInTableView(ui::TableView*) override { return rowCount(); }
    bool tableViewShouldSelectRow(ui::TableView*, int) override { return false; }

protected:
    // `className` names the page in the one-live-session claim.
    LiveWindowPage(LiveSessionServices services, const QString& className, QString sizeKey);
    ~LiveWindowPage() override;

    // What a page puts into the frame.
    struct Frame {
        QString title;
        QString settingTitle;
        QString firstLabel;
        QString secondLabel;
        double scrollButtonBottom = 40; // distance of the back-to-bottom icon from the bottom
    };
    void loadView() override;
    // The window grows to show the whole option row (the home window makes it
    // 800 points wide, narrower than the row with its start button).
    void viewDidAppear() override;
    // Builds the frame's views and constraints; the pages fill the two pop-ups.
    void buildFrame(const Frame& frame);
    ui::TextField* firstLab() const { return firstLab_; }
    ui::TextField* secondLab() const { return secondLab_; }
    ui::PopUpButton* firstBtn() const { return firstBtn_; }
    ui::PopUpButton* secondBtn() const { return secondBtn_; }

    // The rows the table shows.
    int rowCount() const { return int(shownRows().size()); }

    // Font size: the stored position (a position outside the list reads as 0).
    void restoreSize();
    double rowFontSize() const;

    // The start button's look for a running or idle session, with the
    // overlay of a start or a stop for 1.5 s.
    void showToggle(bool starting);

    // GET "/api/language/getlist" with type 4; the overlay goes 0.7 s after
    // the reply; `loaded` gets the list of a successful reply.
    void loadLanguages(int isOriginal, std::function<void(std::vector<LanguageListModel>)> loaded);
    // Asks for the language lists that have not arrived (all of them when
    // the page loads); a start refused for want of a language asks again.
    virtual void requestLanguages() = 0;

    // The session clock in the shared timer registry; it runs once capture
    // has started and the service has answered.
    void startClock();
    // Capture of the running session has started.
    void captureRunning();
    void cancelClock();
    void clockTick();

    // Whether a start click may start a session: not while another page
    // runs one, nor without a chosen language. A refused start tells the
    // user why and changes nothing.
    bool startAllowed(bool languagesChosen);

    // A session is live from its start to its stop; each start takes a new
    // identity and a LiveSession of its own, which the page shows (its rows,
    // its notices in this window, the sentence being spoken) until the next
    // start or the page goes; the stopped session takes the engine's last
    // answers on its own whatever the page does.
    void beginSession(LiveSession::Facts facts);
    void endSession() { sessionLive_ = false; sessionID_ = QUuid::createUuid(); }
    bool isSessionLive() const { return sessionLive_; }
    // Work of the engine's threads for the session now starting: runs on the
    // main thread with that session, running or stopped, as long as it
    // lives, whatever the page does meanwhile.
    using SessionWork = std::function<void(LiveSession&)>;
    std::function<void(SessionWork)> sessionHop() const;
    // The engine's closures for the session now starting, beside its
    // results: its failure (told and stopped while it runs, else told by
    // the stopped session), audio let go unheard, and its end.
    std::function<void(const SpeechFailure&)> sessionFailedClosure();
    std::function<void(const SpeechFailure&)> sessionLostAudioClosure() const;
    std::function<void()> sessionEndedClosure() const;
    // The engine's closure for the service's first answer of the session
    // now starting: its clock runs from then.
    std::function<void()> sessionConnectedClosure() const;
    // The rows of the session the page shows (the running one, or the last
    // one stopped).
    const std::vector<LiveSession::Row>& shownRows() const;

    // Row changes, applied by reloadIfFollowing.
    void markRowChanged(int row, bool inserted) { table_->markRowChanged(row, inserted); }
    void markAllRowsChanged() { table_->markAllRowsChanged(); }

    // Tells the user once per session, in this window, what ended the
    // speech service's session (the cause its details name), and stops the
    // session: its button and clock are back at the start.
    void reportEngineError(const QString& text);
    // The engine's own failure, with its amounts of audio never heard.
    void reportEngineError(const SpeechFailure& failure);
    // The engine's failure of the session `session`: told and stopped while
    // it runs; after its stop, the session tells it itself.
    void engineFailed(LiveSession& session, const SpeechFailure& failure);
    // The running session stopped: `engineAnswersStill` when the engine still
    // answers the end of its audio. Tells the user when its entry is not safe.
    void stopShownSession(bool engineAnswersStill);
    // Stops the running session: capture, clock, engine, history.
    virtual void stopLiveSession() = 0;

    LiveSessionServices services_;
    const QString claimHolder_;
    bool sessionLive_ = false;
    bool captureRunning_ = false;
    QUuid sessionID_ = QUuid::createUuid();
    bool isPlaying_ = false;
    int timeStr_ = 0;

private:
    const QString sizeKey_;
    QString sizeFont_ = QStringLiteral("14");
    std::shared_ptr<LiveSession> session_;
    int lateAnswerBoundMs_ = LiveSession::kLateAnswerBoundMs;
    SubtitleTable* table_ = nullptr;

    ui::View* bgView_ = nullptr;
    ui::TextField* titleLab_ = nullptr;
    ui::TextField* settingLab_ = nullptr;
    ui::TextField* timeLab_ = nullptr;
    ui::TextField* firstLab_ = nullptr;
    ui::TextField* secondLab_ = nullptr;
    ui::TextField* sizeLab_ = nullptr;
    ui::PopUpButton* firstBtn_ = nullptr;
    ui::PopUpButton* secondBtn_ = nullptr;
    ui::PopUpButton* sizeBtn_ = nullptr;
    ui::ImageView* down1Img_ = nullptr;
    ui::ImageView* down2Img_ = nullptr;
    ui::ImageView* down3Img_ = nullptr;
    CustomButton* startBtn_ = nullptr;
    ui::TextField* centerLab_ = nullptr;
    CurrentChannelView* currentChannelView_ = nullptr;
    LoadingView* tipView_ = nullptr;
};
