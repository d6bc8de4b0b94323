/*
 * Holds the current API base address and compares other addresses with it. Hosts are compared as
 * whole lower-case authorities, so a longer name that merely contains the API host does not match.
 */
#include "api/api_base_url.h"

#include "api/service_endpoints.h"


namespace {

// "host" or "host:port" in lower case, the port left out when it is HTTPS's.
QString authorityOf(const QUrl& url) {
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    // A missing port counts as 443 for either scheme: "HOST:443" and "host" both give "host",
    // while "host:8443" keeps its port.
    const int port = url.port(443);
    return port == 443 ? host : host + QLatin1Char(':') + QString::number(port);
}

QString authorityOfHost(const QString& host) {
    return authorityOf(QUrl(QStringLiteral("https://") + host));
}

}  // namespace

QString& apiBaseURL() {
    // The default is taken at the first call only; later changes come through the returned
    // reference.
    static QString base = ServiceEndpoints::shared().defaultApiBaseURL();
    return base;
}

bool isApiLineHost(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return false;
    const QString authority = authorityOf(url);
    if (authority == authorityOfHost(ServiceEndpoints::shared().apiHost)) return true;
    return authority == authorityOf(QUrl(apiBaseURL()));
}

QString resolveApiAddress(const QString& url) {
    if (url.contains(QLatin1String("http:")) || url.contains(QLatin1String("https:"))) return url;
    return apiBaseURL() + url;
}
