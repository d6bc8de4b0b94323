#pragma once

#include <QDate>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "platform/appkit/application.h"
#include "platform/appkit/window.h"
#include "shell/hot_key.h"

namespace ui {
class ViewController;
}

// The application's delegate: owns the one main window for the life of the
// process, chooses its first page (consent, guide, login or home), makes sure
// the audio-device manager exists, registers the global hot keys, starts the
// crash reporter and adds "Show Main Window" to the Window menu. Closing the
// main window only hides it.
//
// The pages and services it starts belong to the feature layers above the
// shell; the program's entry hands them in as factories.
class AppDelegate : public QObject, public ui::ApplicationDelegate {
    Q_OBJECT
public:
    struct Hooks {
        // Each makes a new page with its plain initialiser.
        std::function<ui::ViewController*()> makeConsentPage;  // GuideVC
        std::function<ui::ViewController*()> makeGuidePage;    // NewGuideVC
        std::function<ui::ViewController*()> makeLoginPage;    // LoginVC
        std::function<ui::ViewController*()> makeHomePage;     // HomeVC
        // Takes the audio-device manager once so that it exists.
        std::function<void()> touchAudioDeviceManager;
        // Command-J: opens the region selector.
        std::function<void()> startRegionSelection;
        // The screen-translation hot key: starts or stops it.
        std::function<void()> toggleScreenTranslation;
        std::function<void()> startCrashReporter;
        // The stored profile's account is signed in: at launch when a
        // profile is stored, and after every sign-in, before any page can
        // use the account's data (and before its notices are shown).
        std::function<void()> accountDidSignIn;
        // Today, for the consent day; the local date by default.
        std::function<QDate()> today;
    };

    explicit AppDelegate(Hooks hooks = {});
    ~AppDelegate() override;

    // The delegate of the running application (the last one made), or none.
    static AppDelegate* current();

    ui::Window* window() const { return window_; }
    // A new login page from the login-page hook (a plain page when none is
    // set): what every sign-out road puts in the main window.
    ui::ViewController* makeLoginPage() { return makePage(hooks_.makeLoginPage); }
    // The page factories and actions the program handed in.
    const Hooks& hooks() const { return hooks_; }
    HotKey* captureHotkey() const { return captureHotkey_.get(); }
    HotKey* captureHotkey1() const { return captureHotkey1_.get(); }

    void launch();
    void addShowMainWindowMenuItem();
    void showMainWindow();
    // Registers the stored screen-translation hot key for the signed-in
    // user (at launch, after every sign-in and when the user changes it).
    // True when its combination is grabbed; false when nobody is signed in,
    // the stored key names no key, or another program holds the combination.
    bool registerScreenTranslateHotKey();
    // Runs the account hook when a profile is stored (launch and sign-in).
    void accountDidSignIn();
    void configureWindow();
    void showLoginOrHome();

    // Today's date as the consent day is stored: "yyyy-MM-dd".
    QString todayString() const;
    // Whether a profile is stored, and its page-variant name.
    static bool hasStoredProfile();
    static std::optional<QString> storedPageVariantName();

    // ui::ApplicationDelegate
    void applicationDidFinishLaunching() override;
    void applicationWillTerminate() override;
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
    bool applicationShouldTerminateAfterLastWindowClosed() override { return false; }
    bool applicationSupportsSecureRestorableState() override { return true; }

    static const QString showMainWindowTitle;

private:
    ui::ViewController* makePage(const std::function<ui::ViewController*()>& factory);

    Hooks hooks_;
    QPointer<ui::Window> window_;
    std::unique_ptr<HotKey> captureHotkey_;
    std::unique_ptr<HotKey> captureHotkey1_;
};
