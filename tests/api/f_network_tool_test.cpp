#include "api_client_fixture.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include "common/log_levels.h"
#include "common/print_log.h"
#include "support/json_shapes.h"

namespace {

using json = nlohmann::json;

struct ReplyCase {
    const char* name;
    ScriptedReply reply;
    FResponseStatus status;
    std::optional<QString> message;  // expected completion text; nullopt: none
    bool anyMessage;                 // only check that some description came
    QStringList after;               // events after the completion
};

}  // namespace

TEST(FResponseStatus, RawValues) {
    EXPECT_EQ(fResponseStatusFromRawValue(0), FResponseStatus::success);
    EXPECT_EQ(fResponseStatusFromRawValue(1), FResponseStatus::unusual);
    EXPECT_EQ(fResponseStatusFromRawValue(3), FResponseStatus::failure);
    for (int raw : {2, -1, 4, 100}) EXPECT_EQ(fResponseStatusFromRawValue(raw), std::nullopt) << raw;
}

TEST(FResponseStatus, StringValueOfEnvelopeMembers) {
    const json reply = {{"t", "true"}, {"b", true}, {"f", false}, {"i", 5}, {"d", 2.5},
                        {"n", nullptr}, {"a", json::array({1})}, {"o", json::object()}};
    const std::pair<const char*, QString> cases[] = {
        {"t", "true"}, {"b", "true"}, {"f", "false"}, {"i", "5"}, {"d", "2.5"},
        {"n", ""},     {"a", ""},     {"o", ""},      {"missing", ""}};
    for (const auto& [key, expected] : cases) EXPECT_EQ(jsonStringValue(reply, key), expected) << key;
    EXPECT_EQ(jsonStringValue(json::array(), "t"), "");
}

// Every kind of reply the service can give, with what the caller gets and what
// the user sees afterwards.
TEST_F(ApiClientTest, ReplyTable) {
    const QString refusalText = QStringLiteral("余额不足，请充值");
    const ReplyCase cases[] = {
        {"success as text", ScriptedReply::success(json{{"id", 1}}), FResponseStatus::success, std::nullopt, false, {}},
        {"success as boolean", ScriptedReply::successBool(), FResponseStatus::success, std::nullopt, false, {}},
        {"refusal with message", ScriptedReply::refusal(refusalText), FResponseStatus::unusual, refusalText, false,
         {"toast:" + refusalText}},
        {"refusal with empty message", ScriptedReply::refusal(QString()), FResponseStatus::unusual, QString(), false, {}},
        {"refusal without message", ScriptedReply::refusal(std::nullopt), FResponseStatus::unusual, QString(), false, {}},
        {"signed in elsewhere", ScriptedReply::otherDeviceLogin(), FResponseStatus::unusual,
         QStringLiteral("您的账号已在其他设备登录，请重新登录"), false, {"signout"}},
        {"JSON without envelope", ScriptedReply::json({{"translated_text", "你好"}}), FResponseStatus::unusual,
         QString(), false, {}},
        {"401 without body", ScriptedReply::unauthorized(false), FResponseStatus::failure, std::nullopt, true,
         {"signout"}},
        {"401 with envelope", ScriptedReply::unauthorized(true), FResponseStatus::unusual, QStringLiteral("登录已过期"),
         false, {"toast:登录已过期"}},
        {"500 with HTML", ScriptedReply::serverErrorHtml(), FResponseStatus::failure, std::nullopt, true, {}},
        {"body not JSON", ScriptedReply::notJson(), FResponseStatus::failure, std::nullopt, true, {}},
        {"empty body", ScriptedReply::empty(), FResponseStatus::failure, std::nullopt, true, {}},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        loginSession::setLoginToken(QStringLiteral("token-1"));
        service.setReply(QStringLiteral("/api/case"), c.reply);
        const Result result = call(QStringLiteral("/api/case"));
        EXPECT_EQ(result.completions, 1);
        EXPECT_EQ(result.status, c.status);
        if (c.anyMessage) {
            ASSERT_TRUE(result.message.has_value());
            EXPECT_FALSE(result.message->isEmpty());
        } else {
            EXPECT_EQ(result.message, c.message);
        }
        EXPECT_EQ(result.json.has_value(), c.status != FResponseStatus::failure);
        EXPECT_EQ(eventNames(), QStringList{"completion"} + c.after);
        EXPECT_EQ(loginSession::loginToken().has_value(), !c.after.contains("signout"))
            << "a sign-out removes the token";
    }
}

// A reply nested deeper than the bound fails as a reply that is not JSON, and
// builds no tree on the way; wide and long replies are read as any other.
TEST_F(ApiClientTest, RepliesNestedTooDeepFailAsRepliesThatAreNotJson) {
    for (const JsonShape& shape : jsonShapes(1)) {
        SCOPED_TRACE(shape.name);
        events.clear();
        ScriptedReply reply;
        reply.body = QByteArray::fromStdString(R"({"isSucceed":"true","message":"","result":)" + shape.value + "}");
        service.setReply(QStringLiteral("/api/shape"), reply);
        const Result result = call(QStringLiteral("/api/shape"));
        EXPECT_EQ(result.completions, 1);
        if (shape.withinBound) {
            EXPECT_EQ(result.status, FResponseStatus::success);
            ASSERT_TRUE(result.json.has_value());
            EXPECT_EQ((*result.json)["result"].dump(), nlohmann::json::parse(shape.value).dump());
        } else {
            EXPECT_EQ(result.status, FResponseStatus::failure);
            EXPECT_FALSE(result.json.has_value());
            EXPECT_EQ(result.message, QStringLiteral("服务器返回的内容不是 JSON (HTTP 200)"));
        }
        EXPECT_EQ(eventNames(), QStringList{"completion"});
    }
}

TEST_F(ApiClientTest, ToastComesAQuarterSecondAfterTheCompletion) {
    service.setReply(QStringLiteral("/api/refuse"), ScriptedReply::refusal(QStringLiteral("验证码错误")));
    call(QStringLiteral("/api/refuse"), HTTPMethod::post);
    const Event* completion = findEvent("completion");
    const Event* toast = findEvent("toast:验证码错误");
    ASSERT_TRUE(completion && toast);
    EXPECT_GE(toast->atMs - completion->atMs, 240);
}

TEST_F(ApiClientTest, NoAnswerShowsNetworkFailure) {
    struct Case {
        const char* name;
        std::function<QString()> prepare;  // gives the address to call
    };
    const Case cases[] = {
        {"refused connection",
         [] { return QStringLiteral("https://127.0.0.1:%1/api/x").arg(FakeService::refusedPort()); }},
        {"time-out",
         [this] {
             tool.setRequestTimeoutMs(300);
             service.setReply(QStringLiteral("/api/slow"), ScriptedReply::success().held());
             return QStringLiteral("/api/slow");
         }},
        {"dropped connection",
         [this] {
             ScriptedReply drop;
             drop.dropConnection = true;
             service.setReply(QStringLiteral("/api/drop"), drop);
             return QStringLiteral("/api/drop");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        const Result result = call(c.prepare());
        EXPECT_EQ(result.status, FResponseStatus::failure);
        EXPECT_FALSE(result.message.value_or(QString()).isEmpty());
        EXPECT_EQ(eventNames(), (QStringList{"completion", "toast:网络连接失败"}));
    }
    service.releaseHeld();
}

TEST_F(ApiClientTest, UntrustedCertificateIsAFailureNotAnAnswer) {
    ServiceEndpoints::shared().extraCaFile.clear();
    const Result result = call(QStringLiteral("/api/language/getlist"));
    EXPECT_EQ(result.status, FResponseStatus::failure);
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_EQ(eventNames(), (QStringList{"completion", "toast:网络连接失败"}));
}

TEST_F(ApiClientTest, HeldReplyCompletesOnlyWhenReleased) {
    service.setReply(QStringLiteral("/api/held"), ScriptedReply::success().held());
    Result result;
    tool.request(QStringLiteral("/api/held"), HTTPMethod::get, nullptr, recorder(result));
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }, 5000));
    runEventLoopFor(100);
    EXPECT_EQ(result.completions, 0);
    service.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return result.completions == 1; }, 5000));
    EXPECT_EQ(result.status, FResponseStatus::success);
}

TEST_F(ApiClientTest, AddressesAndParameters) {
    service.setFallback([](const RecordedRequest&) { return ScriptedReply::success(); });

    call(QStringLiteral("/api/language/getlist"), HTTPMethod::get, {{"type", 5}});
    call(QStringLiteral("/api/Member/Update"), HTTPMethod::post, {{"type", 5}});
    call(QStringLiteral("/api/plain"), HTTPMethod::post);
    call(QStringLiteral("/api/search"), HTTPMethod::get, {{"q", "a&b=c 你好"}, {"ids", json::array({1, 2})}});
    apiBaseURL() = QStringLiteral("https://127.0.0.1:1");  // full addresses ignore the base
    call(service.baseUrl() + QStringLiteral("/full?x=1"), HTTPMethod::get, {{"y", 2}});

    const QList<RecordedRequest>& requests = service.requests();
    ASSERT_EQ(requests.size(), 5);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/api/language/getlist");
    EXPECT_EQ(requests[0].query.queryItemValue("type"), "5");
    EXPECT_TRUE(requests[0].body.isEmpty());

    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_TRUE(requests[1].query.isEmpty());
    EXPECT_EQ(requests[1].json, (json{{"type", 5}}));

    EXPECT_TRUE(requests[2].body.isEmpty()) << "no parameters, no body";

    EXPECT_EQ(requests[3].query.queryItemValue("q", QUrl::FullyDecoded), "a&b=c 你好");
    EXPECT_EQ(requests[3].query.allQueryItemValues("ids%5B%5D"), (QStringList{"1", "2"}));

    EXPECT_EQ(requests[4].path, "/full");
    EXPECT_EQ(requests[4].query.queryItemValue("x"), "1");
    EXPECT_EQ(requests[4].query.queryItemValue("y"), "2");
}

TEST(ApiAddress, RelativePathsAreAppendedUnchanged) {
    const QString saved = apiBaseURL();
    apiBaseURL() = QStringLiteral("https://api.example.test");
    EXPECT_EQ(resolveApiAddress("/api/language/getlist"), "https://api.example.test/api/language/getlist");
    EXPECT_EQ(resolveApiAddress("api/x"), "https://api.example.test" "api/x");
    EXPECT_EQ(resolveApiAddress("https://other.test/a"), "https://other.test/a");
    EXPECT_EQ(resolveApiAddress("http://other.test/a"), "http://other.test/a");
    apiBaseURL() = saved;
}

TEST_F(ApiClientTest, StandardHeadersAndWhereTheTokenGoes) {
    service.setFallback([](const RecordedRequest&) { return ScriptedReply::success(); });
    call(QStringLiteral("/api/a"));  // no token stored
    loginSession::setLoginToken(QStringLiteral("tok-42"));
    call(QStringLiteral("/api/b"));
    // Same server under another name: not an API line, so no token.
    call(QStringLiteral("https://localhost:%1/translation_en_zh").arg(service.port()), HTTPMethod::post,
         {{"text", "hi"}});
    // Once that name is the chosen line, it gets the token.
    apiBaseURL() = QStringLiteral("https://localhost:%1").arg(service.port());
    call(QStringLiteral("/api/c"));

    const QList<RecordedRequest>& r = service.requests();
    ASSERT_EQ(r.size(), 4);
    for (const RecordedRequest& request : r) {
        EXPECT_EQ(request.header("Accept"), "application/json");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("platform"), "13");
        EXPECT_FALSE(request.header("Version").value_or("").isEmpty());
    }
    EXPECT_EQ(r[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(r[1].header("Authorization"), "Bearer tok-42");
    EXPECT_EQ(r[2].header("Authorization"), std::nullopt);
    EXPECT_EQ(r[3].header("Authorization"), "Bearer tok-42");
}

TEST_F(ApiClientTest, PlainHttpWithTheTokenIsRefusedBeforeSending) {
    loginSession::setLoginToken(QStringLiteral("tok-42"));
    const Result result = call(QStringLiteral("http://%1/api/x").arg(service.host()));
    EXPECT_EQ(result.status, FResponseStatus::failure);
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_EQ(eventNames(), (QStringList{"completion", "toast:网络连接失败"}));
}

TEST_F(ApiClientTest, TestServerPrefixReplacesTheHeaders) {
    loginSession::setLoginToken(QStringLiteral("tok-42"));
    service.setFallback([](const RecordedRequest&) { return ScriptedReply::success(); });
    ServiceEndpoints::shared().testServerPrefix = service.baseUrl() + QStringLiteral("/test/");
    call(service.baseUrl() + QStringLiteral("/test/api/x"));
    ServiceEndpoints::shared().testServerPrefix.clear();
    call(service.baseUrl() + QStringLiteral("/test/api/x"));
    ASSERT_EQ(service.requests().size(), 2);
    const RecordedRequest& test = service.requests()[0];
    EXPECT_EQ(test.header("ss"), "ss");
    EXPECT_EQ(test.header("platform"), std::nullopt);
    EXPECT_EQ(test.header("Authorization"), std::nullopt);
    EXPECT_EQ(service.requests()[1].header("platform"), "13") << "off by default";
}

TEST_F(ApiClientTest, LogOfALoginShowsNoSecret) {
    loginSession::setLoginToken(QStringLiteral("tok-SECRET-77"));
    service.setReply(QStringLiteral("/api/Member/Login"),
                     ScriptedReply::success({{"token", "new-token-XYZ"}, {"nickName", "demo"}}));
    testing::internal::CaptureStdout();
    call(QStringLiteral("/api/Member/Login?validate=captcha-VAL"), HTTPMethod::post,
         {{"account", "demo"}, {"password", "pw-S3CRET"}, {"code", "918273"}});
    const QString log = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(log.contains("🚀 url: ")) << log.toStdString();
    EXPECT_TRUE(log.contains("📦 params: "));
    EXPECT_TRUE(log.contains("🍺 result:"));
    EXPECT_TRUE(log.contains("demo"));
    for (const char* secret : {"pw-S3CRET", "918273", "tok-SECRET-77", "new-token-XYZ", "captcha-VAL"}) {
        EXPECT_FALSE(log.contains(secret)) << secret << " in\n" << log.toStdString();
    }
}

TEST_F(ApiClientTest, DefaultLogIsOneLinePerRequestWithoutBodies) {
    const bool before = debugLogging();
    setDebugLogging(false);
    const std::string picture(2048, 'Q');
    service.setReply(QStringLiteral("/api/ok"), ScriptedReply::success({{"nickName", "demo-REPLY"}}));
    service.setReply(QStringLiteral("/api/no"), ScriptedReply::refusal(QStringLiteral("验证码错误")));
    testing::internal::CaptureStdout();
    call(QStringLiteral("/api/ok?token=tok-SECRET"), HTTPMethod::post, {{"image", picture}, {"password", "pw-S3CRET"}});
    call(QStringLiteral("/api/no"), HTTPMethod::get, {{"mobile", "138"}});
    const QString log = QString::fromStdString(testing::internal::GetCapturedStdout());
    setDebugLogging(before);
    const QStringList lines = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << log.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[[0-9:.]+\\] POST /api/ok 200 [0-9]+ ms$")).match(lines[0]).hasMatch())
        << lines[0].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[[0-9:.]+\\] warning: GET /api/no 200 [0-9]+ ms 验证码错误$"))
                    .match(lines[1])
                    .hasMatch())
        << lines[1].toStdString();
    for (const char* hidden : {"demo-REPLY", "QQQQQQQQ", "pw-S3CRET", "tok-SECRET", "138"}) {
        EXPECT_FALSE(log.contains(QString::fromUtf8(hidden))) << hidden;
    }
}

TEST_F(ApiClientTest, DebugLogShowsBodiesButNeverPictures) {
    const bool before = debugLogging();
    setDebugLogging(true);
    service.setReply(QStringLiteral("/api/pic"), ScriptedReply::success({{"img", std::string(1024, 'Z')}}));
    testing::internal::CaptureStdout();
    call(QStringLiteral("/api/pic"), HTTPMethod::post, {{"image", std::string(2048, 'Q')}, {"lang", "zh"}});
    const QString log = QString::fromStdString(testing::internal::GetCapturedStdout());
    setDebugLogging(before);
    EXPECT_TRUE(log.contains(QStringLiteral("\"lang\":\"zh\""))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("<picture data: 2048 characters>")));
    EXPECT_FALSE(log.contains(QStringLiteral("QQQQQQQQ")));
    EXPECT_FALSE(log.contains(QStringLiteral("ZZZZZZZZ")));
}

TEST_F(ApiClientTest, ForcedSignOutRemovesTheTokenForLaterCalls) {
    loginSession::setLoginToken(QStringLiteral("tok-42"));
    service.setReply(QStringLiteral("/api/a"), ScriptedReply::unauthorized(false));
    service.setReply(QStringLiteral("/api/b"), ScriptedReply::success());
    call(QStringLiteral("/api/a"));
    call(QStringLiteral("/api/b"));
    ASSERT_EQ(service.requests().size(), 2);
    EXPECT_EQ(service.requests()[0].header("Authorization"), "Bearer tok-42");
    EXPECT_EQ(service.requests()[1].header("Authorization"), std::nullopt);
}

TEST_F(ApiClientTest, CallWithoutCompletionStillReports) {
    service.setReply(QStringLiteral("/api/fire"), ScriptedReply::refusal(QStringLiteral("操作过于频繁")));
    tool.request(QStringLiteral("/api/fire"), HTTPMethod::post, {{"a", 1}}, nullptr);
    EXPECT_TRUE(waitUntil([this] { return findEvent("toast:操作过于频繁") != nullptr; }, 5000));
}

// A reply whose body ends before its announced length is a transport failure,
// even when the part that arrived happens to parse as JSON.
TEST_F(ApiClientTest, ReplyCutShortIsAFailure) {
    ScriptedReply cut = ScriptedReply::json({{"isSucceed", "true"}});
    const QByteArray complete = cut.body;
    cut.body = complete + QByteArray(64, ' ');  // whitespace: the received part alone is valid JSON
    cut.cutBodyAt = complete.size();
    service.setReply(QStringLiteral("/api/cut"), cut);
    for (const HTTPMethod method : {HTTPMethod::get, HTTPMethod::post}) {
        events.clear();
        const Result result = call(QStringLiteral("/api/cut"), method, json{{"type", 5}});
        EXPECT_EQ(result.completions, 1);
        EXPECT_EQ(result.status, FResponseStatus::failure);
        EXPECT_FALSE(result.json.has_value());
        EXPECT_EQ(eventNames(), (QStringList{"completion", "toast:网络连接失败"}));
    }
}

// A call whose caller tells the user itself (a live session's speech key,
// told in the session's own window) shows no toast of its own, whatever
// failed; a rejected session still signs out. A cancelled call ends at once
// and its completion never runs.
TEST_F(ApiClientTest, AQuietCallShowsNoToastAndACancelledOneNeverCompletes) {
    FNetworkTool::RequestOptions quiet;
    quiet.quiet = true;
    ScriptedReply dropped;
    dropped.dropConnection = true;
    const std::pair<const char*, ScriptedReply> cases[] = {
        {"refused with a message", ScriptedReply::refusal(QStringLiteral("余额不足"))},
        {"the connection dropped", dropped},
    };
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        events.clear();
        service.setReply(QStringLiteral("/api/quiet"), reply);
        Result result;
        tool.request(QStringLiteral("/api/quiet"), HTTPMethod::get, nullptr, recorder(result), quiet);
        ASSERT_TRUE(waitUntil([&] { return result.completions > 0; }));
        settle();
        EXPECT_EQ(eventNames(), QStringList{"completion"});
    }
    events.clear();
    loginSession::setLoginToken(QStringLiteral("token-1"));
    service.setReply(QStringLiteral("/api/quiet"), ScriptedReply::unauthorized(false));
    Result rejected;
    tool.request(QStringLiteral("/api/quiet"), HTTPMethod::get, nullptr, recorder(rejected), quiet);
    ASSERT_TRUE(waitUntil([&] { return rejected.completions > 0; }));
    settle();
    EXPECT_EQ(eventNames(), (QStringList{"completion", "signout"}));

    events.clear();
    service.setReply(QStringLiteral("/api/held"), ScriptedReply::success().held());
    Result cancelled;
    const QPointer<QNetworkReply> call =
        tool.request(QStringLiteral("/api/held"), HTTPMethod::get, nullptr, recorder(cancelled), quiet);
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    tool.cancel(call);
    service.releaseHeld();
    settle();
    EXPECT_EQ(cancelled.completions, 0);
    EXPECT_TRUE(eventNames().isEmpty());
}
