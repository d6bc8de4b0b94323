/*
 * Turns the microphone authorization status into a HUD message, a printed line and a request for
 * access; an authorized status is just printed.
 */
#include "shell/micro_management.h"

#include "platform/audio/microphone_access.h"
#include "shell/plain_print.h"
#include "shell/progress_hud.h"

namespace {

// The answer is printed and not passed on, so a caller that needs it must read the status again.
void requestAccess() {
    MicrophoneAccess::shared().requestAccess([](bool granted) { plainPrint({"授权结果", granted}); });
}

}  // namespace

void MicroManagement::checkMicrophoneAuthorization() {
    switch (MicrophoneAccess::shared().authorizationStatus()) {
    case AudioAuthorizationStatus::notDetermined:
        ProgressHUD::showError(QStringLiteral("没有麦克风权限"));
        plainPrint({"没有麦克风权限"});
        requestAccess();
        break;
    // Restricted and denied ask again too, not just the undetermined state.
    case AudioAuthorizationStatus::restricted:
        ProgressHUD::showError(QStringLiteral("没有授权麦克风"));
        plainPrint({"没有授权麦克风"});
        requestAccess();
        break;
    case AudioAuthorizationStatus::denied:
        plainPrint({"没有授权"});
        ProgressHUD::showError(QStringLiteral("没有授权"));
        requestAccess();
        break;
    case AudioAuthorizationStatus::authorized:
        plainPrint({"已经授权"});
        break;
    }
}
