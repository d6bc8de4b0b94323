#include <QApplication>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#endif
#include <malloc.h>

#include "app/app_hooks.h"
#include "app/demo_speech_script.h"
#include "app/main_menu.h"
#include "app/preferences_damage_notice.h"
#include "app/session_bus_notice.h"
#include "api/picture_history_model.h"
#include "api/secret_list_model.h"
#include "history/saved_session_list.h"
#include "store/defaults.h"
#include "app/ui_probe.h"
#include "platform/appkit/application.h"
#include "platform/appkit/caret_blink.h"
#include "platform/appkit/memory_return.h"
#include "platform/appkit/qt_translations.h"
#include "platform/appkit/termination_signals.h"
#include "platform/appkit/workspace.h"
#include "platform/keychain/session_bus.h"
#include "platform/speechsdk/speech_backend.h"
#include "platform/vision/tesseract_text_recognizer.h"
#include "shell/store_write_alerts.h"
#include "platform/web/web_engine_backend.h"
#include "voice/vt_audio_device_manager.h"

namespace {

void keepLargeBlocksInTheHeap() {
    constexpr int kMappedFromBytes = 32 << 20;  // above a full-screen window's image at twice the pixels
    constexpr int kKeptTopBytes = 64 << 20;
    mallopt(M_MMAP_THRESHOLD, kMappedFromBytes);
    mallopt(M_TRIM_THRESHOLD, kKeptTopBytes);
}

// The C library makes an arena for each thread that allocates while the
// others are taken, up to eight a processor: the web engine's, the thread
// pool's and the recogniser's threads gave dozens, each keeping what was
// freed in it, in holes that blocks still in use kept from any trim. Four
// keep a round of the same work from adding more than a few MiB the next
// time (bench/memory_after_work --rounds 5: 2-3 MiB a round against 7).
// Before any thread is started.
void shareFewArenas() {
    constexpr int kArenas = 4;
    mallopt(M_ARENA_MAX, kArenas);
}

}  // namespace

int main(int argc, char* argv[]) {
    shareFewArenas();
#if defined(__SANITIZE_ADDRESS__)
    // Only in the AddressSanitizer build: Mesa's software driver, which the
    // windows' OpenGL composition loads and unloads, leaves blocks behind at
    // exit, and once unloaded the leak checker cannot name it to suppress
    // them (scripts/lsan.supp): it stays loaded.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
#endif
    // Before anything talks to the session bus: one that does not answer
    // would hold the start, with no window, for half a minute or more (the
    // accessibility bridge's and the keychain's calls), as long as a keychain
    // call is let to wait at most.
    constexpr int kSessionBusBoundSeconds = 5;
    const platform::SessionBus sessionBus =
        platform::leaveSessionBusThatDoesNotAnswer(std::chrono::seconds(kSessionBusBoundSeconds));
    // Web pages (captcha, chat) need the engine prepared before the application object.
    web::prepareWebEngine();
    QApplication qtApp(argc, argv);
    // Before any dialog or menu: the words Qt draws itself, and the dates,
    // sizes and file types it writes, are Chinese, as the program's own are.
    ui::installQtTranslations(&qtApp);
    ui::useProgramLocale();
    // Before the first window: the main window gains the chat page's web view
    // while on screen, and must not change how it composes then.
    web::composeWindowsThroughOpenGL();
    // Composing that way copies the window's image (a few MiB) at every
    // flush to the screen. By default the allocator gives a block that size
    // back to the system when it is freed, so every copy faults its pages in
    // again: in the history popup's first open that was a third of the main
    // thread's longest turns. Such blocks come from the heap instead, which
    // keeps up to a bound of what is freed at its top for the next one.
    keepLargeBlocksInTheHeap();
    ui::stopCaretBlinkWhenIdle();
    // What a picture, a document or a recognition freed goes back to the
    // system once the user rests, not only the top of the main heap that the
    // setting above keeps for the next flush; the recognition's engines,
    // let go after a spell unused, too, when the user is at rest then. The
    // C library's allocator: jemalloc, which gives memory back by itself,
    // cost every start and every full-screen window a fifth more processor
    // time (its pages faulted in again by the OpenGL composition) and woke
    // the idle program (docs/benchmarks.md, common_roads).
    ui::giveMemoryBackWhenIdle();
    platform::TesseractTextRecognizer::setEnginesFreed(&ui::memoryFreedAtRest);
    // Links go to xdg-open, whose exit status says whether a browser took
    // them; where none did, the user is shown the address to copy.
    ui::Workspace::shared().useDesktopOpener();
    QApplication::setApplicationName("Tolkaro");
    QApplication::setApplicationVersion(QStringLiteral(TOLKARO_VERSION));
    ui::Application& app = ui::Application::shared();
    // A logout or Ctrl+C quits like the menu does, so the audio route is
    // undone; from here on every quit ends the process within its deadline.
    ui::quitOnTerminationSignals();
    // Starting the program again brings the running copy's main window back.
    switch (app.becomePrimaryInstance(QStringLiteral("tolkaro"))) {
    case ui::Application::InstanceRole::primary: break;
    case ui::Application::InstanceRole::reopenedOther: return 0;
    case ui::Application::InstanceRole::otherNotAnswering: return 1;
    }
    // Before the store's first use: what it finds damaged is shown once the
    // event loop runs.
    installPreferencesDamageNotice();
    // Before the store opens: a store made again from a damaged file asks
    // each list's owner whose an element found without its list is.
    Defaults::setListOwners({SavedSessionList::listOwner(), SecretListModel::listOwner(), pictureHistoryListOwner()});
    if (sessionBus == platform::SessionBus::notAnswering) tellSessionBusNotAnswering(kSessionBusBoundSeconds);
    // Before the store opens: a store the disk takes no changes into is
    // said on screen, once, not only in the log, and taken away once the
    // store wrote everything again.
    Defaults::setWriteProblemHandler(&showStoreWriteProblem, &closeStoreWriteProblems);
    // Per-user preferences named with an id stored as "987.0" go to the
    // integer id before anything reads them.
    Defaults::shared().carryWholeNumberUserIds();
    VtAudioDeviceManager::recoverRouteOfEarlierRun();
    app.setMainMenu(makeMainMenu());
    AppDelegate delegate(appHooks());
    installNetworkToolHandlers();
    installFeaturePages();
    installHomeLaunchers();
    installSignInPieces();
    installSpeechBackend();
    app.setDelegate(&delegate);
    startUiProbeIfAsked();
    const int status = app.run();
    // The speech backend's network thread ends while the application is still
    // there to carry its last events; left to the end of the process, its
    // thread and objects outlive the event loops that were to free them.
    speech::SpeechBackend::setCurrent(nullptr);
    // What the store could not write yet gets one bounded last try, well
    // within the quit's deadline, and what is lost is said, not cut off.
    Defaults::shared().endRun();
    return status;
}
