#include "app/app_delegate.h"

#include "app/placeholder_page.h"
#include "platform/appkit/menu.h"

void AppDelegate::applicationDidFinishLaunching() { launch(); }

void AppDelegate::applicationWillTerminate() {}

bool AppDelegate::applicationSupportsSecureRestorableState() { return true; }

bool AppDelegate::applicationShouldHandleReopen(bool) {
    if (window_) window_->makeKeyAndOrderFront();
    return false;
}

void AppDelegate::launch() {
    if (window_) return;
    window_ = new ui::Window(ui::Rect(0, 0, 1000, 500), ui::StyleMask::closable);
    window_->setReleasedWhenClosed(false);
    window_->makeKeyAndOrderFront();
    configureWindow();
    addShowMainWindowMenuItem();
}

void AppDelegate::configureWindow() {
    if (!window_) return;
    window_->setAppearanceName("aqua");
    window_->setOpaque(false);
    window_->setTitlebarAppearsTransparent(true);
    window_->center();
    if (window_->hasStandardButton(ui::WindowButton::zoom)) window_->setStandardButtonHidden(ui::WindowButton::zoom, true);
    if (window_->hasStandardButton(ui::WindowButton::miniaturize))
        window_->setStandardButtonHidden(ui::WindowButton::miniaturize, true);
    window_->setMovableByWindowBackground(true);
    window_->setStyleMask(ui::StyleMask::titled | ui::StyleMask::closable | ui::StyleMask::miniaturizable |
                          ui::StyleMask::resizable);
    // The first page grows into the consent, login and home pages.
    window_->setBackgroundColor(ui::Color::white());
    window_->setContentViewController(new PlaceholderPage());
    window_->makeKeyAndOrderFront();
}

void AppDelegate::addShowMainWindowMenuItem() {
    ui::Menu* mainMenu = ui::Application::shared().mainMenu();
    if (!mainMenu) return;
    ui::MenuItem* windowItem = mainMenu->itemWithTitle("Window");
    if (!windowItem || !windowItem->submenu()) return;
    auto* item = new ui::MenuItem("Show Main Window", [this](ui::MenuItem*) { showMainWindow(); }, "0");
    windowItem->submenu()->addItem(ui::MenuItem::separatorItem());
    windowItem->submenu()->addItem(item);
}

void AppDelegate::showMainWindow() {
    if (!window_) return;
    window_->makeKeyAndOrderFront();
    ui::Application::shared().activate(true);
}
