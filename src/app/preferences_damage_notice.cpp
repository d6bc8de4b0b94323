#include "app/preferences_damage_notice.h"

#include "store/defaults.h"
#include "platform/appkit/alert.h"

void installPreferencesDamageNotice() {
    Defaults::setDamageHandler([](const QString& message) {
        auto alert = ui::Alert::alert();
        alert->messageText = QStringLiteral("部分设置未能恢复");
        alert->informativeText = message;
        alert->alertStyle = ui::AlertStyle::warning;
        alert->addButtonWithTitle(QStringLiteral("确定"));
        // Over the first window once it is there, not in the middle of the start.
        alert->beginSheetModalForWindow(nullptr, {});
    });
}
