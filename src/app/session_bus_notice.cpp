#include "app/session_bus_notice.h"

#include "common/log_levels.h"
#include "platform/appkit/alert.h"

void tellSessionBusNotAnswering(int boundSeconds) {
    printWarning({QStringLiteral("session bus: no answer within %1 s; this run goes on without it (keychain, "
                                 "accessibility)")
                      .arg(boundSeconds)});
    auto alert = ui::Alert::alert();
    alert->messageText = QStringLiteral("系统钥匙串没有响应");
    alert->informativeText =
        QStringLiteral("桌面的会话总线（D-Bus）在 %1 秒内没有应答，本次运行不使用系统钥匙串："
                       "记住的登录和密码这次读不到，现在登录也不会被记住。下次启动本程序时会再试。")
            .arg(boundSeconds);
    alert->alertStyle = ui::AlertStyle::warning;
    alert->addButtonWithTitle(QStringLiteral("确定"));
    alert->show();
}
