#include "support/dev_sharing_rooms.h"

#include "api/service_endpoints.h"
#include "support/fake_service.h"
#include "support/test_tls.h"

#include <QHostAddress>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

using nlohmann::json;

const QString kMeetingPath = QStringLiteral("/ws/client");

json parseObject(const QString& text) {
    const std::string bytes = text.toStdString();
    json value = json::parse(bytes, nullptr, false);
    return value.is_object() ? value : json();
}

QString textMember(const json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The meeting room in a browser: the sentences of both sides as they come.
constexpr const char* kViewerPage = R"(<!doctype html>
<html lang="zh"><head><meta charset="utf-8"><title>会议字幕</title>
<style>body{font:18px sans-serif;background:#1d1e1f;color:#f9f9f9;margin:2em}
p{margin:.4em 0}.t{color:#0fe3bd}.n{color:#aaa;margin-right:.5em}</style></head>
<body><h3>会议字幕</h3><div id="rows"></div><script>
const channel = decodeURIComponent(location.pathname.split('/').pop());
const rows = document.getElementById('rows');
function line(text, cls) { const p = document.createElement('p'); p.className = cls || ''; p.textContent = text; rows.appendChild(p); return p; }
const socket = new WebSocket('wss://@ROOMS@/ws/client?type=1&channelNo=' + encodeURIComponent(channel));
socket.onmessage = (event) => {
  const m = JSON.parse(event.data);
  if (m.sendType === 'error') { line(m.message || '字幕共享失败'); return; }
  const p = line('');
  if (m.name) { const n = document.createElement('span'); n.className = 'n'; n.textContent = m.name; p.appendChild(n); }
  p.appendChild(document.createTextNode(m.text || ''));
  if (m.translateText) line(m.translateText, 't');
};
socket.onclose = () => line('会议已结束');
</script></body></html>
)";

QString roomError(const QString& message) {
    return QString::fromStdString(json{{"sendType", "error"}, {"message", message.toStdString()}}.dump());
}

} // namespace

DevSharingRooms::DevSharingRooms(QObject* parent)
    : QObject(parent),
      server_(new QWebSocketServer(QStringLiteral("tolkaro-dev-rooms"), QWebSocketServer::SecureMode, this)) {
    server_->setSslConfiguration(TestTls::shared().serverConfiguration());
    connect(server_, &QWebSocketServer::newConnection, this, &DevSharingRooms::accept);
}

DevSharingRooms::~DevSharingRooms() {
    for (Client& client : clients_) {
        if (!client.socket) continue;
        client.socket->disconnect(this);
        client.socket->abort();
    }
}

bool DevSharingRooms::listen(quint16 port) { return server_->listen(QHostAddress::LocalHost, port); }

QString DevSharingRooms::host() const { return QStringLiteral("127.0.0.1:%1").arg(server_->serverPort()); }

void DevSharingRooms::configure(ServiceEndpoints& endpoints) const {
    endpoints.shareHost = host();
    endpoints.sharingHost = host();
}

void DevSharingRooms::installViewerPage(FakeService& service) const {
    const QByteArray page = QByteArray(kViewerPage).replace("@ROOMS@", host().toUtf8());
    service.setPrefixHandler(QStringLiteral("/share/"), [page](const RecordedRequest&) {
        ScriptedReply reply;
        reply.contentType = "text/html; charset=utf-8";
        reply.body = page;
        return reply;
    });
}

int DevSharingRooms::viewerCount() const {
    return int(std::count_if(clients_.begin(), clients_.end(), [](const Client& client) {
        return client.socket && (!client.liveViewerOf.isEmpty() || !client.viewerOfRoom.isEmpty());
    }));
}

DevSharingRooms::Client* DevSharingRooms::clientOf(QWebSocket* socket) {
    for (Client& client : clients_)
        if (client.socket == socket) return &client;
    return nullptr;
}

void DevSharingRooms::accept() {
    while (QWebSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        // Gone clients leave no trace behind.
        clients_.erase(std::remove_if(clients_.begin(), clients_.end(), [](const Client& c) { return !c.socket; }),
                       clients_.end());
        clients_.push_back(Client{socket, {}, {}, {}});
        connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) {
            if (Client* client = clientOf(socket)) receive(*client, text);
        });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { leave(socket); });
        arrive(clients_.back());
    }
}

void DevSharingRooms::arrive(Client& client) {
    const QUrl url = client.socket->requestUrl();
    const QUrlQuery query(url);
    if (url.path() != kMeetingPath) {
        // The live subtitle room: a viewer names the user it follows.
        client.liveViewerOf = query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded);
        return;
    }
    const QString type = query.queryItemValue(QStringLiteral("type"));
    if (type == QLatin1String("1")) {
        const QString channel = query.queryItemValue(QStringLiteral("channelNo"), QUrl::FullyDecoded);
        if (!meetings_.value(channel)) {
            client.socket->sendTextMessage(roomError(QStringLiteral("房间不存在")));
            client.socket->close();
            return;
        }
        client.viewerOfRoom = channel;
        return;
    }
    if (query.queryItemValue(QStringLiteral("voiceKey")).isEmpty() ||
        query.queryItemValue(QStringLiteral("translateVoiceKey")).isEmpty()) {
        client.socket->sendTextMessage(roomError(QStringLiteral("缺少语音参数")));
        return;
    }
    const QString channel = QString::number(nextChannel_++);
    client.meetingOf = channel;
    meetings_.insert(channel, client.socket);
    client.socket->sendTextMessage(
        QString::fromStdString(json{{"sendType", "channelCreated"}, {"channelNo", channel.toStdString()}}.dump()));
}

void DevSharingRooms::receive(Client& client, const QString& text) {
    const json message = parseObject(text);
    if (!client.meetingOf.isEmpty()) {
        if (textMember(message, "sendType") != QLatin1String("message")) return;
        for (Client& viewer : clients_)
            if (viewer.socket && viewer.viewerOfRoom == client.meetingOf) viewer.socket->sendTextMessage(text);
        return;
    }
    if (!client.liveViewerOf.isEmpty() || !client.viewerOfRoom.isEmpty()) return; // viewers only listen
    const QString sendTo = textMember(message, "sendTo");
    if (sendTo.isEmpty()) return;
    for (Client& viewer : clients_)
        if (viewer.socket && viewer.liveViewerOf == sendTo) viewer.socket->sendTextMessage(text);
}

void DevSharingRooms::leave(QWebSocket* socket) {
    Client* client = clientOf(socket);
    if (!client) return;
    const QString channel = client->meetingOf;
    client->socket = nullptr;
    socket->deleteLater();
    if (channel.isEmpty()) return;
    meetings_.remove(channel);
    for (Client& viewer : clients_)
        if (viewer.socket && viewer.viewerOfRoom == channel) viewer.socket->close();
}
