#include "api_client_fixture.h"

#include "api/user_base_model.h"
#include "support/dev_service.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

// The dev server's data set, as the app's own client meets it.
class DevServiceTest : public ApiClientTest {
protected:
    void SetUp() override {
        ApiClientTest::SetUp();
        installDevServiceData(service, account);
    }
    DevAccount account;
};

TEST_F(DevServiceTest, DemoAccountSignsInAndReadsItsProfile) {
    EXPECT_EQ(call(QStringLiteral("/api/Member/getuserinfo")).status, FResponseStatus::failure)
        << "no token: 401";
    const Result wrong = call(QStringLiteral("/api/Member/NewLogin"), HTTPMethod::post,
                              {{"type", 11}, {"account", "demo"}, {"password", "nope"}});
    EXPECT_EQ(wrong.status, FResponseStatus::unusual);

    const Result login = call(QStringLiteral("/api/Member/NewLogin"), HTTPMethod::post,
                              {{"type", 11},
                               {"account", account.account.toStdString()},
                               {"password", account.password.toStdString()},
                               {"osRegister", "mac-official"},
                               {"validate", "dev"}});
    ASSERT_EQ(login.status, FResponseStatus::success);
    loginSession::setLoginToken(QString::fromStdString(login.json->at("result").at("token").get<std::string>()));
    const Result profile = call(QStringLiteral("/api/Member/getuserinfo"));
    ASSERT_EQ(profile.status, FResponseStatus::success);
    EXPECT_EQ(profile.json->at("result").at("account"), account.account.toStdString());
}

TEST_F(DevServiceTest, ListsAndTextTranslationAnswer) {
    const Result lines = call(QStringLiteral("/networkline.json"));
    ASSERT_EQ(lines.status, FResponseStatus::success);
    EXPECT_EQ(lines.json->at("result").at(0).at("host"), service.host().toStdString());
    const Result languages = call(QStringLiteral("/api/language/getlist"), HTTPMethod::get, {{"type", 4}, {"isOriginal", 1}});
    ASSERT_EQ(languages.status, FResponseStatus::success);
    EXPECT_GE(languages.json->at("result").size(), 2u);
    const Result translated = call(service.baseUrl() + QStringLiteral("/translation_en_zh-Hans"), HTTPMethod::post,
                                   {{"text", "hello"}});
    EXPECT_EQ(translated.json->value("translated_text", ""), "[zh-Hans] hello");
    const Result missing = call(QStringLiteral("/api/NoSuchThing"));
    EXPECT_EQ(missing.status, FResponseStatus::unusual);
    EXPECT_TRUE(missing.message->contains("/api/NoSuchThing"));
}

namespace {
// Standard output into a file while the dev server "sends" a code.
QByteArray printedDuring(const std::function<void()>& work) {
    QTemporaryFile file;
    file.open();
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(file.handle(), STDOUT_FILENO);
    work();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    QFile read(file.fileName());
    read.open(QIODevice::ReadOnly);
    return read.readAll();
}
}  // namespace

TEST_F(DevServiceTest, CodeSignInMakesANewAccountWithThePrintedCode) {
    struct Case {
        const char* sendPath;
        nlohmann::json sendParams;
        nlohmann::json login;  // without "code"
        std::string account;
    };
    const Case cases[] = {
        {"/api/Member/sendcode", {{"country", "86"}, {"mobile", "13800138000"}, {"validate", "v"}},
         {{"type", 1}, {"country", "86"}, {"account", "13800138000"}, {"osRegister", "mac-official"}}, "13800138000"},
        {"/api/Member/SendEmail", {{"email", "new@example.com"}, {"validate", "v"}},
         {{"type", 10}, {"account", "new@example.com"}, {"osRegister", "mac-official"}}, "new@example.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sendPath);
        nlohmann::json noValidate = c.sendParams;
        noValidate.erase("validate");
        // SMS codes for registration and recovery need no captcha (they do
        // not sign in, below); e-mail codes always do.
        if (std::string(c.sendPath) == "/api/Member/SendEmail") {
            EXPECT_EQ(call(c.sendPath, HTTPMethod::get, noValidate).status, FResponseStatus::unusual);
        }
        Result sent;
        const QByteArray printed = printedDuring([&] { sent = call(c.sendPath, HTTPMethod::get, c.sendParams); });
        ASSERT_EQ(sent.status, FResponseStatus::success);
        const QRegularExpressionMatch match = QRegularExpression("-> ([0-9]{6})").match(QString::fromUtf8(printed));
        ASSERT_TRUE(match.hasMatch()) << printed.constData();
        nlohmann::json login = c.login;
        login["code"] = "000000";
        login["verificationCode"] = "000000";
        EXPECT_EQ(call("/api/Member/NewLogin", HTTPMethod::post, login).status, FResponseStatus::unusual);
        login["code"] = match.captured(1).toStdString();
        const Result signedIn = call("/api/Member/NewLogin", HTTPMethod::post, login);
        ASSERT_EQ(signedIn.status, FResponseStatus::success);
        loginSession::setLoginToken(QString::fromStdString(signedIn.json->at("result").at("token").get<std::string>()));
        const Result profile = call(QStringLiteral("/api/Member/getuserinfo"));
        ASSERT_EQ(profile.status, FResponseStatus::success);
        EXPECT_EQ(profile.json->at("result").at("account"), c.account);
        // A code is good once.
        EXPECT_EQ(call("/api/Member/NewLogin", HTTPMethod::post, login).status, FResponseStatus::unusual);
    }
}

TEST_F(DevServiceTest, ImageCodeAndContactPictureArePictures) {
    const Result code = call(QStringLiteral("/api/Member/GetNewCode"), HTTPMethod::get, {{"num", "1"}});
    ASSERT_EQ(code.status, FResponseStatus::success);
    const QByteArray png = QByteArray::fromBase64(QByteArray::fromStdString(code.json->at("result").get<std::string>()));
    EXPECT_FALSE(QImage::fromData(png, "PNG").isNull());
    const Result contacts = call(QStringLiteral("/api/LinkUs"));
    ASSERT_EQ(contacts.status, FResponseStatus::success);
    const std::string address = contacts.json->at("result").at(2).at("value").get<std::string>();
    EXPECT_EQ(address, (service.baseUrl() + "/contact-qr.png").toStdString());
}

TEST_F(DevServiceTest, RegistrationAndRecoveryWithPrintedCodes) {
    // Account registration checks the image code it issued, once.
    const Result image = call(QStringLiteral("/api/Member/GetNewCode"));
    ASSERT_EQ(image.status, FResponseStatus::success);
    nlohmann::json reg = {{"account", "fresh"}, {"password", "pw1"}, {"osRegister", "mac-official"}, {"verificationCode", "0"}};
    EXPECT_EQ(call("/api/Member/Regiest", HTTPMethod::post, reg).status, FResponseStatus::unusual);

    // Phone registration and recovery take the SMS code printed without a
    // captcha; that code does not sign in by itself.
    const auto printedCode = [this](const nlohmann::json& params) {
        Result sent;
        const QByteArray printed = printedDuring([&] { sent = call("/api/Member/sendcode", HTTPMethod::get, params); });
        EXPECT_EQ(sent.status, FResponseStatus::success);
        return QRegularExpression("-> ([0-9]{6})").match(QString::fromUtf8(printed)).captured(1).toStdString();
    };
    const nlohmann::json phone = {{"country", "86"}, {"mobile", "13900000000"}};
    std::string code = printedCode(phone);
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(call("/api/Member/NewLogin", HTTPMethod::post,
                   {{"type", 1}, {"country", "86"}, {"account", "13900000000"}, {"code", code}})
                  .status,
              FResponseStatus::unusual);
    code = printedCode(phone);
    const nlohmann::json mobileReg = {{"country", "86"}, {"account", "13900000000"}, {"verificationCode", code},
                                      {"password", "first"}, {"osRegister", "mac-official"}};
    const Result registered = call("/api/Member/MobileRegiest", HTTPMethod::post, mobileReg);
    ASSERT_EQ(registered.status, FResponseStatus::success);
    EXPECT_FALSE(registered.json->at("result").at("token").get<std::string>().empty());
    EXPECT_EQ(call("/api/Member/MobileRegiest", HTTPMethod::post, mobileReg).status, FResponseStatus::unusual);

    code = printedCode(phone);
    nlohmann::json reset = {{"country", "86"}, {"mobile", "13900000000"}, {"code", "000000"}, {"password", "second"}};
    EXPECT_EQ(call("/api/Member/forgetpassword", HTTPMethod::post, reset).status, FResponseStatus::unusual);
    reset["code"] = code;
    EXPECT_EQ(call("/api/Member/forgetpassword", HTTPMethod::post, reset).status, FResponseStatus::success);
    const auto signIn = [this](const char* password) {
        return call("/api/Member/NewLogin", HTTPMethod::post, {{"account", "13900000000"}, {"password", password}}).status;
    };
    EXPECT_EQ(signIn("first"), FResponseStatus::unusual);
    EXPECT_EQ(signIn("second"), FResponseStatus::success);
}

TEST_F(DevServiceTest, AnswersWhatTheFloatingSubtitleWindowAsks) {
    for (int type : {8, 4}) {
        const Result languages = call(QStringLiteral("/api/language/getlist"), HTTPMethod::get, {{"type", type}, {"isOriginal", 1}});
        ASSERT_EQ(languages.status, FResponseStatus::success);
        QStringList names;
        for (const auto& entry : languages.json->at("result")) names << QString::fromStdString(entry.at("name").get<std::string>());
        EXPECT_TRUE(names.contains("简体中文") && names.contains("英语（美国）")) << type;
    }
    const Result translated = call(service.baseUrl() + QStringLiteral("/translation_en-US_zh"), HTTPMethod::post,
                                   {{"text", "hello"}});
    EXPECT_EQ(translated.json->value("text", ""), "hello");
    EXPECT_EQ(translated.json->value("translated_text", ""), "[zh] hello");

    EXPECT_EQ(call(QStringLiteral("/api/SecretKey/GetTokenV2")).status, FResponseStatus::success);
    const Result key = call(QStringLiteral("/api/Member/GetZEQToken"));
    ASSERT_EQ(key.status, FResponseStatus::success);
    EXPECT_EQ(nlohmann::json::parse(key.json->at("result").get<std::string>()).value("asr_key", ""), "dev-asr-key");
    EXPECT_EQ(call(QStringLiteral("/api/Other/GetToken")).status, FResponseStatus::unusual) << "other token paths refused";

    const Result polished = call(QStringLiteral("/api/Ai/GetPolish"), HTTPMethod::post, {{"text", "你好"}, {"to", "英语"}});
    ASSERT_EQ(polished.status, FResponseStatus::success);
    const QString sentence = QString::fromStdString(polished.json->at("result").get<std::string>());
    EXPECT_NE(sentence, "你好");
    EXPECT_TRUE(sentence.contains("你好"));
}

TEST_F(DevServiceTest, PageVariantReachesTheDemoProfile) {
    for (const QString& variant : {QString(), QStringLiteral("E")}) {
        SCOPED_TRACE(variant.toStdString());
        account.pageVariant = variant;
        installDevServiceData(service, account);
        const Result login = call(QStringLiteral("/api/Member/NewLogin"), HTTPMethod::post,
                                  {{"account", account.account.toStdString()}, {"password", account.password.toStdString()}});
        ASSERT_EQ(login.status, FResponseStatus::success);
        loginSession::setLoginToken(QString::fromStdString(login.json->at("result").at("token").get<std::string>()));
        const Result profile = call(QStringLiteral("/api/Member/getuserinfo"));
        ASSERT_EQ(profile.status, FResponseStatus::success);
        const UserBaseModel model = UserBaseModel::fromJson(profile.json->at("result"));
        EXPECT_EQ(model.vipPageView ? model.vipPageView->name : QString(), variant);
    }
}
