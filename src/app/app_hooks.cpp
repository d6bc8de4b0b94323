#include "app/app_hooks.h"

#include <QApplication>

#include "ai/ai_interview_launch.h"
#include "ai/ai_interview_vc.h"
#include "ai/ai_web_view_controller.h"

#include "api/f_network_tool.h"
#include "account/contact_customer_alert_view.h"
#include "account/me_mian_vc.h"
#include "account/setting_main_vc.h"
#include "account/system_setting_vc.h"
#include "api/vt_global_option_manager.h"
#include "common/global_helpers.h"
#include "document/doc_translate_alert_view.h"
#include "history/views/subtitle_export_vc.h"
#include "home/home_feature_launchers.h"
#include "home/home_vc.h"
#include "home/new_guide_vc.h"
#include "interpret/headphones_translate_vc.h"
#include "interpret/speech_recognition_vc.h"
#include "interpret/vt_translate_pager_vc.h"
#include "login/chat_wk_page.h"
#include "login/forget_pwd_vc.h"
#include "login/guide_vc.h"
#include "login/login_vc.h"
#include "login/sign_in_flow.h"
#include "shell/image_download_cache.h"
#include "meeting/meeting_vc.h"
#include "picture/picture_actions.h"
#include "screen/screen_tanslate_tool.h"
#include "screen/screen_translate_vc.h"
#include "screen/snip_manager.h"
#include "history/sqlite_data_manager.h"
#include "shell/crash_reporter.h"
#include "shell/progress_hud.h"
#include "shell/sign_out_hooks.h"
#include "shell/version_alert_views.h"
#include "session/session_notice.h"
#include "shell/version_model.h"
#include "voice/vt_audio_device_manager.h"

AppDelegate::Hooks appHooks() {
    AppDelegate::Hooks hooks;
    hooks.makeConsentPage = [] { return new GuideVC; };
    hooks.makeGuidePage = [] { return new NewGuideVC; };
    hooks.makeLoginPage = [] { return new LoginVC; };
    hooks.makeHomePage = [] { return new HomeVC; };
    hooks.touchAudioDeviceManager = [] { (void)VtAudioDeviceManager::shared(); };
    hooks.startRegionSelection = [] { SnipManager::shared().start(); };
    hooks.toggleScreenTranslation = [] { ScreenTanslateTool::shared().start(); };
    hooks.startCrashReporter = [] { CrashReporter::start(); };
    // The history rows from before rows had owners go to the account signed
    // in now if none was chosen yet, whatever page opens the store first.
    // Live sessions' notices are their account's: another account's close
    // (kept for it), this one's stay, and what its last run could not tell
    // (a quit before the service confirmed a session) is told now.
    hooks.accountDidSignIn = [] {
        SQLiteDataManager::noteSignedInAccount();
        sessionNoticesSignedIn(signedInNoticeAccount());
    };
    return hooks;
}

void installNetworkToolHandlers() {
    FNetworkToolHandlers handlers;
    handlers.showText = [](const QString& text) { ProgressHUD::showText(text); };
    handlers.showLoginAfterSignOut = [] {
        SignOutHooks::shared().run();
        VtGlobalOptionManager::shared().closeTranslateWindow();
        AppDelegate* delegate = AppDelegate::current();
        if (!delegate || !delegate->window()) return;
        delegate->window()->setBackgroundColor(kColorF0F0F0());
        delegate->window()->setContentViewController(new LoginVC);
    };
    FNetworkTool::shared().setHandlers(std::move(handlers));
}

void installFeaturePages() {
    VtTranslatePagerVC::install();
    // Every sign-out closes the live subtitle room: the next user's speech
    // never enters a room they did not open.
    SignOutHooks::shared().add(&VtGlobalOptionManager::shared(), [] { closeSubtitleSharing(); });
    // The settings window's export tab lists, plays and exports the user's
    // sessions: it goes, and the next user gets a new one.
    SignOutHooks::shared().add(&VtGlobalOptionManager::shared(),
                               [] { VtGlobalOptionManager::shared().closeSettingWindow(); });
    // Nothing keeps picturing the screen for a user who has signed out.
    SignOutHooks::shared().add(qApp, [] {
        SnipManager::shared().stop();
        ScreenTanslateTool::shared().stop();
    });
    SettingMainVC::install();
    SettingMainVC::setSubtitleExportFactory([] { return new SubtitleExportVC; });
    VtGlobalOptionManager::shared().setMainWindowProvider([]() -> ui::Window* {
        AppDelegate* delegate = AppDelegate::current();
        return delegate ? delegate->window() : nullptr;
    });
}

namespace {

// The AI interview: its settings popup and its window's page.
void installAiInterviewLaunchers(HomeFeatureLaunchers& launchers) {
    launchers.makeInterviewSetPopup = [](std::function<void()> start) { return makeAiInterviewSetView(std::move(start)); };
    launchers.makeInterviewPage = [](ui::View* settingsPopup) {
        QPointer<AiInterviewVC> page = makeAiInterviewPage(settingsPopup);
        return FeaturePage{page.data(), [page] {
                               if (page) page->stopTranslate();
                           }};
    };
}

// The account page, the general settings page and the customer-service popup.
void installAccountLaunchers(HomeFeatureLaunchers& launchers) {
    launchers.makeMePage = [] { return new MeMianVC; };
    launchers.makeSettingPage = [] { return new SystemSettingVC; };
    launchers.makeContactPopup = [] { return new ContactCustomerAlertView; };
}

}  // namespace

// The AI chat panel beside the home window's content, and its clean button.
void installAIChatLaunchers(HomeFeatureLaunchers& launchers) {
    launchers.makeAIChatPage = [](std::function<void()> logout) {
        auto* chat = new AIWebViewController;
        chat->logoutBlock = std::move(logout);
        return static_cast<ui::ViewController*>(chat);
    };
    launchers.clearAIChat = [](ui::ViewController* page) {
        if (auto* chat = qobject_cast<AIWebViewController*>(page)) chat->clearHistory();
    };
}

void installHomeLaunchers() {
    HomeFeatureLaunchers& launchers = HomeFeatureLaunchers::shared();
    launchers.makeLoginPage = [] { return new LoginVC; };
    launchers.makeMeetingPage = [] {
        auto* page = new MeetingVC;
        QPointer<MeetingVC> weak(page);
        return FeaturePage{page, [weak] {
                               if (weak) weak->stopMeeting(true);
                           }};
    };
    launchers.makeHeadphonesPage = [] {
        auto* page = new HeadphonesTranslateVC;
        QPointer<HeadphonesTranslateVC> weak(page);
        return FeaturePage{page, [weak] {
                               if (weak) weak->stopTranslation();
                           }};
    };
    launchers.makeSpeechPage = [] {
        auto* page = new SpeechRecognitionVC;
        QPointer<SpeechRecognitionVC> weak(page);
        return FeaturePage{page, [weak] {
                               if (weak) weak->stopRecognition();
                           }};
    };
    // The region tools close at sign-out through their own hook.
    launchers.makeScreenPage = [] { return FeaturePage{new ScreenTranslateVC, {}}; };
    // The picture page's actions live with the page and act on the home view
    // it is laid over; the document popup carries its own upload and poll.
    launchers.makePicturePopup = [] { return PictureActions::makePicturePopup(); };
    launchers.makeDocumentPopup = [] { return new DocTranslateAlertView; };
    launchers.makeCustomerChatPage = []() -> ui::ViewController* { return new ChatWKPage; };
    installAiInterviewLaunchers(launchers);
    installAccountLaunchers(launchers);
    installAIChatLaunchers(launchers);
}

void installSignInPieces() {
    LoginVC::setForgetPasswordPageFactory([] { return new ForgetPwdVC; });
    // The login page announces a newer release with the home window's alert.
    LoginVC::setVersionCheck([](ui::View* host, const nlohmann::json& result) {
        const VersionModel model(result);
        if (host && model.enable && isNewerThanInstalled(model)) showUpdateAlert(new VersionForceAlertView, host, model);
    });
    signin::setImageLoader([](ui::ImageView* view, const QUrl& url, std::optional<ui::Image> placeholder) {
        ImageDownloadCache::shared().setImage(view, url.toString(), std::move(placeholder));
    });
}
