#include "platform/appkit/modal_placement.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include "platform/appkit/window.h"

namespace ui {

namespace {

bool shown(const QWidget* widget) { return widget && widget->isVisible() && !widget->isMinimized(); }

}  // namespace

bool isKeptAbove(const QWidget* window) {
    if (!window) return false;
    if (window->windowFlags() & Qt::WindowStaysOnTopHint) return true;
    // A child window (the settings of the floating subtitles) is kept above
    // with the window it belongs to.
    for (const QWindow* up = window->windowHandle(); up; up = up->transientParent())
        if (up->flags() & Qt::WindowStaysOnTopHint) return true;
    return false;
}

QWidget* modalOwner(Window* sheetWindow) {
    if (sheetWindow && shown(sheetWindow->widget())) return sheetWindow->widget();
    if (QWidget* key = QApplication::activeWindow(); shown(key)) return key;
    // Nothing of ours has the keyboard (an answer came while the user was in
    // another program): the newest window that would cover the dialog.
    const std::vector<Window*> windows = Window::allWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (shown((*it)->widget()) && isKeptAbove((*it)->widget())) return (*it)->widget();
    return nullptr;
}

void placeAboveOwner(QWidget* dialog, Window* sheetWindow) {
    if (!dialog) return;
    QWidget* owner = modalOwner(sheetWindow);
    if (!owner || owner == dialog) return;
    // Flags first: changing them later makes the platform window anew,
    // without the link set below.
    if (isKeptAbove(owner)) dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    dialog->winId();
    owner->winId();
    if (QWindow* handle = dialog->windowHandle()) handle->setTransientParent(owner->windowHandle());
}

}  // namespace ui
