/*
 * Hands the live pages their shared engines and message callbacks, and turns a session's message
 * into a notice. `notice` falls through the callbacks that are set, while `retell` only changes a
 * notice already told. Both build the second text from the recording path with
 * `recordingKeptDetail`, so a retold notice names the file in the same words.
 */
#include "session/live_session_services.h"

#include "api/f_network_tool.h"
#include "shell/progress_hud.h"
#include "session/session_notice.h"
#include "voice/recording_tool.h"
#include "voice/subtitle_tool.h"
#include "voice/vt_audio_device_manager.h"
#include "voice/vt_recorder_manager.h"
#include "voice/wr_sdk_ej_manager.h"
#include "voice/wr_sdk_manager.h"
#include "voice/zeq_tool.h"


LiveSessionServices LiveSessionServices::shared() {
    LiveSessionServices services;
    services.engine = &WRSDKManager::shared();
    services.ejEngine = &WRSDKEJManager::shared();
    services.recognitionSocket = &ZeqTool::shared();
    services.recorder = &VtRecorderManager::shared();
    services.router = &VtAudioDeviceManager::shared();
    services.recording = &RecordingTool::shared();
    services.sharing = &SubtitleTool::shared();
    services.network = &FNetworkTool::shared();
    services.toast = [](const QString& text) { ProgressHUD::showText(text); };
    services.toastIn = [](const QString& text, ui::View* host) { ProgressHUD::showText(text, host); };
    // Passes no session, so a notice told this way never takes an earlier one's place.
    services.noticeIn = [](const QString& message, const QString& detail, ui::View* page) {
        showSessionNotice(page, message, detail);
    };
    services.sessionNoticeIn = [](const QString& message, const QString& detail, ui::View* page,
                                  const QObject* session) { showSessionNotice(page, message, detail, session); };
    return services;
}

void LiveSessionServices::notice(const QString& message, const QString& recordingPath, ui::View* page,
                                 const QObject* session) const {
    const QString detail = recordingKeptDetail(recordingPath);
    // The order decides, since `shared` sets all three callbacks. The toast takes the message
    // alone, so there the recording's place goes untold.
    if (sessionNoticeIn)
        sessionNoticeIn(message, detail, page, session);
    else if (noticeIn)
        noticeIn(message, detail, page);
    else if (toast)
        toast(message);
}

void LiveSessionServices::retell(const QString& message, const QString& recordingPath, const QObject* session) const {
    // The callback serves only as a flag here: the change goes straight to `updateSessionNotice`.
    if (sessionNoticeIn) updateSessionNotice(session, message, recordingKeptDetail(recordingPath));
}
