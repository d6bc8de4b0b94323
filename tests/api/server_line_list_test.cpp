/*
 * Exercises ServerLineList against fake HTTP services on loopback, from fetching the list through
 * probing each line to picking one. The fixture points the shared endpoints at the list service,
 * and the list under test then writes its outcome to process-wide state: the API base URL and the
 * stored defaults. Both the shared endpoints and the base URL are saved before a test and put back
 * after it. Two tests load over the network, while the others hand a reply straight to
 * applyListReply. Probing is asynchronous, so a test waits until isMeasuring() turns false before
 * it ends.
 */
#include "store/defaults_fixture.h"

#include "api/api_base_url.h"
#include "api/current_channel_view.h"
#include "api/preference_keys.h"
#include "api/server_line_list.h"
#include "api/service_endpoints.h"
#include "platform/appkit/notification_center.h"
#include "platform/appkit/text_field.h"
#include "support/fake_service.h"
#include "support/wait_until.h"

using nlohmann::json;

namespace {

// Drops the two-character unit, so "57ms" gives 57. A text that isn't a number gives 0, which
// would pass an upper bound, so callers check for the "ms" ending first.
double milliseconds(const ServerLine& line) { return line.speed.chopped(2).toDouble(); }

// A list service and three probe targets on loopback: one that answers, one
// that answers 401, one that never answers; plus a port that refuses.
class ServerLineListTest : public DefaultsFixture {
protected:
    void SetUp() override {
        DefaultsFixture::SetUp();
        // Both copies must be taken before configure() below receives the shared endpoints, or
        // TearDown would restore the test's values.
        savedEndpoints = ServiceEndpoints::shared();
        savedBaseURL = apiBaseURL();
        for (FakeService* service : {&listService, &answering, &unauthorized, &silent})
            ASSERT_TRUE(service->start());
        listService.configure(ServiceEndpoints::shared());
        answering.setReply("/api", ScriptedReply::success());
        unauthorized.setReply("/api", ScriptedReply::unauthorized(false));
        // The held reply keeps the request open until releaseHeld(), so only the probe's own
        // time-out can end it.
        silent.setReply("/api", ScriptedReply::success().held());
        refused = QStringLiteral("127.0.0.1:%1").arg(FakeService::refusedPort());
    }
    void TearDown() override {
        // Lets go of the request still held by the silent service before the shared state is put
        // back.
        silent.releaseHeld();
        ServiceEndpoints::shared() = savedEndpoints;
        apiBaseURL() = savedBaseURL;
        DefaultsFixture::TearDown();
    }

    // The host of the fifth entry carries a scheme and a path, so four lines survive. The "type"
    // values start at 1 while positions start at 0: the unauthorized line has type 4 but index 3.
    json listReply() const {
        return json::array({
            {{"type", 1}, {"name", "线路一"}, {"host", answering.host().toStdString()}, {"sort", 1}},
            {{"type", 2}, {"name", "拒绝"}, {"host", refused.toStdString()}, {"sort", 2}},
            {{"type", 3}, {"name", "无应答"}, {"host", silent.host().toStdString()}, {"sort", 3}},
            {{"type", 4}, {"name", "未授权"}, {"host", unauthorized.host().toStdString()}, {"sort", 4}},
            {{"type", 5}, {"name", "坏主机"}, {"host", "https://127.0.0.1/x"}, {"sort", 5}},
        });
    }

    // Loads the list and waits for the probe pass to end.
    void loadAndProbe(ServerLineList& list, int* changes) {
        // The counter belongs to the caller and is captured by pointer, so it must outlive the
        // list's signals.
        QObject::connect(&list, &ServerLineList::linesChanged, [changes] { ++*changes; });
        list.loadLines();
        // Both conditions are needed: isMeasuring() alone could be false before the reply has
        // arrived, and the second change marks the end of the probes. The 15 s limit leaves ample
        // room above the probe time-outs the tests set.
        ASSERT_TRUE(waitUntil([&] { return *changes >= 2 && !list.isMeasuring(); }, 15000));
    }

    FakeService listService, answering, unauthorized, silent;
    QString refused;
    ServiceEndpoints savedEndpoints;
    QString savedBaseURL;
};

} // namespace

TEST_F(ServerLineListTest, ListIsShownProbedAndTimedWhateverTheOutcome) {
    // A token and a user record are stored first, so that the checks at the end can tell whether
    // the 401 probe erased them.
    defaults().setValue(QStringLiteral("login_token"), QStringLiteral("tok-1"));
    defaults().set(DefaultsKeys::userInfo<json>(), json{{"userId", "9"}});
    listService.setReply("/networkline.json", ScriptedReply::success(listReply()));

    ServerLineList list;
    list.setProbeTimeoutMs(1000);
    // Before anything is loaded the list already holds one line, the default one.
    ASSERT_EQ(list.hostArrList().size(), 1u);
    EXPECT_EQ(list.hostArrList()[0].name(), QStringLiteral("自动线路"));

    int changes = 0;
    loadAndProbe(list, &changes);
    EXPECT_EQ(changes, 2) << "shown once when the list arrives, once after the probes";

    const auto& lines = list.hostArrList();
    ASSERT_EQ(lines.size(), 4u) << "the line with a bad host is skipped";
    EXPECT_EQ(apiBaseURL(), answering.baseUrl()) << "no stored choice: the first line";
    for (const auto& line : lines) {
        SCOPED_TRACE(line.name()->toStdString());
        ASSERT_TRUE(line.speed.endsWith("ms"));
        EXPECT_TRUE(line.color);
    }
    EXPECT_LT(milliseconds(lines[0]), 1000);
    EXPECT_LT(milliseconds(lines[1]), 1000) << "a refused connection is reported quickly";
    // Qt's coarse timers may fire up to 5% early.
    EXPECT_GE(milliseconds(lines[2]), 900) << "a line that never answers shows the time-out";
    // The time-out of about 1000 ms lies in the slowest band, which starts at 800 ms, so the line
    // gets that band's red.
    EXPECT_EQ(lines[2].color, ui::Color::rgb(1, 75 / 255.0, 68 / 255.0, 1));

    EXPECT_EQ(answering.requestsTo("/api").size(), 1);
    EXPECT_FALSE(answering.requestsTo("/api").front().header("Authorization")) << "probes carry no token";
    EXPECT_EQ(unauthorized.requestsTo("/api").size(), 1);
    EXPECT_EQ(defaults().string(QStringLiteral("login_token")), QStringLiteral("tok-1"))
        << "a probe's 401 does not sign the user out";
    EXPECT_TRUE(defaults().get(DefaultsKeys::userInfo<json>()));
}

TEST_F(ServerLineListTest, PickingALineStoresItBeforeTheNotification) {
    listService.setReply("/networkline.json", ScriptedReply::success(listReply()));
    ServerLineList list;
    list.setProbeTimeoutMs(500);
    int changes = 0;
    loadAndProbe(list, &changes);

    // Starts empty, so a notification that never arrives fails the comparison below as well.
    std::optional<QString> nameSeen;
    // The name is read inside the callback: it can only match if selectLine stored it before
    // posting.
    const auto token = ui::NotificationCenter::defaultCenter().addObserver(
        ServerLineList::VtChannelChangedNotification, nullptr,
        [&](const ui::Notification&) { nameSeen = defaults().get(DefaultsKeys::hostChannelSeletctName()); });
    list.selectLine(3);
    // The callback holds references to locals of this test, so it is removed before they go away.
    ui::NotificationCenter::defaultCenter().removeObserver(token);

    EXPECT_EQ(nameSeen, QStringLiteral("未授权"));
    // What is stored is the index in the list, not the "type" of the entry, which is 4 here.
    EXPECT_EQ(defaults().get(DefaultsKeys::hostChannelSeletctType()), 3);
    EXPECT_EQ(apiBaseURL(), unauthorized.baseUrl());
    EXPECT_EQ(list.selectedIndex(), 3);
}

TEST_F(ServerLineListTest, StoredChoiceAppliesOnlyInsideTheList) {
    ServerLineList list;
    list.setProbeTimeoutMs(500);
    const json twoLines = json::array({{{"name", "甲"}, {"host", answering.host().toStdString()}},
                                       {{"name", "乙"}, {"host", unauthorized.host().toStdString()}}});
    const json reply = {{"isSucceed", "true"}, {"result", twoLines}};

    // Index 1 is the last valid one for two lines, so the second host becomes the base URL.
    defaults().set(DefaultsKeys::hostChannelSeletctType(), std::optional<int>(1));
    list.applyListReply(FResponseStatus::success, reply);
    EXPECT_EQ(apiBaseURL(), unauthorized.baseUrl());

    defaults().set(DefaultsKeys::hostChannelSeletctType(), std::optional<int>(2));
    list.applyListReply(FResponseStatus::success, reply);
    EXPECT_EQ(list.selectedIndex(), 0);
    EXPECT_EQ(apiBaseURL(), answering.baseUrl());
    ASSERT_TRUE(waitUntil([&] { return !list.isMeasuring(); }, 5000));
}

TEST_F(ServerLineListTest, FailedOrEmptyListKeepsTheCurrentLines) {
    ServerLineList list;
    list.setProbeTimeoutMs(500);
    int changes = 0;
    QObject::connect(&list, &ServerLineList::linesChanged, [&] { ++changes; });

    list.applyListReply(FResponseStatus::failure, std::nullopt);
    ASSERT_EQ(list.hostArrList().size(), 1u);
    EXPECT_EQ(list.hostArrList()[0].name(), QStringLiteral("自动线路"));
    EXPECT_EQ(apiBaseURL(), ServiceEndpoints::shared().defaultApiBaseURL());
    EXPECT_GE(changes, 1) << "cards are built from the list that stays";

    // The reply succeeds, but neither 1 nor "x" is an object, so no usable line results and the
    // default one stays.
    list.applyListReply(FResponseStatus::success, json{{"isSucceed", "true"}, {"result", json::array({1, "x"})}});
    EXPECT_EQ(list.hostArrList().size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return !list.isMeasuring(); }, 5000));
}

TEST_F(ServerLineListTest, LabelPairsFollowThePickedLine) {
    CurrentChannelView before;
    EXPECT_EQ(before.channelLabel()->stringValue(), "当前线路:");
    EXPECT_EQ(before.valueLabel()->stringValue(), "自动线路");

    ServerLineList list;
    list.setProbeTimeoutMs(500);
    const json lines = json::array({{{"name", "甲"}, {"host", answering.host().toStdString()}},
                                    {{"name", "乙"}, {"host", unauthorized.host().toStdString()}}});
    list.applyListReply(FResponseStatus::success, json{{"isSucceed", "true"}, {"result", lines}});
    // Made on the heap so that it can be destroyed midway: the later selectLine(0) then runs with
    // one view gone and must reach only those still alive.
    auto* other = new CurrentChannelView;
    list.selectLine(1);
    EXPECT_EQ(before.valueLabel()->stringValue(), "乙");
    EXPECT_EQ(other->valueLabel()->stringValue(), "乙");
    delete other;

    CurrentChannelView after;
    EXPECT_EQ(after.valueLabel()->stringValue(), "乙") << "a page made later shows the stored name at once";
    list.selectLine(0);
    EXPECT_EQ(after.valueLabel()->stringValue(), "甲");
    ASSERT_TRUE(waitUntil([&] { return !list.isMeasuring(); }, 5000));
}
