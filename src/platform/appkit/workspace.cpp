#include "platform/appkit/workspace.h"

#include <QDesktopServices>

namespace ui {

Workspace& Workspace::shared() {
    static Workspace workspace;
    return workspace;
}

bool Workspace::isOpenable(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool Workspace::openURL(const QUrl& url) {
    if (!isOpenable(url)) return false;
    return QDesktopServices::openUrl(url);
}

}  // namespace ui
