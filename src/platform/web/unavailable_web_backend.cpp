#include "platform/web/unavailable_web_backend.h"

#include <QLabel>
#include <QTimer>
#include <QVariant>

namespace web {

UnavailableWebBackend::UnavailableWebBackend() {
    label_ = new QLabel(QStringLiteral("本机无法使用 OpenGL，网页无法显示"));
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
}

UnavailableWebBackend::~UnavailableWebBackend() {
    if (label_) delete label_.data();
}

QWidget* UnavailableWebBackend::widget() { return label_; }

void UnavailableWebBackend::load(const QUrl& url) {
    url_ = url;
    failLater();
}

void UnavailableWebBackend::loadHtml(const QString&, const QUrl& baseUrl) {
    url_ = baseUrl;
    failLater();
}

void UnavailableWebBackend::evaluateJavaScript(const QString&, std::function<void(const QVariant&)> result) {
    if (!result) return;
    QTimer::singleShot(0, this, [result = std::move(result)] { result(QVariant()); });
}

void UnavailableWebBackend::failLater() {
    QTimer::singleShot(0, this, [this] {
        if (client_) client_->backendDidFinishLoad(false, QStringLiteral("no usable OpenGL to draw web pages"));
    });
}

}  // namespace web
