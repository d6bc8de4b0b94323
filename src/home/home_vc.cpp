#include "home/home_vc.h"

#include <QUrl>

#include "api/f_network_tool.h"
#include "api/login_session.h"
#include "api/preference_keys.h"
#include "api/secret_list_model.h"
#include "api/system_sys_switch_model.h"
#include "common/color_from_hex.h"
#include "common/secret_mask.h"
#include "home/home_header_view.h"
#include "home/home_left_view.h"
#include "home/home_main_view.h"
#include "home/reply_result.h"
#include "home/version_mian_vc.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/main_queue.h"
#include "shell/app_delegate.h"
#include "shell/home_tip_views.h"
#include "shell/open_in_browser.h"
#include "shell/plain_print.h"
#include "shell/sign_out_hooks.h"
#include "shell/version_alert_views.h"
#include "shell/version_model.h"

namespace {

constexpr double kHeaderHeight = 50;
constexpr double kMenuWidth = 180;
constexpr double kPageWidth = 800;
constexpr double kPageHeight = 550;
constexpr double kChatWidth = 320;
const QString kDefaultSubtitleBackground = QStringLiteral("#1D1E1F");

// A page of the page area whose feature is not wired: an empty grey page.
class EmptyPage : public BaseViewController {
public:
    void viewDidLoad() override {
        BaseViewController::viewDidLoad();
        view()->setWantsLayer(true);
        view()->layer()->setBackgroundColor(ui::Color::rgb(249 / 255.0, 249 / 255.0, 249 / 255.0));
    }
};

bool isDarkMeetingBackground(const QString& hex) {
    return hex.compare(QStringLiteral("#1D1E1F"), Qt::CaseInsensitive) == 0 ||
           hex.compare(QStringLiteral("#4A4A4A"), Qt::CaseInsensitive) == 0;
}

template <class T>
void deleteIfUnplaced(QPointer<T>& view) {
    if (view && !view->parent()) delete view.data();
}

}  // namespace

HomeVC::HomeVC(HomeFeatureLaunchers launchers) : launchers_(std::move(launchers)) {}

HomeVC::~HomeVC() {
    // Whatever road took the home window away (sign-out, forced sign-out,
    // account deletion), nothing it opened may keep capturing for a user who
    // is gone, nor call back into this controller.
    stopFeatureWindows();
    deleteIfUnplaced(versionView_);
    deleteIfUnplaced(tip1View_);
    deleteIfUnplaced(tip2View_);
    deleteIfUnplaced(contactView_);
    deleteIfUnplaced(pictureView_);
    deleteIfUnplaced(documentView_);
    deleteIfUnplaced(interviewSetView_);
    deleteIfUnplaced(mainView_);
}

void HomeVC::setNetworkTool(FNetworkTool* tool) {
    tool_ = tool;
    BaseViewController::setNetworkTool(tool);
    if (versionVC_) versionVC_->setNetworkTool(tool);
}

FNetworkTool& HomeVC::network() { return tool_ ? *tool_ : FNetworkTool::shared(); }

ui::Window* HomeVC::mainWindow() const {
    if (isViewLoaded()) {
        if (ui::Window* window = const_cast<HomeVC*>(this)->view()->window()) return window;
    }
    AppDelegate* delegate = AppDelegate::current();
    return delegate ? delegate->window() : nullptr;
}

// ---------------------------------------------------------------- parts

VersionForceAlertView* HomeVC::versionView() {
    if (!versionView_) versionView_ = new VersionForceAlertView;
    return versionView_;
}

HomeHeaderView* HomeVC::headerView() {
    if (!headerView_) {
        headerView_ = new HomeHeaderView;
        headerView_->cleanButton()->addGestureRecognizer(
            new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { cleanAction(); }));
    }
    return headerView_;
}

HomeTip1View* HomeVC::tip1View() {
    if (!tip1View_) {
        tip1View_ = new HomeTip1View;
        tip1View_->sureBtn()->addGestureRecognizer(
            new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { didTap5(); }));
    }
    return tip1View_;
}

HomeTip2View* HomeVC::tip2View() {
    if (!tip2View_) tip2View_ = new HomeTip2View;
    return tip2View_;
}

HomeMainView* HomeVC::mainView() {
    if (!mainView_) {
        mainView_ = new HomeMainView;
        QPointer<HomeVC> self = this;
        mainView_->cyView()->didSelectItem = [self](int index) {
            if (self) self->showFeature(index);
        };
        mainView_->moreView()->didSelectItem = [self](int index) {
            if (self) self->showMoreFeature(index);
        };
        mainView_->didSelectItem = [self](int index) {
            if (self) self->openBanner(index);
        };
    }
    return mainView_;
}

HomeLeftView* HomeVC::leftView() {
    if (!leftView_) {
        leftView_ = new HomeLeftView;
        QPointer<HomeVC> self = this;
        leftView_->didSelectItem = [self](int index) {
            if (self) self->setSelectIndex(index);
        };
    }
    return leftView_;
}

ui::ViewController* HomeVC::placeholderPage() { return new EmptyPage; }

ui::ViewController* HomeVC::meVC() {
    if (!meVC_) {
        meVC_ = launchers_.makeMePage ? launchers_.makeMePage() : nullptr;
        if (!meVC_) meVC_ = placeholderPage();
        meVC_->setParent(this);
    }
    return meVC_;
}

ui::ViewController* HomeVC::settingVC() {
    if (!settingVC_) {
        settingVC_ = launchers_.makeSettingPage ? launchers_.makeSettingPage() : nullptr;
        if (!settingVC_) settingVC_ = placeholderPage();
        settingVC_->setParent(this);
    }
    return settingVC_;
}

VersionMianVC* HomeVC::versionVC() {
    if (!versionVC_) {
        versionVC_ = new VersionMianVC;
        versionVC_->setParent(this);
        if (tool_) versionVC_->setNetworkTool(tool_);
    }
    return versionVC_;
}

ui::ViewController* HomeVC::aiWebVC() {
    if (!aiWebVC_) {
        QPointer<HomeVC> self = this;
        const std::function<void()> logout = [self] {
            if (self) self->logout();
        };
        aiWebVC_ = launchers_.makeAIChatPage ? launchers_.makeAIChatPage(logout) : nullptr;
        if (!aiWebVC_) aiWebVC_ = placeholderPage();
        aiWebVC_->setParent(this);
    }
    return aiWebVC_;
}

ui::View* HomeVC::documentView() {
    if (!documentView_ && launchers_.makeDocumentPopup) documentView_ = launchers_.makeDocumentPopup();
    return documentView_;
}

ui::View* HomeVC::pictureView() {
    if (!pictureView_ && launchers_.makePicturePopup) pictureView_ = launchers_.makePicturePopup();
    return pictureView_;
}

ui::View* HomeVC::interviewSetView() {
    if (!interviewSetView_ && launchers_.makeInterviewSetPopup) {
        QPointer<HomeVC> self = this;
        interviewSetView_ = launchers_.makeInterviewSetPopup([self] {
            if (self) self->openInterviewWindow();
        });
    }
    return interviewSetView_;
}

ui::View* HomeVC::contactView() {
    if (!contactView_ && launchers_.makeContactPopup) contactView_ = launchers_.makeContactPopup();
    return contactView_;
}

// ---------------------------------------------------------------- start-up

void HomeVC::viewDidLoad() {
    BaseViewController::viewDidLoad();
    if (ui::Window* window = mainWindow()) window->setBackgroundColor(ui::Color::white());

    ui::View* root = view();
    root->addSubview(headerView());
    ui::snp(headerView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().left().right().equalToSuperview();
        make.height().equalTo(kHeaderHeight);
    });
    root->addSubview(leftView());
    ui::View* header = headerView_;
    ui::snp(leftView_).makeConstraints([header](ui::ConstraintMaker& make) {
        make.left().bottom().equalToSuperview();
        make.top().equalTo(ui::snp(header).bottom());
        make.width().equalTo(kMenuWidth);
        // What the menu gets once the window is 600 high; until the window
        // has grown from the sign-in page's size it fills what there is.
        make.height().equalTo(kPageHeight).priorityHigh();
    });
    showPage(nullptr);  // the tile board

    QPointer<HomeVC> self = this;
    headerView_->aiSwitch()->action = [self](ui::Switch*) {
        if (self) self->toggleAISwitch();
    };

    // Every sign-out road stops the feature windows this window opened.
    SignOutHooks::shared().add(this, [this] { stopFeatureWindows(); });

    requestStartupData();

    // The chat page starts the web engine, which takes most of a second the
    // first time: a window not on screen yet shows its menu and tiles first
    // and takes the chat in right after. The page is placed in its window
    // only after it loads, so the window is looked at from the event loop.
    ui::MainQueue::async(this, [this] {
        ui::Window* window = mainWindow();
        if (window && !window->hasDrawnFirstFrame() && Defaults::shared().get(DefaultsKeys::aiChatFlag())) {
            window->afterFirstFrame(this, [this] { applyAIChatFlag(); });
            return;
        }
        applyAIChatFlag();
    });
    headerView_->refreshCleanButton();
    ui::MainQueue::asyncAfter(this, 0.1, [this] { resizeWindowForAIChat(); });
}

void HomeVC::viewWillAppear() {
    BaseViewController::viewWillAppear();
    checkForUpdate();
}

void HomeVC::requestStartupData() {
    getUserInfo([](bool) {});
    QPointer<HomeVC> self = this;
    network().request(QStringLiteral("/api/SecretKey/GetDefaultList"), HTTPMethod::get, nlohmann::json::object(),
                      [self](FResponseStatus status, std::optional<nlohmann::json> json, std::optional<QString>) {
                          if (self && status == FResponseStatus::success && json) self->handleNodeList(*json);
                      });
    network().request(QStringLiteral("/api/banner/getlist"), HTTPMethod::get, nlohmann::json::object(),
                      [self](FResponseStatus status, std::optional<nlohmann::json> json, std::optional<QString>) {
                          if (self && status == FResponseStatus::success && json) self->handleBanners(*json);
                      });
    network().request(QStringLiteral("/api/SysConfig/GetSysSwitch"), HTTPMethod::get, nlohmann::json::object(),
                      [self](FResponseStatus status, std::optional<nlohmann::json> json, std::optional<QString>) {
                          if (!self || status != FResponseStatus::success || !json) return;
                          Defaults::shared().set(DefaultsKeys::systemSwitch(),
                                                 SystemSysSwitchModel::fromJson(replyResult(*json)));
                      });
}

void HomeVC::handleNodeList(const nlohmann::json& reply) {
    const nlohmann::json result = replyResult(reply);
    int local = 0;
    if (reply.is_object()) {
        const auto it = reply.find("local");
        if (it != reply.end() && it->is_number()) local = int(it->get<double>());
        if (it != reply.end() && it->is_string()) local = QString::fromStdString(it->get<std::string>()).toInt();
    }
    std::vector<SecretListModel> list;
    if (result.is_array()) {
        for (const nlohmann::json& element : result) {
            SecretListModel entry = SecretListModel::fromJson(element);
            // The key itself never reaches the output.
            plainPrint({QString::number(entry.target) + QStringLiteral(":secretKey = ") +
                        QString::fromLatin1(kMaskedSecret)});
            if (entry.isHeight == 1)
                entry.name = local != 0 ? QStringLiteral("港澳台通用节点") : QStringLiteral("中国大陆通用节点");
            entry.local = local;
            list.push_back(std::move(entry));
        }
    }
    Defaults::shared().set(DefaultsKeys::secretList(), list);
}

void HomeVC::handleBanners(const nlohmann::json& reply) {
    const nlohmann::json result = replyResult(reply);
    bannerArr_.clear();
    QStringList urls;
    if (result.is_array()) {
        for (const nlohmann::json& element : result) {
            bannerArr_.emplace_back(element);
            urls.append(bannerArr_.back().bannerUrl);
        }
    }
    mainView()->setBanners(urls);
}

void HomeVC::checkForUpdate() {
    QPointer<HomeVC> self = this;
    network().request(QStringLiteral("/api/sysversion/getversion"), HTTPMethod::get, nlohmann::json::object(),
                      [self](FResponseStatus status, std::optional<nlohmann::json> json, std::optional<QString>) {
                          if (!self || status != FResponseStatus::success || !json) return;
                          const VersionModel model(replyResult(*json));
                          if (isNewerThanInstalled(model) && model.enable)
                              showUpdateAlert(self->versionView(), self->view(), model);
                      });
}

// ---------------------------------------------------------------- banners

void HomeVC::openBanner(int index) {
    if (index < 0 || index >= int(bannerArr_.size())) return;
    const HomeBannerModel banner = bannerArr_[size_t(index)];
    switch (banner.type) {
    case 1:
    case 2:
        openWebPage(banner.address);
        break;
    case 11: {
        const auto maker = launchers_.makeCustomerChatPage;
        if (!maker) break;
        ui::MainQueue::async([maker] {
            ui::ViewController* page = maker();
            if (!page) return;
            auto* window = new ui::Window(ui::Rect(0, 0, 700, 600), ui::StyleMask::titled | ui::StyleMask::closable);
            window->setReleasedWhenClosed(true);
            window->setContentViewController(page);
            window->setContentSize({700, 600});
            window->center();
            // The chat is the signed-in user's: it goes when they sign out.
            SignOutHooks::shared().closeAtSignOut(window);
            window->makeKeyAndOrderFront();
        });
        break;
    }
    default:
        break;
    }
}

void HomeVC::openWebPage(const QString& address) {
    // Addresses come from server text: only web pages reach the browser.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    openInBrowser(url, [](bool opened) { plainPrint({opened ? "网页已打开" : "无法打开网页"}); });
}

// ---------------------------------------------------------------- navigation

void HomeVC::showPage(ui::ViewController* page) {
    ui::View* content = page ? page->view() : mainView();
    view()->addSubview(content);
    ui::View* header = headerView_;
    ui::View* menu = leftView_;
    ui::snp(content).remakeConstraints([header, menu](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(header).bottom());
        make.left().equalTo(ui::snp(menu).right());
        make.width().equalTo(kPageWidth);
        make.height().equalTo(kPageHeight);
    });
}

void HomeVC::removePages() {
    mainView()->removeFromSuperview();
    for (ui::ViewController* page : {meVC(), settingVC(), static_cast<ui::ViewController*>(versionVC())}) {
        page->removeFromParent();
        page->setParent(this);
        page->view()->removeFromSuperview();
    }
}

void HomeVC::setSelectIndex(int index) {
    selectIndex_ = index;
    view();
    if (index != 7 && index != 8) {
        leftView()->selectIndex = index;
        leftView()->refreshSelection();
        removePages();
    }
    switch (index) {
    case 0:
        showPage(nullptr);
        break;
    case 1:
    case 3:
    case 5: {
        ui::ViewController* page = index == 1 ? meVC() : index == 3 ? settingVC() : versionVC();
        addChild(page);
        showPage(page);
        break;
    }
    case 7:
        showPopup(tip1View());
        break;
    default:
        break;
    }
}

void HomeVC::logout() {
    loginSession::clearSignedInUser();
    VtGlobalOptionManager::shared().closeTranslateWindow();
    SignOutHooks::shared().run();  // this window's feature windows among them
    ui::Window* window = mainWindow();
    if (!window) return;
    window->setBackgroundColor(ui::Color::white());
    ui::ViewController* login = launchers_.makeLoginPage ? launchers_.makeLoginPage() : nullptr;
    window->setContentViewController(login ? login : new EmptyPage);
}

// ---------------------------------------------------------------- AI chat

void HomeVC::applyAIChatFlag() {
    if (Defaults::shared().get(DefaultsKeys::aiChatFlag())) {
        attachAIChatPage();
    } else {
        ui::ViewController* chat = aiWebVC();
        chat->removeFromParent();
        chat->setParent(this);
        chat->view()->removeFromSuperview();
    }
}

void HomeVC::attachAIChatPage() {
    ui::ViewController* chat = aiWebVC();
    chat->removeFromParent();
    chat->view()->removeFromSuperview();
    addChild(chat);
    view()->addSubview(chat->view());
    ui::View* header = headerView();
    ui::snp(chat->view()).remakeConstraints([header](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(header).bottom());
        make.right().bottom().equalToSuperview();
        // As the menu: 550 in the 600-high window, the window's height
        // below the header while it is still growing to that.
        make.height().equalTo(kPageHeight).priorityHigh();
        make.width().equalTo(kChatWidth);
    });
}

void HomeVC::toggleAISwitch() { toggleAIChat(); }

void HomeVC::toggleAIChat() {
    Defaults& defaults = Defaults::shared();
    defaults.set(DefaultsKeys::aiChatFlag(), !defaults.get(DefaultsKeys::aiChatFlag()));
    applyAIChatFlag();
    headerView()->refreshCleanButton();
    resizeWindowForAIChat();
}

void HomeVC::resizeWindowForAIChat() {
    ui::Window* window = mainWindow();
    if (!window) return;
    const double width = Defaults::shared().get(DefaultsKeys::aiChatFlag()) ? 1300 : 1000;
    // The content is 600 high (header and page area). Coming from the
    // sign-in page's size, the window grows around its centre, as the
    // sign-in page shrinks it around its centre at sign-out: signing in and
    // out never walks the window across the screen. Switching the chat
    // panel only widens or narrows it to the right.
    const ui::Rect frame = window->frame();
    const double height = kHeaderHeight + kPageHeight;
    if (frame.size.height != height) {
        window->setFrame(ui::Rect(frame.origin.x + (frame.size.width - width) / 2,
                                  frame.origin.y + (frame.size.height - height) / 2, width, height),
                         true);
        return;
    }
    window->setFrame(ui::Rect(frame.origin.x, frame.origin.y, width, height), true);
}

void HomeVC::cleanAction() {
    ui::ViewController* chat = aiWebVC();
    if (launchers_.clearAIChat) launchers_.clearAIChat(chat);
}

// ---------------------------------------------------------------- features

void HomeVC::pinToRootView(ui::View* popup) {
    if (!popup) return;
    view()->addSubview(popup);
    ui::snp(popup).remakeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
}

void HomeVC::showPopup(ui::View* popup) { pinToRootView(popup); }

void HomeVC::showFeature(int index) {
    switch (index) {
    case 0: VtGlobalOptionManager::shared().showTranslateWindow(); break;
    case 1: showScreenWindow(); break;
    case 2: showPopup(documentView()); break;
    case 3: showPopup(pictureView()); break;
    case 4: showHeadphonesWindow(); break;
    case 5: showPopup(tip2View()); break;
    case 6: showSpeechWindow(); break;
    case 7: showPopup(interviewSetView()); break;
    case 8: makeMeetingWindow(); break;
    default: break;
    }
}

void HomeVC::showMoreFeature(int index) {
    if (index == 3)
        showContactPopup();
    else
        showPopup(tip2View());
}

void HomeVC::showContactPopup() {
    ui::View* popup = contactView();
    if (!popup) return;
    view()->addSubview(popup);
    QPointer<ui::View> target = popup;
    ui::MainQueue::asyncAfter(this, 0.25, [this, target] {
        if (target && target->superview() == view())
            ui::snp(target).remakeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    });
}

ui::Color HomeVC::subtitleBackgroundColor(const QString& hex, double alpha) {
    if (auto colour = colorFromHexString(hex, 1.0)) return colour->withAlphaComponent(alpha);
    return colorFromHexString(kDefaultSubtitleBackground, 1.0).value_or(ui::Color::darkGray()).withAlphaComponent(alpha);
}

ui::Color HomeVC::meetingBackgroundColor() {
    const MeetingSettingsModel settings = loadMeetingSettings(Defaults::shared());
    const double alpha = isDarkMeetingBackground(settings.backgroundColor) ? 0.7 : 1.0;
    if (auto colour = colorFromHexString(settings.backgroundColor, alpha)) return *colour;
    if (auto fallback = colorFromHexString(kDefaultSubtitleBackground, 0.7)) return *fallback;
    return ui::Color::darkGray();
}

void HomeVC::openFeatureWindow(OpenFeature& slot, const std::function<FeaturePage()>& maker, const WindowSpec& spec) {
    if (slot.window) {
        slot.window->makeKeyAndOrderFront();
        slot.window->deminiaturize();
        return;
    }
    if (!maker) return;
    FeaturePage feature = maker();
    if (!feature.page) return;
    auto* window = new ui::Window(ui::Rect(0, 0, spec.size.width, spec.size.height), spec.styleMask);
    window->setTitle(QString());
    window->setAppearanceName(QStringLiteral("NSAppearanceNameAqua"));
    window->setReleasedWhenClosed(false);
    window->setOpaque(false);
    window->setTitlebarAppearsTransparent(true);
    window->setFrame(ui::Rect(0, 0, spec.size.width, spec.size.height), true);
    window->center();
    window->setBackgroundColor(spec.background);
    window->setMovableByWindowBackground(true);
    window->setContentViewController(feature.page);
    window->setLevel(spec.level);
    if (spec.delegated) window->setDelegate(this);
    slot.window = window;
    slot.stop = std::move(feature.stop);
    window->makeKeyAndOrderFront();
    window->deminiaturize();
}

void HomeVC::showScreenWindow() {
    const unsigned style =
        ui::StyleMask::titled | ui::StyleMask::closable | ui::StyleMask::miniaturizable | ui::StyleMask::resizable;
    openFeatureWindow(screenWindow_, launchers_.makeScreenPage,
                      {{800, 350}, style,
                       subtitleBackgroundColor(VtGlobalOptionManager::shared().backgroundColor(), 0.3),
                       ui::WindowLevel::normal, false});
}

namespace {
constexpr unsigned kFeatureStyle = ui::StyleMask::titled | ui::StyleMask::closable | ui::StyleMask::resizable;
}

void HomeVC::showHeadphonesWindow() {
    openFeatureWindow(headphonesWindow_, launchers_.makeHeadphonesPage,
                      {{800, 350}, kFeatureStyle, ui::Color::white(), ui::WindowLevel::normal, true});
}

void HomeVC::showSpeechWindow() {
    openFeatureWindow(speechWindow_, launchers_.makeSpeechPage,
                      {{800, 350}, kFeatureStyle, ui::Color::white(), ui::WindowLevel::normal, true});
}

void HomeVC::makeMeetingWindow() {
    if (meetingWindow_.window) {
        openFeatureWindow(meetingWindow_, {}, {});
        return;
    }
    openFeatureWindow(meetingWindow_, launchers_.makeMeetingPage,
                      {{1000, 600}, kFeatureStyle, meetingBackgroundColor(), ui::WindowLevel::normal, true});
}

void HomeVC::openInterviewWindow() {
    QPointer<ui::View> popup = interviewSetView_;
    const auto maker = launchers_.makeInterviewPage;
    std::function<FeaturePage()> bound;
    if (maker) bound = [maker, popup] { return maker(popup.data()); };
    openFeatureWindow(aiIntervireWindow_, bound,
                      {{1000, 600}, kFeatureStyle,
                       subtitleBackgroundColor(VtGlobalOptionManager::shared().backgroundColor(), 0.7),
                       ui::WindowLevel::floating, true});
}

bool HomeVC::windowShouldClose(ui::Window* window) {
    for (OpenFeature* slot : {&headphonesWindow_, &speechWindow_, &aiIntervireWindow_, &meetingWindow_}) {
        if (slot->window != window) continue;
        const std::function<void()> stop = std::move(slot->stop);
        slot->window = nullptr;
        slot->stop = nullptr;
        if (stop) stop();
        // Nothing holds the window any more: it goes once it has closed.
        window->setReleasedWhenClosed(true);
        break;
    }
    return true;
}

void HomeVC::stopFeatureWindows() {
    for (OpenFeature* slot :
         {&screenWindow_, &headphonesWindow_, &speechWindow_, &aiIntervireWindow_, &meetingWindow_}) {
        QPointer<ui::Window> window = slot->window;
        const std::function<void()> stop = std::move(slot->stop);
        slot->window = nullptr;
        slot->stop = nullptr;
        if (!window) continue;
        window->setDelegate(nullptr);
        if (stop) stop();
        if (!window) continue;
        window->setReleasedWhenClosed(true);
        window->close();
    }
}
