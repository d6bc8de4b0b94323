#include <QApplication>

#include "app/app_hooks.h"
#include "app/demo_speech_script.h"
#include "app/main_menu.h"
#include "platform/appkit/application.h"
#include "platform/web/web_engine_backend.h"

int main(int argc, char* argv[]) {
    // Web pages (captcha, chat) need the engine prepared before the application object.
    web::prepareWebEngine();
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName("Tolkaro");
    QApplication::setApplicationVersion(QStringLiteral(TOLKARO_VERSION));
    ui::Application& app = ui::Application::shared();
    // Starting the program again brings the running copy's main window back.
    if (!app.becomePrimaryInstance("tolkaro")) return 0;
    app.setMainMenu(makeMainMenu());
    AppDelegate delegate(appHooks());
    installNetworkToolHandlers();
    installFeaturePages();
    installHomeLaunchers();
    installDemoSpeechScript();
    installSignInPieces();
    app.setDelegate(&delegate);
    return app.run();
}
