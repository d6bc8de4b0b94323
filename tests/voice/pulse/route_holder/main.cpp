// A program that ends the way the app ends: the same application object, the
// same quit road (menu Quit, SIGTERM, SIGINT, SIGHUP) and the same router.
//
// tolkaro-route-holder route: takes the system-audio route through the shared
//   router, opens two windows as a floating session does (a main window and a
//   window that only hides when asked to close), prints "ready" and runs
//   until "quit" arrives on standard input (the menu's Quit) or a signal
//   ends it. "modal" on standard input opens a nested event loop first, as a
//   dialog or a wait on the keychain does.
// tolkaro-route-holder mic: the same with the microphone route, whose input
//   volume the router raises; "ready" comes once it is raised.
// tolkaro-route-holder busy: the system-audio route, "ready", and then a main
//   thread held up for a second before the event loop runs.
// tolkaro-route-holder start: does what the app does at every start about
//   the route, and ends.
// The router's state file lives under $XDG_DATA_HOME.

#include "platform/appkit/application.h"
#include "platform/appkit/termination_signals.h"
#include "platform/appkit/window.h"
#include "voice/vt_audio_device_manager.h"

#include <QApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Answers every close with a hide, as the app's windows do.
struct HidingDelegate : ui::WindowDelegate {
    bool windowShouldClose(ui::Window*) override { return false; }
};

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    ui::Application& app = ui::Application::shared();
    ui::quitOnTerminationSignals();
    // What the app's main does at every start.
    VtAudioDeviceManager::recoverRouteOfEarlierRun();
    const char* mode = argc > 1 ? argv[1] : "route";
    if (std::strcmp(mode, "start") == 0) return 0;
    VtAudioDeviceManager& router = VtAudioDeviceManager::shared();

    HidingDelegate refuses;
    ui::Window mainWindow(ui::Rect(0, 0, 400, 300), ui::StyleMask::titled | ui::StyleMask::closable);
    mainWindow.setReleasedWhenClosed(false);
    mainWindow.setDelegate(&refuses);
    ui::Window floating(ui::Rect(0, 0, 300, 100), ui::StyleMask::borderless);
    floating.setReleasedWhenClosed(false);
    floating.setDelegate(&refuses);
    mainWindow.makeKeyAndOrderFront();
    floating.makeKeyAndOrderFront();

    auto ready = [] {
        std::printf("ready\n");
        std::fflush(stdout);
    };
    if (std::strcmp(mode, "mic") == 0) {
        router.switchToMicrophone();
        QTimer::singleShot(VtAudioDeviceManager::microphoneVolumeDelayMs + 300, &qtApp, ready);
    } else {
        router.switchToSystemAudio();
        if (std::strcmp(mode, "busy") != 0) QTimer::singleShot(0, &qtApp, ready);
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &qtApp, [&input] {
        char buffer[64] = {};
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (got > 0 && std::strncmp(buffer, "modal", 5) == 0) {
            std::printf("modal\n");
            std::fflush(stdout);
            QEventLoop nested;
            nested.exec();
            return;
        }
        if (got <= 0 || std::strncmp(buffer, "quit", 4) == 0) {
            input.setEnabled(false);
            ui::Application::shared().terminate();
        }
    });
    if (std::strcmp(mode, "busy") == 0) {
        // The main thread is held up before its loop runs, as a slow start is.
        ready();
        QThread::msleep(1000);
    }
    return app.run();
}
