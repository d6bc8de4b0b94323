#include "api/language_list_model.h"
#include "api/service_endpoints.h"
#include "support/dev_sharing_rooms.h"
#include "support/fake_service.h"
#include "support/test_tls.h"
#include "support/wait_until.h"
#include "voice/danmaku_share_tool.h"
#include "voice/subtitle_tool.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QWebSocket>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace {

// A viewer of a room: a WebSocket client that keeps what it receives.
class Viewer {
public:
    explicit Viewer(const QUrl& url) {
        socket.setSslConfiguration(ServiceEndpoints::shared().sslConfiguration());
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) { texts << text; });
        socket.open(url);
    }
    bool waitOpen() {
        return waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    QWebSocket socket;
    QStringList texts;
};

LanguageListModel language(const QString& translationKey, const QString& originalKey) {
    LanguageListModel model;
    model.translationKey = translationKey;
    model.originalKey = originalKey;
    return model;
}

// The dev server's sharing rooms, with the sharing tools pointed at them the
// way the dev server's endpoints file points the app.
class DevSharingRoomsTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = ServiceEndpoints::shared();
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(rooms.listen());
        service.configure(ServiceEndpoints::shared());
        rooms.configure(ServiceEndpoints::shared());
    }
    void TearDown() override { ServiceEndpoints::shared() = saved; }

    QUrl roomsUrl(const QString& pathAndQuery) const {
        return QUrl(QStringLiteral("wss://%1%2").arg(rooms.host(), pathAndQuery));
    }

    ServiceEndpoints saved;
    FakeService service;
    DevSharingRooms rooms;
};

} // namespace

TEST_F(DevSharingRoomsTest, TheLiveSubtitleRoomHandsEachUsersSubtitlesToItsViewers) {
    Viewer mine(roomsUrl("/?id=u42"));
    Viewer others(roomsUrl("/?id=u7"));
    ASSERT_TRUE(mine.waitOpen() && others.waitOpen());

    SubtitleTool sharing;
    std::vector<bool> states;
    sharing.socketisConnectedRelay = [&](bool connected) { states.push_back(connected); };
    sharing.connect();
    ASSERT_TRUE(waitUntil([&] { return !states.empty(); }));
    ASSERT_EQ(states, std::vector<bool>({true})) << "the share socket opens; no 连接失败";

    const QString partial = SubtitleTool::shareMessage("u42", false, "Hel", "你");
    const QString final = SubtitleTool::shareMessage("u42", true, "Hello", "你好");
    sharing.sendShareMessage(partial);
    sharing.sendShareMessage(final);
    ASSERT_TRUE(waitUntil([&] { return mine.texts.size() == 2; }));
    EXPECT_EQ(mine.texts, QStringList({partial, final}));
    EXPECT_TRUE(others.texts.isEmpty()) << "another user's viewer sees nothing";
    sharing.setSocket(nullptr);
}

TEST_F(DevSharingRoomsTest, AMeetingOpensARoomWhoseLinkIsServedAndWhoseViewersFollowIt) {
    DanmakuShareTool tool;
    QStringList errors;
    QStringList created;
    tool.onError = [&](const QString& message) { errors << message; };
    tool.onChannelCreated = [&](const QString& channel, const QString& link) { created << channel << link; };
    tool.connect(language("zh-Hans", "zh-CN"), language("en", "en-US"));
    ASSERT_TRUE(waitUntil([&] { return !created.isEmpty() || !errors.isEmpty(); }));
    ASSERT_TRUE(errors.isEmpty()) << errors.join(',').toStdString();
    ASSERT_TRUE(tool.shareURL.has_value());
    EXPECT_EQ(*tool.shareURL, QStringLiteral("https://%1/share/%2").arg(service.host(), *tool.channelNo));
    EXPECT_EQ(rooms.openMeetingRooms(), 1);

    // The link of the QR code is a page that follows this room.
    rooms.installViewerPage(service);
    QNetworkAccessManager web;
    QNetworkRequest request{QUrl(*tool.shareURL)};
    request.setSslConfiguration(ServiceEndpoints::shared().sslConfiguration());
    std::unique_ptr<QNetworkReply> page(web.get(request));
    ASSERT_TRUE(waitUntil([&] { return page->isFinished(); }));
    EXPECT_EQ(page->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    const QByteArray html = page->readAll();
    EXPECT_TRUE(html.contains(("wss://" + rooms.host() + "/ws/client?type=1&channelNo=").toUtf8()))
        << html.left(400).toStdString();

    Viewer viewer(roomsUrl("/ws/client?type=1&channelNo=" + *tool.channelNo));
    ASSERT_TRUE(viewer.waitOpen());
    ASSERT_TRUE(waitUntil([&] { return rooms.viewerCount() == 1; }));
    tool.send(QStringLiteral("你好"), QStringLiteral("Hello"), 1, QStringLiteral("我"));
    tool.send(QStringLiteral("Fine."), QStringLiteral("很好。"), 2, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return viewer.texts.size() == 2; }));
    const auto first = nlohmann::json::parse(viewer.texts[0].toStdString());
    EXPECT_EQ(first.value("text", ""), "你好");
    EXPECT_EQ(first.value("translateText", ""), "Hello");
    EXPECT_EQ(first.value("name", ""), "我");
    EXPECT_EQ(nlohmann::json::parse(viewer.texts[1].toStdString()).value("messageType", 0), 2);

    // The meeting ends: its room closes, and so does the viewer.
    tool.socket->setOnEvent({});
    tool.socket->disconnect(1000);
    tool.disconnect();
    EXPECT_TRUE(waitUntil([&] { return rooms.openMeetingRooms() == 0; }));
    EXPECT_TRUE(waitUntil([&] { return viewer.socket.state() == QAbstractSocket::UnconnectedState; }));

    Viewer late(roomsUrl("/ws/client?type=1&channelNo=" + created.first()));
    ASSERT_TRUE(waitUntil([&] { return !late.texts.isEmpty(); }));
    EXPECT_EQ(nlohmann::json::parse(late.texts[0].toStdString()).value("sendType", ""), "error");
}
