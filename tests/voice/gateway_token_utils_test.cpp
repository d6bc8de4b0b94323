#include "voice/gateway_token_utils.h"

#include "api/service_endpoints.h"
#include "support/fake_service.h"

#include <QElapsedTimer>

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

TEST(TokenHttpRequest, SignsTheStringWithHmacSha1) {
    const QString date = QStringLiteral("Sat, 12 Dec 2026 18:00:00 GMT");
    const QString toSign = TokenHttpRequest::stringToSign(date);
    EXPECT_EQ(toSign.toStdString(),
              "POST\napplication/json\n1B2M2Y8AsgTpgAmY7PhCfg==\napplication/octet-stream;charset=utf-8\n"
              "Sat, 12 Dec 2026 18:00:00 GMT\n/pop/2018-05-18/tokens");
    // Known answer from `openssl dgst -sha1 -hmac ... -binary | base64`.
    EXPECT_EQ(TokenHttpRequest::getSign(toSign, QStringLiteral("s3cret密钥")).toStdString(),
              "KpZZx7LkRL0FifMKklspus6y5Ic=");
}

TEST(TokenHttpRequest, DateIsEnglishGmt) {
    const QDateTime when(QDate(2026, 3, 1), QTime(8, 5, 9), QTimeZone(3600));
    EXPECT_EQ(TokenHttpRequest::getGMTDate(when).toStdString(), "Sun, 01 Mar 2026 07:05:09 GMT");
}

TEST(TokenHttpRequest, FixedHeaders) {
    const TokenHttpRequest request;
    EXPECT_EQ(request.headers.value("Content-Type"), "application/octet-stream;charset=utf-8");
    EXPECT_EQ(request.headers.value("Accept"), "application/json");
    EXPECT_EQ(request.headers.value("Accept-Encoding"), "identity");
    EXPECT_EQ(request.headers.value("Content-MD5"), "1B2M2Y8AsgTpgAmY7PhCfg==");
    EXPECT_EQ(request.httpRequest.url().path(), QStringLiteral("/pop/2018-05-18/tokens"));
    EXPECT_EQ(request.httpRequest.url().scheme(), QStringLiteral("https"));
}

struct ReplyCase {
    const char* name;
    const char* body;
    const char* token;
    qint64 expireTime;
};

class AccessTokenReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(AccessTokenReply, ReadsTokenAndExpiry) {
    AccessToken accessToken{QString(), QString()};
    accessToken.readReply(QString::fromUtf8(GetParam().body));
    EXPECT_EQ(accessToken.token.toStdString(), GetParam().token);
    EXPECT_EQ(accessToken.expireTime, GetParam().expireTime);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccessTokenReply,
    ::testing::Values(ReplyCase{"good", R"({"Token":{"Id":"abc","ExpireTime":1765600000}})", "abc", 1765600000},
                      ReplyCase{"empty_reply", "", "", 0},
                      ReplyCase{"not_json", "<html>", "", 0},
                      ReplyCase{"no_token", R"({"Message":"denied"})", "", 0},
                      ReplyCase{"expire_text", R"({"Token":{"Id":"abc","ExpireTime":"soon"}})", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NuiSdkUtils, AuthTicketAndFailedTicket) {
    ServiceEndpoints::shared().gatewaySocketHost = QStringLiteral("gateway.example");
    // Nothing listens on this port: the token request fails quickly.
    ServiceEndpoints::shared().gatewayTokenHost = QStringLiteral("127.0.0.1:1");
    QVariantMap dict;
    NuiSdkUtils::getAuthTicket(dict);
    EXPECT_EQ(dict.value("url").toString(), QStringLiteral("wss://gateway.example:443/ws/v1"));
    for (const char* key : {"app_key", "ak_id", "ak_secret", "sdk_code"}) {
        EXPECT_TRUE(dict.contains(key)) << key;
        EXPECT_EQ(dict.value(key).toString(), QString()) << key;
    }

    QVariantMap ticket;
    NuiSdkUtils::getTicket(ticket);
    EXPECT_FALSE(ticket.contains("token"));
    EXPECT_FALSE(ticket.contains("app_key"));
}

}  // namespace

namespace {

class GatewayTokenRequest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.start());
        saved = ServiceEndpoints::shared();
        service.configure(ServiceEndpoints::shared());
        SpeechGatewayConfig::current() = {QStringLiteral("AKID"), QStringLiteral("s3cret"), QStringLiteral("app-key"), {}};
    }
    void TearDown() override {
        ServiceEndpoints::shared() = saved;
        SpeechGatewayConfig::current() = {};
    }
    FakeService service;
    ServiceEndpoints saved;
};

TEST_F(GatewayTokenRequest, SignsTheRequestAndKeepsTheTokenOutOfTheLog) {
    service.setReply(QString::fromLatin1(TokenHttpRequest::tokenPath),
                     ScriptedReply::json({{"Token", {{"Id", "tok-123"}, {"ExpireTime", 1765600000}}}}));
    QVariantMap ticket;
    testing::internal::CaptureStdout();
    NuiSdkUtils::getTicket(ticket);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ticket.value("token").toString(), QStringLiteral("tok-123"));
    EXPECT_EQ(ticket.value("app_key").toString(), QStringLiteral("app-key"));
    EXPECT_EQ(printed.find("tok-123"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("s3cret"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Token expire time is 1765600000"), std::string::npos) << printed;

    ASSERT_EQ(service.requests().size(), 1);
    const RecordedRequest& request = service.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, QString::fromLatin1(TokenHttpRequest::tokenPath));
    EXPECT_TRUE(request.body.isEmpty());
    const QByteArray date = request.header("Date").value_or(QByteArray());
    const QString signature = TokenHttpRequest::getSign(TokenHttpRequest::stringToSign(QString::fromLatin1(date)),
                                                        QStringLiteral("s3cret"));
    EXPECT_EQ(request.header("Authorization"), "acs AKID:" + signature.toLatin1());
    EXPECT_EQ(request.header("Content-MD5"), "1B2M2Y8AsgTpgAmY7PhCfg==");
    EXPECT_EQ(request.header("Accept-Encoding"), "identity");
    EXPECT_TRUE(date.endsWith(" GMT"));
}

TEST_F(GatewayTokenRequest, ASilentServiceGivesUpAfterTheTimeOut) {
    service.setReply(QString::fromLatin1(TokenHttpRequest::tokenPath), ScriptedReply::json({{"Token", {{"Id", "late"}}}}).held());
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(NuiSdkUtils::generateToken(QStringLiteral("AKID"), QStringLiteral("s3cret")), QString());
    // It waited for the time-out rather than failing at once (Qt's coarse
    // timers may fire up to 5% early).
    EXPECT_GE(clock.elapsed(), TokenHttpRequest::timeoutMs * 9 / 10);
    EXPECT_LT(clock.elapsed(), TokenHttpRequest::timeoutMs + 2000);
    service.releaseHeld();
}

}  // namespace
