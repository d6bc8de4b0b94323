#pragma once

#include <QObject>
#include <QPointer>
#include <vector>

#include "platform/appkit/menu.h"

class QLocalServer;
class QWidget;

namespace ui {

class Window;

// Told of the application's life.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching();
    virtual void applicationWillTerminate();
    // Asked when the user opens the running application again; true lets the
    // application do its default (bring a window back), false means handled.
    virtual bool applicationShouldHandleReopen(bool hasVisibleWindows);
    virtual bool applicationShouldTerminateAfterLastWindowClosed();
    virtual bool applicationSupportsSecureRestorableState();
};

// The application object over the Qt application (which must exist first):
// its run loop, its delegate, its main menu and its windows. Closing the last
// window quits only when the delegate asks for it.
class Application : public QObject {
    Q_OBJECT
public:
    static Application& shared();

    ApplicationDelegate* delegate() const;
    void setDelegate(ApplicationDelegate* delegate);

    // The main menu, owned by the application. Its items' key equivalents
    // work in every window; the menu itself is not drawn on Linux.
    Menu* mainMenu() const { return mainMenu_; }
    void setMainMenu(Menu* menu);

    // Tells the delegate launching has finished (once), then runs the event loop.
    int run();
    // Tells the delegate launching has finished, once, without running the loop.
    void finishLaunching();
    bool isRunning() const { return running_; }
    void terminate();
    void activate(bool ignoringOtherApps = true);
    // What opening the running application again does: asks the delegate.
    void reopen();
    // What starting the application found about other copies of it.
    enum class InstanceRole {
        primary,         // this copy runs; later starts reopen it
        reopenedOther,   // a running copy showed its window; exit with 0
        otherNotAnswering,  // a copy holds the key but never answered; exit with 1
    };
    // Makes starting a second copy of the application reopen this one, as
    // clicking the application's icon does on the desktop it was made for.
    // The key is per user (numeric user id) and lives in the user's runtime
    // folder (XDG_RUNTIME_DIR, else a folder of the user's own, 0700, in the
    // temp folder; one that is not the user's own is refused and this copy
    // runs without the check, saying why): a lock file held for
    // the copy's life and a local socket. A second start asks the copy that
    // holds the lock to reopen and waits for its answer; a copy that does
    // not answer (quitting, or stuck) is waited for until the quit deadline
    // has passed, and then this start either takes over or says on standard
    // error why it cannot run. It never ends silently.
    InstanceRole becomePrimaryInstance(const QString& key);
    // Where the key's socket and lock file live; empty, with `problem` told
    // why, when there is no private place for them.
    static QString instancePath(const QString& key, QString* problem = nullptr);

    std::vector<Window*> windows() const;
    Window* keyWindow() const;

    // Internal: every window's widget gets the menu's key equivalents.
    void installKeyEquivalents(QWidget* widget);

private:
    Application();
    void syncKeyEquivalents();
    void lastWindowClosed();

    ApplicationDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    bool delegateIsObject_ = false;
    QPointer<Menu> mainMenu_;
    bool launched_ = false;
    bool running_ = false;
    QLocalServer* instanceServer_ = nullptr;
    int instanceLockFd_ = -1;
};

}  // namespace ui
