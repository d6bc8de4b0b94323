#pragma once

#include <QPointer>
#include <functional>
#include <vector>

#include "api/vt_global_option_manager.h"
#include "home/home_banner_model.h"
#include "home/home_feature_launchers.h"
#include "platform/appkit/window.h"
#include "shell/base_view_controller.h"

class FNetworkTool;
class HomeHeaderView;
class HomeLeftView;
class HomeMainView;
class HomeTip1View;
class HomeTip2View;
class VersionForceAlertView;
class VersionMianVC;

// The home window: the signed-in user's main window content. A header across
// the top, the menu at the left, an 800 x 550 page area (the tile board or
// another page) and, at the far right, the optional AI chat page. Loading it
// refreshes the profile, server nodes, banners and feature switches; each
// appearance checks for a newer release. It opens every feature (windows and
// popups) through HomeFeatureLaunchers, is the delegate of the feature windows
// it opens and stops their work when they close or when it goes away.
class HomeVC : public BaseViewController, public HomePageSelection, public ui::WindowDelegate {
    Q_OBJECT
public:
    explicit HomeVC(HomeFeatureLaunchers launchers = HomeFeatureLaunchers::shared());
    ~HomeVC() override;

    // The REST client of this window and its pages (the shared one by default).
    void setNetworkTool(FNetworkTool* tool);

    const std::vector<HomeBannerModel>& bannerArr() const { return bannerArr_; }

    // Lazily made parts.
    VersionForceAlertView* versionView();
    HomeHeaderView* headerView();
    HomeTip1View* tip1View();
    HomeTip2View* tip2View();
    HomeMainView* mainView();
    HomeLeftView* leftView();
    ui::ViewController* meVC();
    ui::ViewController* settingVC();
    VersionMianVC* versionVC();
    ui::ViewController* aiWebVC();
    ui::View* documentView();
    ui::View* pictureView();
    ui::View* interviewSetView();
    ui::View* contactView();

    // Feature windows while they are open (the screen window once built).
    ui::Window* screenWindow() const { return screenWindow_.window; }
    ui::Window* headphonesWindow() const { return headphonesWindow_.window; }
    ui::Window* speechWindow() const { return speechWindow_.window; }
    ui::Window* aiIntervireWindow() const { return aiIntervireWindow_.window; }
    ui::Window* meetingWindow() const { return meetingWindow_.window; }

    // Left-menu page (0 tools, 1 account, 3 settings, 5 update check; 7 asks
    // to sign out; 2 clears the page area; 8 changes nothing).
    int selectIndex() const { return selectIndex_; }
    void setSelectIndex(int index) override;

    // Banners and web pages.
    void openBanner(int index);
    void openWebPage(const QString& address);

    // Header and menu actions.
    void toggleAISwitch();
    void cleanAction();
    void didTap5() { logout(); }
    // Signs out: token and profile gone, floating window closed, the
    // sign-out hooks run (feature windows stopped), the login page on white.
    void logout();

    // AI chat page beside the page area, and the window width for it.
    void applyAIChatFlag();
    void attachAIChatPage();
    void toggleAIChat();
    void resizeWindowForAIChat();

    // Feature launch by tile.
    void showFeature(int index);
    void showMoreFeature(int index);
    void showContactPopup();
    void showScreenWindow();
    void showHeadphonesWindow();
    void showSpeechWindow();
    void makeMeetingWindow();
    void openInterviewWindow();

    // Stops and closes every open feature window, each once.
    void stopFeatureWindows();

    // The version check of every appearance.
    void checkForUpdate();

    // Lays a popup over the whole window content.
    void pinToRootView(ui::View* popup);

    // The meeting window's background from the stored meeting look.
    static ui::Color meetingBackgroundColor();
    // The subtitle background (hex text) at `alpha`; a text that is no colour
    // falls back to the default dark grey.
    static ui::Color subtitleBackgroundColor(const QString& hex, double alpha);

    bool windowShouldClose(ui::Window* window) override;

    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    struct OpenFeature {
        QPointer<ui::Window> window;
        std::function<void()> stop;
    };
    struct WindowSpec {
        ui::Size size;
        unsigned styleMask;
        ui::Color background;
        int level;
        bool delegated;
    };

    FNetworkTool& network();
    ui::Window* mainWindow() const;
    void showPage(ui::ViewController* page);
    void removePages();
    void openFeatureWindow(OpenFeature& slot, const std::function<FeaturePage()>& maker, const WindowSpec& spec);
    void showPopup(ui::View* popup);
    void requestStartupData();
    void handleNodeList(const nlohmann::json& reply);
    void handleBanners(const nlohmann::json& reply);
    ui::ViewController* placeholderPage();

    HomeFeatureLaunchers launchers_;
    FNetworkTool* tool_ = nullptr;
    std::vector<HomeBannerModel> bannerArr_;
    int selectIndex_ = 0;

    QPointer<VersionForceAlertView> versionView_;
    QPointer<HomeHeaderView> headerView_;
    QPointer<HomeTip1View> tip1View_;
    QPointer<HomeTip2View> tip2View_;
    QPointer<ui::View> contactView_;
    QPointer<HomeMainView> mainView_;
    QPointer<HomeLeftView> leftView_;
    QPointer<ui::View> pictureView_;
    QPointer<ui::View> documentView_;
    QPointer<ui::View> interviewSetView_;
    QPointer<ui::ViewController> meVC_;
    QPointer<ui::ViewController> settingVC_;
    QPointer<VersionMianVC> versionVC_;
    QPointer<ui::ViewController> aiWebVC_;

    OpenFeature screenWindow_;
    OpenFeature headphonesWindow_;
    OpenFeature speechWindow_;
    OpenFeature aiIntervireWindow_;
    OpenFeature meetingWindow_;
};
