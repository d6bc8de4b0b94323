#pragma once

#include "history/vt_history_list_model.h"
#include "interpret/live_window_page.h"
#include "voice/wr_sdk_manager.h"


class SessionHistoryWriter;

// Speech recognition: what the microphone or system audio carries is
// transcribed into a growing list of sentences; the sentence still being
// spoken shows in the red line at the bottom until it is finished. A session with sentences is
// saved to the user's list of saved sessions; one without keeps neither an
// entry nor its recording, unless the service failed to answer its end: then
// both stay, as the audio the service never heard is only in the recording.
// Closing the window (or signing out) is a stop like 结束: what the engine
// still answers then goes into the same entry without the page (the
// session is a LiveSession of its own), as it does when the page starts
// another session.
//
// The page joins the one-live-session rule as the headphones page does.
class SpeechRecognitionVC : public LiveWindowPage, public WRSDKDelegate {
    Q_OBJECT
public:
    static inline const QString kSizeKey = QStringLiteral("yysbsize_key");
    static inline const QString kDeviceKey = QStringLiteral("yysbsb_key");
    static inline const QString kDefaultLanguage = QStringLiteral("英语（美国）");
    static inline const QStringList kDeviceArr = {QStringLiteral("系统"), QStringLiteral("麦克风")};

    SpeechRecognitionVC();
    explicit SpeechRecognitionVC(LiveSessionServices services);
    ~SpeechRecognitionVC() override;

    // The history title of a session on a route.
    static QString historyTitle(bool isMicRelay);

    ui::TextField* equipmentLab() const { return firstLab(); }
    ui::TextField* languageLab() const { return secondLab(); }
    ui::PopUpButton* deviceBtn() const { return firstBtn(); }
    ui::PopUpButton* languageBtn() const { return secondBtn(); }
    void toSelct();
    void toSelct1();
    void didTap1() override;

    // Stops a running session and saves it; harmless when nothing runs. What
    // the engine still answers to the end of its audio (the last sentence,
    // what it heard again after the stop) is added and saved while the rows
    // show; a failure to answer it is told.
    void stopRecognition();
    bool isSessionActive() const { return isSessionLive(); }

    // The engine has built its recogniser: capture starts.
    void engineReady() override;

    const std::vector<VtTranslationHistoryDetailsModel>& dataArr() const { return shownRows(); }
    const std::vector<LanguageListModel>& leftLanguages() const { return leftLanguages_; }
    const std::optional<LanguageListModel>& leftModel() const { return leftModel_; }
    QString fileName() const { return fileName_; }
    // The shown session's writer; none before the first session.
    SessionHistoryWriter* historyWriter() const { return shownSession() ? shownSession()->writer() : nullptr; }

    ui::View* tableViewViewForTableColumn(ui::TableView* table, ui::TableColumn* column, int row) override;

protected:
    void viewDidLoad() override;
    void requestLanguages() override;
    void stopLiveSession() override { stopRecognition(); }

private:
    void startRecognition();
    void startCapture();
    // The session's entry, written at its first sentence (or at its end's failure).
    VtHistoryListModel newEntry() const;

    std::vector<LanguageListModel> leftLanguages_;
    std::optional<LanguageListModel> leftModel_;
    QString fileName_;

    // Capture runs from the engine's readiness.
    bool captureStarted_ = false;
    bool sessionMicRelay_ = true; // the route the session started with
};
