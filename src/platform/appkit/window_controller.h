#pragma once

#include <QObject>
#include <QPointer>

#include "platform/appkit/window.h"

namespace ui {

class ViewController;

// Owns a window and shows it. The controller deletes its window when it goes.
class WindowController : public QObject {
    Q_OBJECT
public:
    explicit WindowController(Window* window = nullptr);
    ~WindowController() override;

    Window* window() const { return window_; }
    void setWindow(Window* window);
    ViewController* contentViewController() const;
    void setContentViewController(ViewController* controller);

    // Shows the window in front and makes it key.
    void showWindow();
    void close();

private:
    QPointer<Window> window_;
};

}  // namespace ui
