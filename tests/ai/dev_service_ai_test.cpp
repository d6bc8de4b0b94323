#include "ai/ai_streaming_client.h"
#include "ai/streaming_client.h"
#include "platform/appkit/alert.h"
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

TEST_F(DevServiceAiTest, ChatAnswersASignedInUserInPiecesAndTakesReports) {
    QStringList alerts;
    ui::Alert::setPresenter([&](const ui::Alert& alert) {
        alerts.append(alert.messageText);
        return ui::AlertResponse::firstButtonReturn;
    });
    struct Turn {
        QStringList events;
        bool done = false;
    };
    const auto ask = [](Turn& turn, int conversation) {
        auto model = std::make_shared<AIStreamModel>(1, 1, "怎么用？", conversation);
        model->onSessionid = [&turn](int id) { turn.events.append(QStringLiteral("session:%1").arg(id)); };
        model->onUpdate = [&turn](const QString& piece) { turn.events.append(piece); };
        model->didComplete = [&turn](qint64, const QString&, int) { turn.done = true; };
        AIStreamingClient::make(model)->start();
    };

    Turn anonymous;
    ask(anonymous, 0);
    ASSERT_TRUE(waitUntil([&] { return anonymous.done; }));
    EXPECT_TRUE(anonymous.events.isEmpty());
    EXPECT_EQ(alerts, QStringList{"请先登录"});
    EXPECT_NE(call("/api/Ai/Tipoff", HTTPMethod::post, {{"content", "x"}}).status, FResponseStatus::success);

    const Result login = call("/api/Member/NewLogin", HTTPMethod::post,
                              {{"account", account.account.toStdString()}, {"password", account.password.toStdString()}});
    ASSERT_EQ(login.status, FResponseStatus::success);
    loginSession::setLoginToken(QString::fromStdString(login.json->at("result").at("token").get<std::string>()));
    Turn first;
    ask(first, 0);
    ASSERT_TRUE(waitUntil([&] { return first.done; }));
    ASSERT_GE(first.events.size(), 4);
    EXPECT_TRUE(first.events[0].startsWith("session:"));
    EXPECT_TRUE(first.events.join("").contains("怎么用？"));
    Turn next;
    ask(next, 4321);
    ASSERT_TRUE(waitUntil([&] { return next.done; }));
    EXPECT_EQ(next.events.value(0), "session:4321") << "a conversation goes on under its id";
    EXPECT_EQ(call("/api/Ai/Tipoff", HTTPMethod::post, {{"content", "x"}, {"label", "其他"}}).status,
              FResponseStatus::success);
    ui::Alert::setPresenter(nullptr);
}

}  // namespace
