/*
 * Builds socket addresses in steps, checking the host's form before QUrl parses it and the whole
 * address again at the end.
 */
#include "voice/socket_url.h"

#include "common/secret_mask.h"

#include <QRegularExpression>

std::optional<QUrl> makeSocketUrl(const QString& scheme, const QString& host, const QString& path,
                                  const SocketQueryItems& query) {
    static const QRegularExpression hostForm(QStringLiteral(R"(^(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9.-]+)(:[0-9]{1,5})?$)"));
    if (!hostForm.match(host).hasMatch()) return std::nullopt;
    QUrl url(scheme + QStringLiteral("://") + host, QUrl::StrictMode);
    // Catches what the pattern lets through, such as port 99999, which has five digits but is out
    // of range.
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    url.setPath(path, QUrl::StrictMode);
    if (!query.empty()) {
        QByteArray text;
        for (const auto& [name, value] : query) {
            if (!text.isEmpty()) text += '&';
            // Encoding each part separately keeps delimiters as data: "a&b" becomes "a%26b".
            text += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
        }
        url.setQuery(QString::fromLatin1(text), QUrl::StrictMode);
    }
    if (!url.isValid()) return std::nullopt;
    return url;
}

QString printableSocketUrl(const QUrl& url) { return maskSecrets(url.toString(QUrl::FullyEncoded)); }
