#include "shell/shell_links.h"

#include "api/service_endpoints.h"

QString officialSiteAddress() { return QStringLiteral("http://") + ServiceEndpoints::shared().websiteHost; }

QString mobileAppDownloadAddress() { return officialSiteAddress() + QStringLiteral("/download"); }

QString subtitleSharePageAddress() {
    return QStringLiteral("http://") + ServiceEndpoints::shared().sharePageHost + QStringLiteral("/index");
}
