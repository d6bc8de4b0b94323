#pragma once

namespace ui {
class Menu;
}

// The application's main menu: the application item and "Window" with its submenu.
ui::Menu* makeMainMenu();
