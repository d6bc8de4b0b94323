#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <functional>

// Every outside host the client talks to, plus the TLS trust settings.
//
// Defaults are built in; a JSON file in the user's config folder
// ("<config>/tolkaro/endpoints.json") replaces any of them, and environment
// variables replace the file (tests and the local dev server use those).
// No other code spells a host name: it asks this configuration.
//
// A host value is "name" or "name:port", without scheme or path.
struct ServiceEndpoints {
    // REST API: the default line, the initial host of apiBaseURL.
    QString apiHost = QStringLiteral("api.tolkaro.com");
    // Static file host serving "/networkline.json" (the server-line list).
    QString lineListHost = QStringLiteral("static.tolkaro.com");
    // Text-translation service, first and alternative host.
    QString translationHost = QStringLiteral("mt.tolkaro.com");
    QString translationAltHost = QStringLiteral("mt2.tolkaro.com");
    // Streaming AI answer service of the interview assistant.
    QString aiAnswerHost = QStringLiteral("ai.tolkaro.com");
    // Live subtitle sharing socket, and the room service (socket and web link).
    QString shareHost = QStringLiteral("share.tolkaro.com");
    QString sharingHost = QStringLiteral("room.tolkaro.com");
    QString roomHost = QStringLiteral("live.tolkaro.com");
    // Share page of the live subtitles (link shown to the user).
    QString sharePageHost = QStringLiteral("sub.tolkaro.com");
    // The service's own speech-recognition socket.
    QString speechSocketHost = QStringLiteral("asr.tolkaro.com");
    // The speech service (recognition, translation, synthesis) in place of
    // its regional hosts: a private endpoint, or the local stand-in. Empty
    // (the default): the region the speech key is valid in picks the host.
    QString speechServiceHost;
    // Speech gateway: token service, socket host and its internal host name.
    QString gatewayTokenHost = QStringLiteral("token.tolkaro.com");
    QString gatewaySocketHost = QStringLiteral("gateway.tolkaro.com");
    QString gatewayInternalHost = QStringLiteral("gateway-internal.tolkaro.com");
    // Captcha page, file storage, product web site, customer-service chat.
    QString captchaHost = QStringLiteral("captcha.tolkaro.com");
    QString storageHost = QStringLiteral("storage.tolkaro.com");
    QString websiteHost = QStringLiteral("www.tolkaro.com");
    QString customerChatHost = QStringLiteral("chat.tolkaro.com");
    // The service's account on the chat host: one path segment of the chat
    // page's address ("/code/client/<id>/1").
    QString customerChatId = QStringLiteral("tolkaro");

    // PEM file of extra trusted certificate authorities (company proxies,
    // the local dev server, tests). Empty: only the system's roots. TLS
    // verification itself is never switched off.
    QString extraCaFile;
    // Address prefix of a plain-HTTP test server that takes the single header
    // "ss: ss" instead of the standard ones. Empty (the default) turns the
    // test-server case off.
    QString testServerPrefix;

    // Problems met while loading (unreadable file, bad JSON, bad value); each
    // was also printed. Loading never fails: a bad entry keeps its default.
    QStringList problems;

    // The configuration of this process, loaded on first use from the user's
    // file and the environment. Tests may assign to it.
    static ServiceEndpoints& shared();

    // Reads the file at `path` (if it exists) over the defaults, then the
    // environment as given by `env` (name -> value, empty when unset).
    static ServiceEndpoints load(const QString& path,
                                 const std::function<QString(const char*)>& env);
    // Same, with the real environment; the file is $TOLKARO_ENDPOINTS when set,
    // else defaultConfigPath().
    static ServiceEndpoints loadFromSystem();
    static QString defaultConfigPath();

    // Settings as a JSON object ("apiHost": ..., ...), the shape of the file.
    QByteArray toJson() const;
    // Applies the keys of a JSON object; unknown keys and bad values are
    // reported in `problems` and ignored.
    void applyJson(const QByteArray& json, const QString& origin);

    // Name of the environment variable that overrides `key`
    // ("apiHost" -> "TOLKARO_API_HOST").
    static QByteArray environmentName(const QString& key);
    // Every setting key, in declaration order.
    static QStringList keys();

    // "https://" + apiHost: the initial API base URL.
    QString defaultApiBaseURL() const;

    // The extra authorities of extraCaFile (read once per file and cached).
    QList<QSslCertificate> extraCaCertificates() const;
    // Default TLS configuration plus the extra authorities, with peer
    // verification on. Every HTTPS and WSS connection of the client uses it.
    QSslConfiguration sslConfiguration() const;

private:
    bool set(const QString& key, const QString& value, const QString& origin);
    void report(const QString& problem);
};

// The one rule for a host, whether a setting or a server line's from the
// line list: "name", "name:port", "1.2.3.4:port" or "[::1]:port", and one
// that makes the address it seems to name (no octal, hexadecimal or
// shortened IPv4 forms).
bool isValidHost(const QString& value);
