#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Stands in for the user's browser while it lives: takes the addresses that
// QDesktopServices would hand to the system for the given schemes.
class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    explicit BrowserStandIn(QStringList schemes = {"http", "https", "file"}) : schemes_(std::move(schemes)) {
        for (const QString& scheme : schemes_) QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~BrowserStandIn() override {
        for (const QString& scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }

private:
    QStringList schemes_;
};
