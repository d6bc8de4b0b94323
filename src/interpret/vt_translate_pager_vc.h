#pragma once

#include "api/f_network_tool.h"
#include "api/language_list_model.h"
#include "api/system_sys_switch_model.h"
#include "api/vt_global_option_manager.h"
#include "history/vt_history_list_model.h"
#include "interpret/language_choice.h"
#include "session/live_session_services.h"
#include "session/sentence_translation.h"
#include "session/live_session.h"
#include "interpret/subtitle_table.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h" // complete type for the controller's QPointer<View>
#include "platform/appkit/view_controller.h"
#include "platform/appkit/window.h"
#include "voice/wr_sdk_manager.h"

#include <QPointer>
#include <QUuid>
#include <functional>
#include <optional>
#include <set>
#include <vector>

class CurrentChannelView;
class LoadingView;
class RecordingTool;
class SessionHistoryWriter;
class SubtitleTool;
class TranslateOptionView;
class VtAudioDeviceManager;
class VtRecorderManager;
class ZeqTool;

// The floating subtitle window's page: the option bar, the table of subtitle
// rows (source above translation) and a few labels, and the interpretation
// session it runs in one of three modes:
//   0 "AI同传PRO": speech translation, each final sentence polished;
//   1 "超精同传": speech translation;
//   2 "高精同传": recognition only, each text translated by the text-
//     translation service; recognised by the service's own socket when the
//     server switch gjModel is 2, else by the speech engine.
//
// Only one live session runs in the program at a time (LiveAudioClaim): a
// start while another page holds the engine, the route and the recording is
// refused with a toast. Replies of a session (keys, polish) carry its
// identity and are dropped once it has stopped, except what the speech engine
// still answers to the end of the stopped session's audio and the
// translations of its last sentences: the session (LiveSession) takes
// those into its own entry, in the rows while the page still shows it, and
// after the page started again or closed too, within a bound; a failure to
// answer it is told.
class VtTranslatePagerVC : public ui::ViewController,
                           public TranslateWindowPage,
                           public WRSDKDelegate,
                           public ui::TableViewDataSource,
                           public ui::TableViewDelegate {
    Q_OBJECT
public:
    // What the page drives; the shared instances unless a test gives its own.
    using Services = LiveSessionServices;

    // One of the three modes.
    struct Mode {
        QString title;       // in the mode pop-up
        QString historyWord; // in history titles
        QString sourceKey;   // stored source language
        QString targetKey;   // stored target language
        QString defaultSource;
        QString defaultTarget;
    };
    static const std::vector<Mode>& modes();

    static inline const QString kClaimHolder = QStringLiteral("VtTranslatePagerVC");

    VtTranslatePagerVC();
    explicit VtTranslatePagerVC(Services services);
    ~VtTranslatePagerVC() override;

    // Makes the floating subtitle options build their windows with this page.
    static void install();

    // Stops a running session, stops the engine once more and drops the
    // page's observers. Runs once, when the window closes.
    void teardown() override;

    // The engine is ready for audio: capture starts.
    void engineReady() override;
    // A translation result of the speech translation modes (main thread): a
    // partial replaces the sentence's row, the first result after a final
    // one opens a row; a final one is saved (and polished in mode 0).
    void showResult(const QString& source, const QString& translation, bool isFinal);

    // The longest a stopped session waits for its last answers.
    void setLateAnswerBoundMs(int ms) { lateAnswerBoundMs_ = ms; }

    // Table.
    int numberOfRowsInTableView(ui::TableView* table) override;
    ui::View* tableViewViewForTableColumn(ui::TableView* table, ui::TableColumn* column, int row) override;
    bool tableViewShouldSelectRow(ui::TableView*, int) override { return false; }

    // The option bar's items (tags of TranslateOptionView).
    void handleOptionBarItem(int item);
    // The pop-ups' actions.
    void toSelct();
    void toSelctLeft();
    void toSelctRight();
    void swapLanguages();
    // The show/hide icon.
    void didTap();
    void scrollToBottomAction();
    void toChangeFontsize();
    void toChangeMic();

    // What the session and the views hold (for the window's owner and tests).
    TranslateOptionView* optionView() const { return optionView_; }
    ui::TableView* mTableView() const { return table_->tableView(); }
    ui::ScrollView* scrollView() const { return table_->scrollView(); }
    ui::ImageView* openImg() const { return openImg_; }
    ui::ImageView* scrollToBottomBtn() const { return table_->scrollToBottomBtn(); }
    ui::TextField* tipLab() const { return tipLab_; }
    ui::TextField* tipStrLab() const { return tipStrLab_; }
    ui::TextField* tokenAreaLab() const { return tokenAreaLab_; }
    ui::TextField* versionLab() const { return versionLab_; }
    CurrentChannelView* currentChannelView() const { return currentChannelView_; }
    LoadingView* tipView() const { return tipView_; }
    ui::Window* tip1Window() const { return tip1Window_; }
    const std::vector<VtTranslationHistoryDetailsModel>& dataArr() const;
    const std::vector<LanguageListModel>& leftLanguages() const { return leftLanguages_; }
    const std::vector<LanguageListModel>& rightLanguages() const { return rightLanguages_; }
    const std::optional<LanguageListModel>& leftModel() const { return leftModel_; }
    const std::optional<LanguageListModel>& rightModel() const { return rightModel_; }
    int translationType() const { return translationType_; }
    bool isPlaying() const { return isPlaying_; }
    int timeStr() const { return timeStr_; }
    QString fileName() const { return fileName_; }
    int startIndex() const { return session_ ? session_->startIndex() : 0; }
    QUuid translationSessionID() const { return translationSessionID_; }
    const std::optional<VtHistoryListModel>& saveModel() const { return saveModel_; }
    // The session the rows show (the running one, or the last one stopped);
    // none before the first session.
    const std::shared_ptr<LiveSession>& shownSession() const { return session_; }
    // The shown session's writer; none before the first session.
    SessionHistoryWriter* historyWriter() const { return session_ ? session_->writer() : nullptr; }

    // The history title of a session in a mode with an audio source.
    static QString historyTitle(bool isMicRelay, int mode);

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    // Page (languages, views, scrolling).
    void restoreMode();
    void addObservers();
    void layoutViews();
    void updateHints();
    void loadLanguages();
    int languageListType() const;
    void fillLanguagePopUp(int isOriginal);
    void selectDefaultSourceLanguage();
    void selectDefaultTargetLanguage();
    std::optional<LanguageListModel> storedSourceLanguage() const;
    std::optional<LanguageListModel> storedTargetLanguage() const;
    void applySourceChoice();
    void applyTargetChoice();
    void showHoverTip(ui::View* icon, const QString& text, double gap);
    void trackHover(ui::View* icon, std::function<QString()> text, double gap);
    void remakeScrollViewConstraints(bool belowBar, double left, std::optional<double> height);
    void setWindowLevel(int level);
    void openSharing();
    void showShareTip();

    // Session.
    bool usesRecognitionSocket() const;
    void toggleSession();
    void startSession();
    void startEngine();
    void requestRecognitionKey();
    void connectRecognitionSocket(const QString& key);
    void startCapture();
    void clockTick();
    void stopSession();
    void stopEngine(int mode, bool socketEngine);
    void engineFailed(const QString& what);
    // The engine's own failure, with its amounts of audio never heard.
    void engineFailed(const SpeechFailure& failure);
    // The service answered the running session: its clock starts.
    void startClock();
    // A new session, shown in the rows; the one shown before goes on alone.
    void showNewSession();
    void createHistoryEntry();
    void markRowChanged(int row, bool inserted) { table_->markRowChanged(row, inserted); }
    void markAllRowsChanged() { table_->markAllRowsChanged(); }

    Services services_;

    // Page state.
    int timeStr_ = 0;
    QString fileName_;
    std::optional<SystemSysSwitchModel> switchModel_;
    int translationType_ = 0;
    QUuid translationSessionID_ = QUuid::createUuid();
    QUuid languageRequestID_ = QUuid::createUuid();
    std::optional<VtHistoryListModel> saveModel_;
    std::vector<LanguageListModel> leftLanguages_;
    std::vector<LanguageListModel> rightLanguages_;
    std::optional<LanguageListModel> leftModel_;
    std::optional<LanguageListModel> rightModel_;
    bool isPlaying_ = false;
    // Where the subtitle area sits now: a settings change keeps its place.
    bool scrollBelowBar_ = true;
    double scrollLeft_ = 40;

    // The running session's own facts, fixed at its start.
    int sessionMode_ = 0;
    LanguageListModel sessionSource_; // the languages it runs in, whatever the pop-ups show later
    LanguageListModel sessionTarget_;
    bool sessionUsesSocket_ = false;
    bool sessionRecording_ = false;  // this session started a recording under fileName_
    // The session the rows show: the running one, or the last one stopped.
    std::shared_ptr<LiveSession> session_;
    int lateAnswerBoundMs_ = LiveSession::kLateAnswerBoundMs;

    // The rows: updated one by one, the user's place kept while they read older ones.
    SubtitleTable* table_ = nullptr;

    // Views.
    ui::TextField* tipLab_ = nullptr;
    LoadingView* tipView_ = nullptr;
    QPointer<ui::Window> tip1Window_;
    ui::ImageView* openImg_ = nullptr;
    ui::TextField* versionLab_ = nullptr;
    ui::TextField* tipStrLab_ = nullptr;
    ui::TextField* tokenAreaLab_ = nullptr;
    CurrentChannelView* currentChannelView_ = nullptr;
    TranslateOptionView* optionView_ = nullptr;
    bool tornDown_ = false;
};

// Closes and forgets the live subtitle sharing connection (at sign-out), so
// that the next user's speech never enters a room they did not open.
void closeSubtitleSharing();
