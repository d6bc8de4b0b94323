#include "voice/zeq_tool.h"

#include "api/service_endpoints.h"
#include "common/print_log.h"
#include "voice/socket_url.h"

ZeqTool& ZeqTool::shared() {
    static ZeqTool tool;
    return tool;
}

std::optional<QUrl> ZeqTool::recognitionUrl(const QString& key, const QString& type, const QString& totype) {
    return makeSocketUrl(QStringLiteral("wss"), ServiceEndpoints::shared().speechSocketHost, QStringLiteral("/myasr"),
                         {{QStringLiteral("key"), key}, {QStringLiteral("type"), type}, {QStringLiteral("totype"), totype}});
}

void ZeqTool::connect(const QString& key, const QString& type, const QString& totype) {
    if (socket()) return;
    const auto url = recognitionUrl(key, type, totype);
    if (!url) {
        printLog({QStringLiteral("url===== (recognition socket address is not usable)")});
        return;
    }
    printLog({QStringLiteral("url===== ") + printableSocketUrl(*url)});
    openSocket(*url, std::chrono::seconds(5));
}

void ZeqTool::receiveText(const QString& text) {
    if (auto closure = translateSubject) closure(text);
}
