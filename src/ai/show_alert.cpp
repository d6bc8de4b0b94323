#include "ai/show_alert.h"

void showAlert(const QString& message, const QString& informativeText, const std::optional<ui::Image>& icon,
               ui::AlertStyle style) {
    auto alert = ui::Alert::alert();
    alert->messageText = message;
    alert->informativeText = informativeText;
    alert->alertStyle = style;
    alert->icon = icon;
    alert->addButtonWithTitle(QStringLiteral("确定"));
    alert->runModal();
}
