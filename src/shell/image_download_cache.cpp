#include "shell/image_download_cache.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>

#include "api/service_endpoints.h"
#include "common/print_log.h"
#include "platform/appkit/image_view.h"

namespace {

// The address an image view waits for, kept with the view.
const char kPendingAddress[] = "tolkaroImageAddress";

}  // namespace

ImageDownloadCache& ImageDownloadCache::shared() {
    // Ends as the application object does (its first step): the network access
    // manager runs an HTTP thread that must not live on into the program's exit.
    static QPointer<ImageDownloadCache> cache;
    if (!cache) {
        cache = new ImageDownloadCache;
        if (QCoreApplication::instance()) qAddPostRoutine([] { delete cache.data(); });
    }
    return *cache;
}

ImageDownloadCache::ImageDownloadCache() = default;

QString ImageDownloadCache::diskCachePath() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images");
}

bool ImageDownloadCache::isFetchable(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QNetworkAccessManager* ImageDownloadCache::manager() {
    if (!manager_) {
        manager_ = new QNetworkAccessManager(this);
        auto* disk = new QNetworkDiskCache(manager_);
        disk->setCacheDirectory(diskCachePath());
        disk->setMaximumCacheSize(64 * 1024 * 1024);
        manager_->setCache(disk);
    }
    return manager_;
}

void ImageDownloadCache::load(const QString& address, QObject* context,
                              std::function<void(std::optional<ui::Image>)> done) {
    const QUrl url(address.trimmed());
    if (!isFetchable(url)) {
        done(std::nullopt);
        return;
    }
    const QString key = url.toString();
    if (QImage* cached = memory_.object(key)) {
        done(ui::Image(*cached));
        return;
    }
    const bool started = waiting_.contains(key);
    waiting_[key].append({context, std::move(done)});
    if (started) return;

    QNetworkRequest request(url);
    request.setSslConfiguration(ServiceEndpoints::shared().sslConfiguration());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(20000);
    QNetworkReply* reply = manager()->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, key] { finished(reply, key); });
}

void ImageDownloadCache::finished(QNetworkReply* reply, const QString& key) {
    reply->deleteLater();
    std::optional<ui::Image> image;
    if (reply->error() == QNetworkReply::NoError) {
        QImage decoded;
        if (decoded.loadFromData(reply->readAll())) {
            memory_.insert(key, new QImage(decoded));
            image = ui::Image(decoded);
        } else {
            printLog({"图片不是可用的格式:", key});
        }
    } else {
        printLog({"图片下载失败:", key, reply->errorString()});
    }
    const QList<Waiter> waiters = waiting_.take(key);
    for (const Waiter& waiter : waiters) {
        if (waiter.context) waiter.done(image);
    }
}

void ImageDownloadCache::setImage(ui::ImageView* view, const QString& address, std::optional<ui::Image> placeholder) {
    if (!view) return;
    view->setImage(placeholder);
    view->setProperty(kPendingAddress, address);
    QPointer<ui::ImageView> target = view;
    load(address, view, [target, address](std::optional<ui::Image> image) {
        if (!target || target->property(kPendingAddress).toString() != address) return;
        if (image) target->setImage(image);
    });
}
