#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

class QWebSocket;
class QWebSocketServer;
class FakeService;
struct ServiceEndpoints;

// The two sharing rooms of the service, for the dev server and for tests: a
// WebSocket server over TLS (the test authority's certificate) on 127.0.0.1.
//
// Live subtitle room, any path but "/ws/client": a client writes share
// messages ({"shareId", "isSentence", "originalText", "translatedText",
// "sendTo"}); a viewer that connected with "?id=<userId>" receives, as they
// came, the messages whose "sendTo" is that id.
//
// Meeting room, "/ws/client": a meeting connects with "type=2" and both
// voices ("voiceKey", "translateVoiceKey"); the room opens at once and the
// meeting is told {"sendType":"channelCreated","channelNo":"<n>"}. Each of
// its {"sendType":"message"} goes, as it came, to the viewers that connected
// with "type=1&channelNo=<n>". A meeting without voices, or a viewer of a
// room that is not open, is told {"sendType":"error","message":...}. When the
// meeting goes, the room closes and so do its viewers.
//
// The room's web link ("https://<room host>/share/<n>", the meeting's QR
// code) is a page of the dev service that follows the room in a browser.
class DevSharingRooms : public QObject {
    Q_OBJECT
public:
    explicit DevSharingRooms(QObject* parent = nullptr);
    ~DevSharingRooms() override;

    // Listens on 127.0.0.1 (port 0: any free port); false when it cannot.
    bool listen(quint16 port = 0);
    // "127.0.0.1:<port>", the form of a host setting.
    QString host() const;

    // Points the two sharing sockets of `endpoints` at the rooms.
    void configure(ServiceEndpoints& endpoints) const;
    // Serves the meeting room's web page ("/share/<n>") on `service`.
    void installViewerPage(FakeService& service) const;

    // Open meeting rooms, and viewers of all rooms, right now.
    int openMeetingRooms() const { return int(meetings_.size()); }
    int viewerCount() const;

private:
    struct Client {
        QPointer<QWebSocket> socket;
        QString liveViewerOf;  // a live viewer: the user id it follows
        QString meetingOf;     // a meeting: its channel number
        QString viewerOfRoom;  // a meeting viewer: the channel it follows
    };
    void accept();
    void arrive(Client& client);
    void receive(Client& client, const QString& text);
    void leave(QWebSocket* socket);
    Client* clientOf(QWebSocket* socket);

    QWebSocketServer* server_;
    std::vector<Client> clients_;
    QMap<QString, QPointer<QWebSocket>> meetings_;  // channel number -> the meeting
    int nextChannel_ = 100001;
};
