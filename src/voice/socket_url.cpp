#include "voice/socket_url.h"

#include <QRegularExpression>

std::optional<QUrl> makeSocketUrl(const QString& scheme, const QString& host, const QString& path,
                                  const SocketQueryItems& query) {
    static const QRegularExpression hostForm(QStringLiteral(R"(^(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9.-]+)(:[0-9]{1,5})?$)"));
    if (!hostForm.match(host).hasMatch()) return std::nullopt;
    QUrl url(scheme + QStringLiteral("://") + host, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    url.setPath(path, QUrl::StrictMode);
    if (!query.empty()) {
        QByteArray text;
        for (const auto& [name, value] : query) {
            if (!text.isEmpty()) text += '&';
            text += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
        }
        url.setQuery(QString::fromLatin1(text), QUrl::StrictMode);
    }
    if (!url.isValid()) return std::nullopt;
    return url;
}

QString printableSocketUrl(const QUrl& url) {
    static const QStringList secretNames = {QStringLiteral("key"), QStringLiteral("token"),
                                            QStringLiteral("signature"), QStringLiteral("ak_secret")};
    if (!url.hasQuery()) return url.toString(QUrl::FullyEncoded);
    QStringList items = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'));
    for (QString& item : items) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? item : item.left(equals);
        if (equals >= 0 && secretNames.contains(name, Qt::CaseInsensitive) && equals + 1 < item.size())
            item = name + QStringLiteral("=***");
    }
    QUrl printable = url;
    printable.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    return printable.toString(QUrl::FullyEncoded);
}
