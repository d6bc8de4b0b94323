#include "api_client_fixture.h"

#include "support/dev_service.h"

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
