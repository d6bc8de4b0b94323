#pragma once

#include "history/vt_history_list_model.h"
#include "interpret/live_window_page.h"
#include "voice/az_token_manager.h"

#include <memory>

class SessionHistoryWriter;

// Headphones translation: what the microphone (or, when chosen in the voice
// settings, system audio) hears is recognised, shown as rows of source and
// translation, and every final translation is spoken. Sessions are saved to
// the user's list of saved sessions under the title "耳机翻译".
//
// The page fetches its own speech keys. The recogniser listens to the default
// input device by itself; the page routes it, records the session and counts
// the clock. It joins the one-live-session rule: a start while another page
// runs is refused, and a stop of a page that runs nothing touches nothing.
// Closing the window (or signing out) is a stop like 结束: what the engine
// still answers then goes into the same entry without the page (the
// session is a LiveSession of its own), as it does when the page starts
// another session.
class HeadphonesTranslateVC : public LiveWindowPage, public AzTokenDelegate {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("耳机翻译");
    static inline const QString kSizeKey = QStringLiteral("ej_translate_size_key");
    static inline const QString kDefaultSource = QStringLiteral("英语（美国）");
    static inline const QString kDefaultTarget = QStringLiteral("简体中文");
    static constexpr int kHistoryType = 2;

    HeadphonesTranslateVC();
    explicit HeadphonesTranslateVC(LiveSessionServices services);
    ~HeadphonesTranslateVC() override;

    // Pop-ups and start button.
    ui::TextField* languageLeftLab() const { return firstLab(); }
    ui::TextField* languageRighttLab() const { return secondLab(); }
    ui::PopUpButton* languageLeftBtn() const { return firstBtn(); }
    ui::PopUpButton* languageRightBtn() const { return secondBtn(); }
    void toSelct();
    void toSelct1();
    void didTap1() override;

    // The session.
    void toggleTranslation();
    void startTranslation();
    // Stops a running session and saves it; harmless when nothing runs.
    void stopTranslation();
    bool isSessionRunning() const { return isSessionLive(); }

    // Speech keys of the page's own manager (main thread).
    void tokenReceived(const AzTokenModel& model) override;
    void tokenRefreshed(const AzTokenModel& model) override;
    void tokenFailed(const QString& detail) override;


    AzTokenManager& azTokenManager() { return *azTokenManager_; }
    const std::vector<VtTranslationHistoryDetailsModel>& dataArr() const { return shownRows(); }
    const std::vector<LanguageListModel>& leftLanguages() const { return leftLanguages_; }
    const std::vector<LanguageListModel>& rightLanguages() const { return rightLanguages_; }
    const std::optional<LanguageListModel>& leftModel() const { return leftModel_; }
    const std::optional<LanguageListModel>& rightModel() const { return rightModel_; }
    QString fileName() const { return fileName_; }
    // The shown session's writer; none before the first session.
    SessionHistoryWriter* historyWriter() const { return shownSession() ? shownSession()->writer() : nullptr; }

    ui::View* tableViewViewForTableColumn(ui::TableView* table, ui::TableColumn* column, int row) override;

protected:
    void viewDidLoad() override;
    void requestLanguages() override;
    void stopLiveSession() override { stopTranslation(); }

private:
    void startCapture();
    void installEngineClosures();

    // One manager per session: a stop retires it with whatever it still has
    // in flight, so a late key reply cannot restart its refresh timer on an
    // idle page.
    AzTokenManager* newTokenManager();
    AzTokenManager* azTokenManager_ = nullptr;
    std::vector<LanguageListModel> leftLanguages_;
    std::vector<LanguageListModel> rightLanguages_;
    std::optional<LanguageListModel> leftModel_;
    std::optional<LanguageListModel> rightModel_;
    QString fileName_;
    // Whether this session's engine has been started with a key.
    bool engineStarted_ = false;

};
