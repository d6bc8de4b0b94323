// tolkaro-route-holder route: switches to the system-audio route through the
//   shared router, prints "ready" and runs until "quit" arrives on standard
//   input (the menu's Quit) or a signal ends it.
// tolkaro-route-holder start: does what the app does at every start about
//   the route, and ends.
// The router's state file lives under $XDG_DATA_HOME.

#include "platform/appkit/termination_signals.h"
#include "voice/vt_audio_device_manager.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    ui::quitOnTerminationSignals();
    // What the app's main does at every start.
    VtAudioDeviceManager::recoverRouteOfEarlierRun();
    if (argc > 1 && std::strcmp(argv[1], "start") == 0) return 0;
    VtAudioDeviceManager& router = VtAudioDeviceManager::shared();

    router.switchToSystemAudio();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char buffer[64] = {};
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (got <= 0 || std::strncmp(buffer, "quit", 4) == 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
