#include "shell/app_delegate.h"

#include "store/defaults.h"
#include "api/preference_keys.h"
#include "api/user_base_model.h"
#include "common/log_levels.h"
#include "common/print_log.h"
#include "platform/appkit/color.h"
#include "platform/appkit/event.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/view.h"
#include "shell/finishing_sessions.h"
#include "platform/appkit/view_controller.h"
#include "shell/key_labels.h"

namespace {

AppDelegate* gCurrent = nullptr;

ui::Color homeBackground() { return ui::Color::rgb(240 / 255.0, 248 / 255.0, 246 / 255.0, 1); }

}  // namespace

const QString AppDelegate::showMainWindowTitle = QStringLiteral("Show Main Window");

AppDelegate::AppDelegate(Hooks hooks) : hooks_(std::move(hooks)) {
    gCurrent = this;
}

AppDelegate::~AppDelegate() {
    if (gCurrent == this) gCurrent = nullptr;
    captureHotkey1_.reset();
    captureHotkey_.reset();
    if (window_) {
        window_->setDelegate(nullptr);
        delete window_.data();
    }
}

AppDelegate* AppDelegate::current() { return gCurrent; }

bool AppDelegate::hasStoredProfile() {
    return Defaults::shared().get(DefaultsKeys::userInfo<UserBaseModel>()).has_value();
}

std::optional<QString> AppDelegate::storedPageVariantName() {
    const auto profile = Defaults::shared().get(DefaultsKeys::userInfo<UserBaseModel>());
    if (!profile || !profile->vipPageView) return std::nullopt;
    return profile->vipPageView->name;
}

QString AppDelegate::todayString() const {
    const QDate day = hooks_.today ? hooks_.today() : QDate::currentDate();
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

ui::ViewController* AppDelegate::makePage(const std::function<ui::ViewController*()>& factory) {
    ui::ViewController* page = factory ? factory() : nullptr;
    return page ? page : new ui::ViewController;
}

void AppDelegate::applicationDidFinishLaunching() { launch(); }

// Before the store closes: every stopped session ends its wait now, as its
// bound running out ends it, and writes what it has (a sentence whose
// translation never came keeps its whole source).
void AppDelegate::applicationWillTerminate() { FinishingSessions::shared().finishAll(); }

bool AppDelegate::applicationShouldHandleReopen(bool) {
    if (window_) window_->makeKeyAndOrderFront();
    return false;
}

void AppDelegate::accountDidSignIn() {
    if (hasStoredProfile() && hooks_.accountDidSignIn) hooks_.accountDidSignIn();
}

void AppDelegate::launch() {
    // Before the first page: the home page may use the account's data at once.
    accountDidSignIn();
    window_ = new ui::Window(ui::Rect(0, 0, 1000, 500), ui::StyleMask::closable);
    window_->setReleasedWhenClosed(false);
    // Dressed and given its first page before it is shown: on X11 a style
    // change re-maps a shown window, and a window re-mapped while the window
    // manager is still taking the first map can stay unmapped (no window at
    // all for the user) until something shows it again.
    configureWindow();
    window_->makeKeyAndOrderFront();

    if (hooks_.touchAudioDeviceManager) hooks_.touchAudioDeviceManager();

    captureHotkey_ = std::make_unique<HotKey>(regionHotKeyCombo());
    QPointer<AppDelegate> self(this);
    captureHotkey_->setKeyDownHandler([self] {
        if (self && self->hooks_.startRegionSelection) self->hooks_.startRegionSelection();
    });
    registerScreenTranslateHotKey();
    if (hooks_.startCrashReporter) hooks_.startCrashReporter();
    addShowMainWindowMenuItem();
}

void AppDelegate::configureWindow() {
    if (!window_) return;
    window_->setAppearanceName(QStringLiteral("NSAppearanceNameAqua"));
    window_->setOpaque(false);
    window_->setTitlebarAppearsTransparent(true);
    window_->center();
    if (window_->hasStandardButton(ui::WindowButton::zoom)) window_->setStandardButtonHidden(ui::WindowButton::zoom, true);
    if (window_->hasStandardButton(ui::WindowButton::miniaturize))
        window_->setStandardButtonHidden(ui::WindowButton::miniaturize, true);
    window_->setMovableByWindowBackground(true);
    window_->setStyleMask(15);

    const QString today = todayString();
    if (Defaults::shared().string(QStringLiteral("toDayTime")) == today) {
        showLoginOrHome();
        return;
    }
    window_->setBackgroundColor(ui::Color::white());
    window_->setStyleMask(ui::StyleMask::borderless);
    if (storedPageVariantName() == QStringLiteral("E"))
        window_->setContentViewController(makePage(hooks_.makeGuidePage));
    else
        window_->setContentViewController(makePage(hooks_.makeConsentPage));
}

void AppDelegate::showLoginOrHome() {
    if (!window_) return;
    window_->setStyleMask(15);
    if (!hasStoredProfile()) {
        ui::ViewController* login = makePage(hooks_.makeLoginPage);
        window_->setBackgroundColor(ui::Color::white());
        window_->setContentViewController(login);
    } else {
        ui::ViewController* home = makePage(hooks_.makeHomePage);
        window_->setBackgroundColor(homeBackground());
        window_->setContentViewController(home);
    }
}

bool AppDelegate::registerScreenTranslateHotKey() {
    const std::optional<KeyCombo> combo = screenTranslateHotKeyCombo();
    if (!hasStoredProfile()) return false;
    if (!combo) {
        // A key name no key has: no screen hot key rather than a wrong one.
        printWarning({"screen hot key: unknown key",
                      Defaults::shared().string(QStringLiteral("screen_key_two")).value_or(QString())});
        captureHotkey1_.reset();
        return false;
    }
    // The new hot key is registered before the previous one is released, so
    // the combination stays grabbed when it does not change.
    auto hotKey = std::make_unique<HotKey>(*combo);
    captureHotkey1_ = std::move(hotKey);
    QPointer<AppDelegate> self(this);
    captureHotkey1_->setKeyDownHandler([self] {
        if (self && self->hooks_.toggleScreenTranslation) self->hooks_.toggleScreenTranslation();
    });
    if (!captureHotkey1_->isActive()) {
        printWarning({"screen hot key: the combination is held by another program"});
        return false;
    }
    return true;
}

void AppDelegate::addShowMainWindowMenuItem() {
    ui::Menu* mainMenu = ui::Application::shared().mainMenu();
    if (!mainMenu) return;
    ui::MenuItem* windowItem = mainMenu->itemWithTitle(QStringLiteral("Window"));
    if (!windowItem) return;
    ui::Menu* submenu = windowItem->submenu();
    if (!submenu) return;
    QPointer<AppDelegate> self(this);
    auto* item = new ui::MenuItem(
        showMainWindowTitle,
        [self](ui::MenuItem*) {
            if (self) self->showMainWindow();
        },
        QStringLiteral("0"));
    submenu->addItem(ui::MenuItem::separatorItem());
    submenu->addItem(item);
}

void AppDelegate::showMainWindow() {
    if (!window_) return;
    window_->makeKeyAndOrderFront();
    ui::Application::shared().activate(true);
}
