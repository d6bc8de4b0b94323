#pragma once

#include <QObject>
#include <QPointer>

#include "platform/appkit/application.h"
#include "platform/appkit/window.h"

// The application's delegate: owns the one main window for the life of the
// process and adds "Show Main Window" to the Window menu. Closing the main
// window only hides it; reopening the application brings it back.
class AppDelegate : public QObject, public ui::ApplicationDelegate {
    Q_OBJECT
public:
    AppDelegate() = default;

    // The main window: set once at launch, never cleared afterwards.
    ui::Window* window() const { return window_; }

    void applicationDidFinishLaunching() override;
    void applicationWillTerminate() override;
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
    bool applicationSupportsSecureRestorableState() override;

    void launch();
    void addShowMainWindowMenuItem();
    void showMainWindow();
    void configureWindow();

private:
    QPointer<ui::Window> window_;
};
