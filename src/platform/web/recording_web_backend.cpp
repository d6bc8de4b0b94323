#include "platform/web/recording_web_backend.h"

namespace web {

RecordingWebBackend::RecordingWebBackend() : widget_(new QWidget) { made().append(this); }

RecordingWebBackend::~RecordingWebBackend() {
    if (widget_) delete widget_.data();
}

QList<QPointer<RecordingWebBackend>>& RecordingWebBackend::made() {
    static QList<QPointer<RecordingWebBackend>> list;
    return list;
}

RecordingWebBackend* RecordingWebBackend::last() {
    for (auto it = made().rbegin(); it != made().rend(); ++it) {
        if (*it) return *it;
    }
    return nullptr;
}

void RecordingWebBackend::load(const QUrl& url) {
    loads.append(url);
    navigate(url, true);
}

void RecordingWebBackend::loadHtml(const QString&, const QUrl& baseUrl) {
    loads.append(baseUrl);
    navigate(baseUrl, true);
}

void RecordingWebBackend::evaluateJavaScript(const QString& script, std::function<void(const QVariant&)> result) {
    evaluated.append(script);
    if (result) result(QVariant());
}

bool RecordingWebBackend::navigate(const QUrl& url, bool isMainFrame) {
    const bool allowed = client_ && client_->backendShouldNavigate(url, isMainFrame);
    if (allowed && isMainFrame) {
        currentUrl = url;
        client_->backendDidChangeUrl(url);
    }
    return allowed;
}

void RecordingWebBackend::finishLoad(bool ok, const QString& error) {
    if (client_) client_->backendDidFinishLoad(ok, error);
}

void RecordingWebBackend::postMessage(const QString& name, MessageKind kind, const nlohmann::json& body) {
    if (client_ && handlerNames.contains(name)) client_->backendDidReceiveMessage(name, kind, body);
}

bool RecordingWebBackend::presentCertificate(const QList<QSslCertificate>& chain, const QString& host) {
    return client_ && client_->backendShouldAcceptCertificate(chain, host);
}

}  // namespace web
