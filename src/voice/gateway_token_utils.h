#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QNetworkRequest>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

// Credentials of the outside speech gateway (a cloud real-time speech service
// reached over a WebSocket, authorised by a token from a separate token
// service). Nothing is built in: every value is empty until the application
// configures it. The three hosts are service endpoints.
struct SpeechGatewayConfig {
    QString accessKeyId;
    QString accessKeySecret;
    QString appKey;
    QString sdkCode;

    static SpeechGatewayConfig& current();
};

// Sends the signed token request.
class TokenHttpRequest {
public:
    static constexpr const char* tokenPath = "/pop/2018-05-18/tokens";
    static constexpr const char* contentMd5 = "1B2M2Y8AsgTpgAmY7PhCfg==";  // MD5 of an empty body
    static constexpr int timeoutMs = 3000;

    TokenHttpRequest();

    QMap<QByteArray, QByteArray> headers;
    QNetworkRequest httpRequest;

    // Signs the request with the key pair and sends it; returns the reply body.
    QString authorize(const QString& accessKeyId, const QString& accessKeySecret);
    // Sends the request and waits for it on the calling thread (at most the
    // time-out); an empty text when nothing usable came back.
    QString httpPost();

    static QString getGMTDate(const QDateTime& now = QDateTime::currentDateTimeUtc());
    // Base64 of the HMAC-SHA1 of `text`, keyed with `accessKeySecret`.
    static QString getSign(const QString& text, const QString& accessKeySecret);
    static QString stringToSign(const QString& date);
};

// Fetches and keeps a gateway token. The key pair is kept for the process,
// shared by all instances.
class AccessToken {
public:
    AccessToken(const QString& accessKeyId, const QString& accessSecret);

    TokenHttpRequest httpRequest;
    QString token;
    qint64 expireTime = 0;

    void apply();
    void requestToken();
    // Takes the token and its expiry out of a reply body; leaves both empty
    // when the body is not the expected JSON.
    void readReply(const QString& body);
};

// Fills the parameter dictionaries of the gateway's speech SDK.
class NuiSdkUtils {
public:
    static QString dirDoc();
    static QString createDir();
    static QString gatewayUrl();

    static void getTicket(QVariantMap& dict);
    static void getAuthTicket(QVariantMap& dict);
    static QString generateToken(const QString& accessKeyId, const QString& accessSecret);
    static std::optional<QString> getDirectIp();
};
