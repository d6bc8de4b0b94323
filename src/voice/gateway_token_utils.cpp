#include "voice/gateway_token_utils.h"

#include "api/service_endpoints.h"
#include "common/secret_mask.h"
#include "common/print_log.h"
#include "voice/socket_message_reader.h"
#include "voice/socket_url.h"

#include <QDir>
#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTimeZone>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace {

// The key pair given to the last AccessToken, shared by all instances.
struct KeyPair {
    QString accessKeyId;
    QString accessSecret;
};
KeyPair& sharedKeyPair() {
    static KeyPair pair;
    return pair;
}

QString masked(const QString& secret) { return secret.isEmpty() ? QString() : QString::fromLatin1(kMaskedSecret); }

}  // namespace

SpeechGatewayConfig& SpeechGatewayConfig::current() {
    static SpeechGatewayConfig config;
    return config;
}

// --- TokenHttpRequest

TokenHttpRequest::TokenHttpRequest() {
    const auto url = makeSocketUrl(QStringLiteral("https"), ServiceEndpoints::shared().gatewayTokenHost,
                                   QString::fromLatin1(tokenPath));
    if (url) httpRequest.setUrl(*url);
    httpRequest.setTransferTimeout(timeoutMs);
    httpRequest.setSslConfiguration(ServiceEndpoints::shared().sslConfiguration());
    headers.insert("Content-Type", "application/octet-stream;charset=utf-8");
    headers.insert("Accept", "application/json");
    headers.insert("Accept-Encoding", "identity");
    headers.insert("Content-MD5", contentMd5);
}

QString TokenHttpRequest::stringToSign(const QString& date) {
    return QStringLiteral("POST\napplication/json\n%1\n%2\n%3\n%4")
        .arg(QString::fromLatin1(contentMd5), QStringLiteral("application/octet-stream;charset=utf-8"), date,
             QString::fromLatin1(tokenPath));
}

QString TokenHttpRequest::authorize(const QString& accessKeyId, const QString& accessKeySecret) {
    const QString date = getGMTDate();
    printLog({QStringLiteral("Authorize date time is: ") + date});
    headers.insert("Date", date.toLatin1());
    const QString toSign = stringToSign(date);
    printLog({QStringLiteral("String to sign is : ") + toSign});
    const QString signature = getSign(toSign, accessKeySecret);
    headers.insert("Authorization", QStringLiteral("acs %1:%2").arg(accessKeyId, signature).toUtf8());
    return httpPost();
}

QString TokenHttpRequest::httpPost() {
    if (!httpRequest.url().isValid()) return {};
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) httpRequest.setRawHeader(it.key(), it.value());
    QNetworkAccessManager manager;
    QEventLoop loop;
    QNetworkReply* reply = manager.post(httpRequest, QByteArray());
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, [reply] { reply->abort(); });
    if (!reply->isFinished()) loop.exec();
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    delete reply;
    return QString::fromUtf8(body);
}

QString TokenHttpRequest::getGMTDate(const QDateTime& now) {
    return QLocale(QLocale::English).toString(now.toTimeZone(QTimeZone::utc()),
                                              QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
}

QString TokenHttpRequest::getSign(const QString& text, const QString& accessKeySecret) {
    const QByteArray key = accessKeySecret.toUtf8();
    const QByteArray data = text.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha1(), key.constData(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.constData()), static_cast<std::size_t>(data.size()),
              digest, &length)) {
        return {};
    }
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toBase64());
}

// --- AccessToken

AccessToken::AccessToken(const QString& accessKeyId, const QString& accessSecret) {
    sharedKeyPair() = {accessKeyId, accessSecret};
}

void AccessToken::apply() { requestToken(); }

void AccessToken::requestToken() {
    const KeyPair& pair = sharedKeyPair();
    readReply(httpRequest.authorize(pair.accessKeyId, pair.accessSecret));
    printLog({QStringLiteral("token is %1 ExpireTime is %2").arg(masked(token)).arg(expireTime)});
}

void AccessToken::readReply(const QString& body) {
    token.clear();
    expireTime = 0;
    try {
        const nlohmann::json json = SocketMessageReader::parseObject(body);
        const auto tokenObject = SocketMessageReader(json, {}).object("Token");
        if (!tokenObject) return;
        if (const auto id = tokenObject->text("Id")) token = *id;
        if (const auto expire = tokenObject->integer("ExpireTime")) expireTime = *expire;
    } catch (const SocketMessageError& failure) {
        token.clear();
        expireTime = 0;
        printLog({QStringLiteral("token reply unreadable: ") + QString::fromStdString(failure.what())});
    }
}

// --- NuiSdkUtils

QString NuiSdkUtils::dirDoc() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

QString NuiSdkUtils::createDir() {
    const QString path = QDir(dirDoc()).filePath(QStringLiteral("voices"));
    QDir().mkpath(path);
    return path;
}

QString NuiSdkUtils::gatewayUrl() {
    auto url = makeSocketUrl(QStringLiteral("wss"), ServiceEndpoints::shared().gatewaySocketHost,
                             QStringLiteral("/ws/v1"));
    if (!url) return {};
    if (url->port() < 0) url->setPort(443);
    return url->toString(QUrl::FullyEncoded);
}

void NuiSdkUtils::getTicket(QVariantMap& dict) {
    const SpeechGatewayConfig& config = SpeechGatewayConfig::current();
    const QString token = generateToken(config.accessKeyId, config.accessKeySecret);
    if (token.isEmpty()) {
        printLog({QStringLiteral("generate token failed")});
        return;
    }
    dict.insert(QStringLiteral("app_key"), config.appKey);
    dict.insert(QStringLiteral("token"), token);
}

void NuiSdkUtils::getAuthTicket(QVariantMap& dict) {
    const SpeechGatewayConfig& config = SpeechGatewayConfig::current();
    dict.insert(QStringLiteral("url"), gatewayUrl());
    dict.insert(QStringLiteral("app_key"), config.appKey);
    dict.insert(QStringLiteral("ak_id"), config.accessKeyId);
    dict.insert(QStringLiteral("ak_secret"), config.accessKeySecret);
    dict.insert(QStringLiteral("sdk_code"), config.sdkCode);
}

QString NuiSdkUtils::generateToken(const QString& accessKeyId, const QString& accessSecret) {
    AccessToken accessToken(accessKeyId, accessSecret);
    accessToken.apply();
    printLog({QStringLiteral("Token expire time is %1").arg(accessToken.expireTime)});
    return accessToken.token;
}

std::optional<QString> NuiSdkUtils::getDirectIp() {
    const QHostInfo info = QHostInfo::fromName(ServiceEndpoints::shared().gatewayInternalHost);
    for (const QHostAddress& address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) return address.toString();
    }
    printLog({QStringLiteral("demo get host failed!")});
    return std::nullopt;
}
