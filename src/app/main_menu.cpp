#include "app/main_menu.h"

#include "platform/appkit/application.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/window.h"

ui::Menu* makeMainMenu() {
    auto* menu = new ui::Menu("Main Menu");

    auto* appItem = new ui::MenuItem("Tolkaro");
    auto* appMenu = new ui::Menu("Tolkaro");
    appMenu->addItem(new ui::MenuItem("Quit Tolkaro", [](ui::MenuItem*) { ui::Application::shared().terminate(); }, "q"));
    appItem->setSubmenu(appMenu);
    menu->addItem(appItem);

    auto* windowItem = new ui::MenuItem("Window");
    auto* windowMenu = new ui::Menu("Window");
    windowMenu->addItem(new ui::MenuItem(
        "Minimize",
        [](ui::MenuItem*) {
            if (ui::Window* key = ui::Application::shared().keyWindow()) key->miniaturize();
        },
        "m"));
    windowMenu->addItem(new ui::MenuItem(
        "Close",
        [](ui::MenuItem*) {
            if (ui::Window* key = ui::Application::shared().keyWindow()) key->performClose();
        },
        "w"));
    windowItem->setSubmenu(windowMenu);
    menu->addItem(windowItem);
    return menu;
}
