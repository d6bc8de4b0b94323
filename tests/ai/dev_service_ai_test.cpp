#include "ai/streaming_client.h"
#include "api/api_client_fixture.h"
#include "support/dev_service.h"

#include <mutex>

namespace {

// The dev server's interview data, as the app's own clients meet it.
class DevServiceAiTest : public ApiClientTest {
protected:
    void SetUp() override {
        ApiClientTest::SetUp();
        installDevServiceData(service, account);
    }
    DevAccount account;
};

TEST_F(DevServiceAiTest, InterviewListsAndAnswersForASignedInUser) {
    const Result recognition = call("/api/language/getlist", HTTPMethod::get, {{"type", 4}, {"isOriginal", 1}});
    const Result translation = call("/api/language/getlist", HTTPMethod::get, {{"type", 4}, {"isOriginal", 2}});
    ASSERT_EQ(recognition.status, FResponseStatus::success);
    EXPECT_EQ(recognition.json->at("result").at(0).at("name"), "英语（美国）");
    EXPECT_EQ(translation.json->at("result").at(0).at("name"), "简体中文");

    struct Answer {
        std::mutex mutex;
        QStringList updates;
        std::optional<QString> final;
    };
    const auto ask = [](const std::shared_ptr<Answer>& answer) {
        auto model = std::make_shared<StreamModel>(1, 1, "你为什么选择我们？", "", "中文（普通话）", "");
        model->setOnUpdate([answer](const QString& whole) {
            std::lock_guard lock(answer->mutex);
            answer->updates.append(whole);
        });
        model->setDidComplete([answer](int, const QString& whole) {
            std::lock_guard lock(answer->mutex);
            answer->final = whole;
        });
        StreamingClient::make(model)->start();
    };
    const auto finished = [](const std::shared_ptr<Answer>& answer) {
        std::lock_guard lock(answer->mutex);
        return answer->final.has_value();
    };

    auto anonymous = std::make_shared<Answer>();
    ask(anonymous);
    ASSERT_TRUE(waitUntil([&] { return finished(anonymous); }));
    EXPECT_TRUE(anonymous->updates.isEmpty());

    const Result login = call("/api/Member/NewLogin", HTTPMethod::post,
                              {{"account", account.account.toStdString()}, {"password", account.password.toStdString()}});
    ASSERT_EQ(login.status, FResponseStatus::success);
    loginSession::setLoginToken(QString::fromStdString(login.json->at("result").at("token").get<std::string>()));
    auto signedIn = std::make_shared<Answer>();
    ask(signedIn);
    ASSERT_TRUE(waitUntil([&] { return finished(signedIn); }, 5000));
    EXPECT_EQ(signedIn->updates.size(), 5);
    EXPECT_TRUE(signedIn->final->contains("你为什么选择我们？"));
    EXPECT_FALSE(signedIn->final->contains("@@"));
}

}  // namespace
