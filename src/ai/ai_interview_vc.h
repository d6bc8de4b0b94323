#pragma once

#include "ai/ai_interview_model.h"
#include "ai/stream_model.h"
#include "api/language_list_model.h"
#include "history/vt_history_list_model.h"
#include "shell/key.h"
#include "platform/appkit/color.h"
#include "platform/appkit/event.h"
#include "platform/appkit/event_monitor.h"
#include "platform/appkit/split_view.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/view_controller.h"
#include "voice/wr_sdk_manager.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class LiveSession;
class RecordingTool;
class SQLiteDataManager;
class StreamingClient;
class VtAudioDeviceManager;
class VtRecorderManager;
namespace ui {
class Button;
class ImageView;
class ScrollView;
class TextField;
class TextView;
}  // namespace ui

// What an interview runs on: the speech engine, the audio router, the
// capture recorder, the session recorder and the history store. The app uses
// the shared ones; tests give their own.
struct AiInterviewServices {
    WRSDKManager* speech = nullptr;
    VtAudioDeviceManager* router = nullptr;
    VtRecorderManager* recorder = nullptr;
    RecordingTool* recording = nullptr;
    SQLiteDataManager* store = nullptr;

    // Every service left empty becomes the shared one.
    AiInterviewServices resolved() const;
};

// The content of the AI interview window, which runs exactly one session from
// the moment its view loads until stopTranslate(): it routes the audio,
// recognises (and translates) speech into question rows, stores them, asks the
// AI answer service for suggested answers (for every final sentence, or on
// demand with the text box, the answer button and Ctrl+K), streams them
// into the answer table and stores each with the questions it answers.
class AiInterviewVC : public ui::ViewController,
                      public ui::TableViewDataSource,
                      public ui::TableViewDelegate,
                      public ui::SplitViewDelegate,
                      public WRSDKDelegate {
    Q_OBJECT
public:
    // The name this window holds the live audio claim under, and its clock.
    static inline const QString claimHolder = QStringLiteral("aiInterview");
    static inline const QString clockTimerName = QStringLiteral("GCDTimer_aiInterviewTimeCut");
    // The answer shortcut, held in this window: the label under the answer
    // button names it from these.
    static constexpr Key kAnswerKey = Key::k;
    static constexpr std::uint64_t kAnswerModifiers = ui::ModifierFlag::command;

    explicit AiInterviewVC(std::optional<AIInterviewModel> interviewModel,
                           AiInterviewServices services = {});
    ~AiInterviewVC() override;

    // Session.
    void aiResponseTapped();
    void stopTranslate();
    void engineReady() override { startCapture(); }
    void startCapture();
    // The interview's clock, once capture runs and the service has answered.
    void startClock();

    // State, for the owner and tests.
    const std::optional<AIInterviewModel>& interviewModel() const { return interviewModel_; }
    int streamID() const { return streamID_; }
    const QString& fileName() const { return fileName_; }
    qint64 historyId() const { return historyId_; }
    bool isTranslating() const { return isTranslating_; }
    std::optional<int> useTimeCount() const { return useTimeCount_; }
    void setUseTimeCount(std::optional<int> value);
    int fontSize() const { return fontSize_; }
    const std::optional<VtTranslationHistoryDetailsModel>& centerModel() const { return centerModel_; }
    const std::vector<VtTranslationHistoryDetailsModel>& topArr() const { return topArr_; }
    const std::vector<std::shared_ptr<StreamModel>>& streamModels() const { return streamModels_; }
    // The height caches; the owner of the rows may correct them.
    std::vector<double>& topCellHeight() { return topCellHeight_; }
    std::vector<double>& bottomCellHeight() { return bottomCellHeight_; }
    bool isTop() const { return isTop_; }
    bool hasKeyMonitor() const { return keyMonitor_.has_value(); }

    // Views.
    ui::TextField* timeLabel() const { return timeLabel_; }
    ui::TextField* tipLab() const { return tipLab_; }
    ui::ImageView* topImg() const { return topImg_; }
    ui::SplitView* splitView() const { return splitView_; }
    ui::View* topView() const { return topView_; }
    ui::View* bottomView() const { return bottomView_; }
    ui::TableView* topTableView() const { return topTableView_; }
    ui::TableView* bottomTableView() const { return bottomTableView_; }
    ui::ScrollView* topTableViewScrollView() const { return topTableViewScrollView_; }
    ui::ScrollView* bottomTableViewScrollView() const { return bottomTableViewScrollView_; }
    ui::Button* topScrollToBottomButton() const { return topScrollToBottomButton_; }
    ui::Button* bottomScrollToBottomButton() const { return bottomScrollToBottomButton_; }
    ui::TextView* textView() const { return textView_; }
    ui::Button* aiResponseButton() const { return aiResponseButton_; }
    ui::TextField* commonkLab() const { return commonkLab_; }
    ui::TextField* audioModeLab() const { return audioModeLab_; }
    ui::TextField* answerModeLab() const { return answerModeLab_; }

    // Actions.
    void scrollTopTableToBottom();
    void scrollBottomTableToBottom();
    void pinDidTap();
    void showPinTip(bool entered);

    // Row heights, as the tables ask for them.
    double questionRowHeight(const VtTranslationHistoryDetailsModel& model, double width) const;
    double answerRowHeight(int row, const QString& text, double width) const;

    // Table and split view.
    int numberOfRowsInTableView(ui::TableView* table) override;
    ui::View* tableViewViewForTableColumn(ui::TableView* table, ui::TableColumn* column, int row) override;
    double tableViewHeightOfRow(ui::TableView* table, int row) override;
    bool tableViewShouldSelectRow(ui::TableView*, int) override { return false; }
    double splitViewConstrainMinCoordinate(ui::SplitView* view, double proposed, int divider) override;
    double splitViewConstrainMaxCoordinate(ui::SplitView* view, double proposed, int divider) override;

    // Results as the engine and the session hand them on (main thread); a
    // final one is saved by then.
    void showPartial(const QString& source, const QString& result);
    void addFinal(const QString& source, const QString& result);
    // The question being spoken ended with nothing recognised.
    void dropPartial();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;

private:
    // A one-line header label (the clock, the shortcut hint).
    static ui::TextField* makeHeaderLabel(double fontSize, const ui::Color& color);
    bool isManualMode() const;
    bool isRecognitionOnly() const;
    VtTranslationHistoryDetailsModel makeRow(const QString& source, const QString& result) const;
    void setupUI();
    void setupLayout();
    void setupTable(ui::TableView*& table, ui::ScrollView*& scroll);
    void prepareRecordingName();
    void saveHistoryRecord();
    void startSession();
    void stopSpeechSession();
    void updateEditableState();
    void handleEngineError(const SpeechFailure& failure);
    void requestAnswer(const QString& text);
    void cancelAnswerStreams();
    void clockTick();
    void updateCenterRow();
    void refreshCenterCell();
    void appendQuestionRowHeight();
    void reloadQuestionTable();
    void reloadAnswerTable();
    void updateAnswerRow(int row, const std::shared_ptr<StreamModel>& model);
    void updateScrollButton(ui::TableView* table, ui::Button* button);
    void scrollToBottom(ui::TableView* table, ui::Button* button);
    bool handleKeyDown(const ui::Event& event);
    int takeStreamID();

    std::optional<ui::EventMonitor::Token> keyMonitor_;
    std::optional<AIInterviewModel> interviewModel_;
    AiInterviewServices services_;
    int streamID_ = 0;
    QString fileName_;
    qint64 historyId_ = 0;
    std::optional<LanguageListModel> langModel1_;
    std::optional<LanguageListModel> langModel2_;
    bool isTranslating_ = false;
    bool stopped_ = false;         // stopTranslate ran: nothing starts again
    bool captureStarted_ = false;  // capture and recording run (once per window)
    // The speech session, which outlives the window until it has ended.
    std::shared_ptr<LiveSession> session_;
    // The answer group the questions heard now join (streamID_), shared
    // with the session that stores them.
    std::shared_ptr<int> questionGroup_ = std::make_shared<int>(0);
    bool holdsAudio_ = false;      // this window holds the live audio claim
    bool sessionStarted_ = false;  // the first appearance started the session
    bool viewBuilt_ = false;       // the views made with the controller are in its tree
    int fontSize_ = 14;
    std::optional<int> useTimeCount_;

    std::optional<VtTranslationHistoryDetailsModel> centerModel_;
    std::vector<double> topCellHeight_;
    std::vector<VtTranslationHistoryDetailsModel> topArr_;
    std::vector<std::shared_ptr<StreamModel>> streamModels_;
    std::vector<double> bottomCellHeight_;
    // Every client started, listed or not, so that the stop reaches them all.
    std::vector<std::shared_ptr<StreamingClient>> clients_;
    // What an answer's end, on the stream's thread, needs of this page: never
    // the page itself. Closed as the page's destruction begins; an end that
    // comes later stores nothing, and one storing now is waited for.
    struct AnswerEnds {
        std::mutex mutex;
        bool open = true;
    };
    std::shared_ptr<AnswerEnds> answerEnds_ = std::make_shared<AnswerEnds>();

    ui::TextField* timeLabel_ = nullptr;
    ui::TextField* tipLab_ = nullptr;
    bool isTop_ = true;
    ui::ImageView* topImg_ = nullptr;
    ui::SplitView* splitView_ = nullptr;
    ui::View* topView_ = nullptr;
    ui::View* bottomView_ = nullptr;
    ui::ScrollView* topTableViewScrollView_ = nullptr;
    ui::TableView* topTableView_ = nullptr;
    ui::Button* topScrollToBottomButton_ = nullptr;
    ui::Button* bottomScrollToBottomButton_ = nullptr;
    ui::ScrollView* bottomTableViewScrollView_ = nullptr;
    ui::TableView* bottomTableView_ = nullptr;
    ui::ScrollView* textScrollView_ = nullptr;
    ui::TextView* textView_ = nullptr;
    ui::Button* aiResponseButton_ = nullptr;
    ui::TextField* commonkLab_ = nullptr;
    ui::TextField* audioModeLab_ = nullptr;
    ui::TextField* answerModeLab_ = nullptr;
};
