#include <QApplication>

#include "app/app_hooks.h"
#include "app/main_menu.h"
#include "platform/appkit/application.h"

int main(int argc, char* argv[]) {
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName("Tolkaro");
    ui::Application& app = ui::Application::shared();
    app.setMainMenu(makeMainMenu());
    AppDelegate delegate(appHooks());
    installNetworkToolHandlers();
    app.setDelegate(&delegate);
    return app.run();
}
