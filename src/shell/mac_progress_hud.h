#pragma once

#include <QPointer>
#include <QString>
#include <functional>

#include "platform/appkit/progress_indicator.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"

namespace ui {
class Window;
}

// A small dark box with a turning spinner and a message.
class MacProgressHUD : public ui::View {
    Q_OBJECT
public:
    explicit MacProgressHUD(const ui::Rect& frame);
    ui::ProgressIndicator* indicator() const { return indicator_; }
    ui::TextField* messageLabel() const { return messageLabel_; }

private:
    ui::ProgressIndicator* indicator_;
    ui::TextField* messageLabel_;
};

// At most one MacProgressHUD at a time, centred in a window's content view.
class HUD {
public:
    // In the given window, or the main window; nothing without either.
    static void show(const QString& text, ui::Window* window = nullptr);
    static void hide(std::function<void()> completion = {});
    static MacProgressHUD* current();
};
