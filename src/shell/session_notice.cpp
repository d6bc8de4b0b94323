#include "shell/session_notice.h"

#include "platform/appkit/alert.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

#include <QPointer>

#include <memory>
#include <vector>

namespace {

struct Shown {
    QPointer<ui::Window> window;
    ui::Window* key = nullptr;
    std::shared_ptr<ui::Alert> alert;
};

std::vector<Shown>& shownNotices() {
    static std::vector<Shown> shown;
    return shown;
}

} // namespace

void showSessionNotice(ui::View* page, const QString& message, const QString& detail) {
    ui::Window* window = page ? page->window() : nullptr;
    auto alert = ui::Alert::alert();
    alert->messageText = message;
    alert->informativeText = detail;
    alert->alertStyle = ui::AlertStyle::warning;
    alert->addButtonWithTitle(QStringLiteral("确定"));

    auto& shown = shownNotices();
    // Those of windows that are gone, and the one this replaces.
    std::erase_if(shown, [window](const Shown& s) {
        if (!s.window) return true;
        if (s.key != window) return false;
        s.alert->close(); // nothing once the user closed it
        return true;
    });
    if (window) shown.push_back({window, window, alert});
    alert->show(window);
}
