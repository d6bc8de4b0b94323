#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <optional>

#include "platform/appkit/image.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace ui {
class ImageView;
}

// Loads pictures named by addresses from server text (banners, avatars,
// contact pictures) into image views. Replies are kept in a disk cache
// (QNetworkDiskCache) and decoded pictures in memory. Only http and https
// addresses are fetched, with the client's TLS settings (ServiceEndpoints);
// the request carries no login token or other credentials. An image view shows
// the picture of the last address asked for it: a late reply for an earlier
// address (a reused cell) is dropped.
class ImageDownloadCache : public QObject {
    Q_OBJECT
public:
    static ImageDownloadCache& shared();

    // Shows `placeholder` (or nothing) at once, then the picture once loaded.
    // An address that is not http or https, or a reply that is no picture,
    // leaves the placeholder.
    void setImage(ui::ImageView* view, const QString& address,
                  std::optional<ui::Image> placeholder = std::nullopt);

    // The picture at `address` once loaded, through the same caches; none
    // for a refused address, a failure or a reply that is no picture.
    void load(const QString& address, QObject* context, std::function<void(std::optional<ui::Image>)> done);

    // Whether an address may be fetched: an http or https URL with a host.
    static bool isFetchable(const QUrl& url);

    // Empties the memory cache (the disk cache stays); for tests.
    void clearMemory() { memory_.clear(); }
    // The disk cache folder.
    static QString diskCachePath();

private:
    ImageDownloadCache();
    QNetworkAccessManager* manager();
    void finished(QNetworkReply* reply, const QString& key);

    struct Waiter {
        QPointer<QObject> context;
        std::function<void(std::optional<ui::Image>)> done;
    };
    QPointer<QNetworkAccessManager> manager_;
    QCache<QString, QImage> memory_{64};
    QHash<QString, QList<Waiter>> waiting_;
};
