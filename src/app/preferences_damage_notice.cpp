#include "app/preferences_damage_notice.h"

#include "store/defaults.h"
#include "platform/appkit/alert.h"

QString preferencesDamageTitle(Defaults::DamageLoss loss) {
    switch (loss) {
    case Defaults::DamageLoss::everything:
        return QStringLiteral("设置未能读取");
    case Defaults::DamageLoss::nothing:
        return QStringLiteral("设置已修复");
    case Defaults::DamageLoss::unknown:
        return QStringLiteral("设置已修复，部分内容无法核对");
    case Defaults::DamageLoss::some:
        break;
    }
    return QStringLiteral("部分设置未能恢复");
}

void installPreferencesDamageNotice() {
    Defaults::setDamageHandler([](Defaults::DamageLoss loss, const QString& message) {
        auto alert = ui::Alert::alert();
        alert->messageText = preferencesDamageTitle(loss);
        alert->informativeText = message;
        alert->alertStyle = loss == Defaults::DamageLoss::nothing ? ui::AlertStyle::informational
                                                                  : ui::AlertStyle::warning;
        alert->addButtonWithTitle(QStringLiteral("确定"));
        // News that asks nothing: the start goes on while it shows (a modal
        // loop here would hold whatever the start waits on, the keychain's
        // answer among them), and it stays above the first window.
        alert->show();
    });
}
