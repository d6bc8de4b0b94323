#pragma once

#include "api/meeting_settings_model.h"
#include "meeting/meeting_view_model.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view_controller.h"
#include "platform/appkit/window.h"
#include "session/live_session.h"

#include "voice/speech_failure.h"

#include <QPointer>

#include <array>
#include <functional>
#include <memory>

#include <optional>

class CurrentChannelView;
class DanmakuShareTool;
class FNetworkTool;
class MeetingAudioCaptureManager;
class MeetingOptionView;
class MeetingSubtitleListView;
class RecordingTool;
class SQLiteDataManager;
class VtAudioDeviceManager;
class WRSDKMeetingSession;
namespace ui {
class ImageView;
}

// The services a meeting drives; each defaults to the process's shared one
// (tests hand in their own).
struct MeetingServices {
    VtAudioDeviceManager* audioRoute = nullptr;
    MeetingAudioCaptureManager* capture = nullptr;
    RecordingTool* recorder = nullptr;
    DanmakuShareTool* sharing = nullptr;
    FNetworkTool* network = nullptr;
    SQLiteDataManager* store = nullptr;
    // Shows a toast; the shared HUD's when empty.
    std::function<void(const QString&)> showToast;
    // Tells what the user must not miss about a meeting (what the speech
    // service never heard of it), with a smaller detail (may be empty);
    // empty: in the meeting window until the user closes it.
    std::function<void(const QString& message, const QString& detail)> showNotice;
};

// The meeting window's controller: the top bar, both parties' subtitle
// lists, the hints, and the meeting itself. A meeting routes the microphone
// to the user's channel and the loopback device to the other party's channel
// of one two-channel speech session, lists partial and final results, stores
// the final ones (and a party's sentence still being spoken when the meeting
// ends, as far as it was heard), sends the final ones to the sharing room,
// runs a clock and records the meeting; stopping undoes exactly what was set
// up.
class MeetingVC : public ui::ViewController, public ui::WindowDelegate {
    Q_OBJECT
public:
    explicit MeetingVC(MeetingServices services = {});
    ~MeetingVC() override;

    // The name the meeting holds the app-wide live-audio claim under.
    static QString claimHolder() { return QStringLiteral("meeting"); }
    // "#1D1E1F" or "#4A4A4A", any letter case, no trimming.
    static bool isDarkBackground(const QString& color);
    // The window colour of a stored background: 70 % for the dark ones,
    // "#1D1E1F" at 70 % for text that is not a colour.
    static ui::Color windowColor(const QString& backgroundColor);

    MeetingViewModel* viewModel() const { return viewModel_; }
    bool isPlaying() const { return isPlaying_; }
    qint64 useTimeCount() const { return useTimeCount_; }
    const QString& fileName() const { return fileName_; }
    bool hasPreparedAudioRoute() const { return hasPreparedAudioRoute_; }
    bool hasStartedCapture() const { return hasStartedCapture_; }
    // How long a stopped meeting waits for its last answers at most.
    void setLateAnswerBoundMs(int ms) { lateAnswerBoundMs_ = ms; }
    ui::Window* settingWindow() const { return settingWindow_; }
    ui::Window* subtitleShareWindow() const { return subtitleShareWindow_; }

    ui::TextField* tipLab() const { return tipLab_; }
    ui::ImageView* openImg() const { return openImg_; }
    MeetingOptionView* optionView() const { return optionView_; }
    ui::View* contentContainer() const { return contentContainer_; }
    MeetingSubtitleListView* mineListView() const { return mineListView_; }
    MeetingSubtitleListView* otherListView() const { return otherListView_; }
    ui::View* dividerView() const { return dividerView_; }
    ui::TextField* versionLab() const { return versionLab_; }
    ui::TextField* tipStrLab() const { return tipStrLab_; }
    ui::TextField* tokenAreaLab() const { return tokenAreaLab_; }
    CurrentChannelView* currentChannelView() const { return currentChannelView_; }

    // Life cycle of a meeting.
    void startMeeting();
    // Safe at any time; does nothing when nothing was set up.
    void stopMeeting(bool resetControls);
    void beginSession();
    void handleReady(const QString& micUID, const QString& loopbackUID);
    // The meeting's clock, once capture runs and the service has answered.
    void startClock();
    // A party's row as the meeting's session holds it: the sentence being
    // spoken, or a final one (kept by the session by now).
    void showRow(MeetingSide side, const QString& sourceText, const QString& resultText, bool isFinal);
    // A party's final sentence, to the sharing room.
    void shareFinal(MeetingSide side, const QString& sourceText, const QString& resultText);
    // The service ended the running meeting.
    void handleSessionError(const SpeechFailure& failure);
    void handleCaptureError();
    void tick();
    void setPlaying(bool playing);
    void shareSubtitles();

    // The window's look and layout.
    void applySettings(const MeetingSettingsModel& model);
    void applyLayout(MeetingSubtitleLayout layout);
    void refreshTipLabels();
    void reloadSubtitleLists();
    void reloadLanguageMenus();
    void handleOptionItem(int index);
    void toggleOptionView();
    void openSettingWindow();
    void openShareWindow(const QString& url);

    bool windowShouldClose(ui::Window* window) override;
    void windowWillClose(ui::Window* window) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void bindViewModel();
    void setupViews();
    void showHoverTip(ui::View* icon, const QString& text, double gap);
    void placeContentContainer(double bottomGap);
    void closeSharingSocket();
    void showToast(const QString& text);
    std::optional<std::array<LanguageListModel, 4>> storedLanguages() const;

    VtAudioDeviceManager& audioRoute() const;
    MeetingAudioCaptureManager& capture() const;
    RecordingTool& recorder() const;
    DanmakuShareTool& sharing() const;

    MeetingServices services_;
    MeetingViewModel* viewModel_;
    QPointer<ui::Window> settingWindow_;
    QPointer<ui::Window> subtitleShareWindow_;
    bool isPlaying_ = false;
    qint64 useTimeCount_ = 0;
    QString fileName_;
    bool hasPreparedAudioRoute_ = false;
    bool hasStartedCapture_ = false;
    // Every start and stop takes a new generation: the running meeting's
    // ready, capture errors and failures carry theirs; an earlier meeting's
    // are ignored.
    quint64 generation_ = 0;
    // The meeting's session: its rows' entry, its recording, what its user
    // was told. What the recognisers answer to the end of the audio reaches
    // it, not the window: a stopped meeting takes it into its own entry
    // after the next start or the window's close too, and decides its
    // recording at its end.
    std::shared_ptr<LiveSession> session_;
    std::shared_ptr<LiveSession> makeSession();
    int lateAnswerBoundMs_ = LiveSession::kLateAnswerBoundMs;

    ui::TextField* tipLab_ = nullptr;
    ui::ImageView* openImg_ = nullptr;
    MeetingOptionView* optionView_ = nullptr;
    ui::View* contentContainer_ = nullptr;
    MeetingSubtitleListView* mineListView_ = nullptr;
    MeetingSubtitleListView* otherListView_ = nullptr;
    ui::View* dividerView_ = nullptr;
    ui::TextField* versionLab_ = nullptr;
    ui::TextField* tipStrLab_ = nullptr;
    ui::TextField* tokenAreaLab_ = nullptr;
    CurrentChannelView* currentChannelView_ = nullptr;
};
