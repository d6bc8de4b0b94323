#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

class QSslServer;
class QSslSocket;
struct ServiceEndpoints;

// One part of a multipart/form-data body, as the server received it.
struct RecordedPart {
    QString name;
    std::optional<QString> fileName;  // none: a plain field
    QByteArray contentType;           // empty when the part has none
    QByteArray data;
};

// One request as the fake service received it.
struct RecordedRequest {
    QByteArray method;
    QString path;     // decoded, without the query
    QUrlQuery query;  // empty when the target had no "?"
    QList<QPair<QByteArray, QByteArray>> headers;  // in arrival order, names as sent
    QByteArray body;
    std::optional<nlohmann::json> json;  // the body when it parses as JSON
    QList<RecordedPart> parts;           // the body when it is multipart/form-data

    // The value of the first header with this name (any case); none when absent.
    std::optional<QByteArray> header(const QByteArray& name) const;
    // Header names in lower case, sorted.
    QList<QByteArray> headerNames() const;
};

// One step of a streamed reply: bytes sent as one chunk of the body (after a
// pause), a hold point where the stream waits for the test, or a drop of the
// connection in the middle of the body.
struct StreamStep {
    enum class Kind { bytes, hold, drop };
    Kind kind = Kind::bytes;
    QByteArray bytes;
    int delayMs = 0;  // pause before this step

    static StreamStep chunk(const QByteArray& bytes, int delayMs = 0);
    // The stream stops here until FakeService::releaseStreams().
    static StreamStep holdPoint();
    // The connection is cut without ending the body.
    static StreamStep dropConnection(int delayMs = 0);
};

// What the fake service answers on a path.
struct ScriptedReply {
    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> extraHeaders;
    // Held until FakeService::releaseHeld(): a slow server under the test's control.
    bool hold = false;
    // Drop the connection without an answer.
    bool dropConnection = false;
    // Announce the whole body's length, send only this many bytes of it, then
    // close the connection: a reply cut short.
    std::optional<qsizetype> cutBodyAt;
    // A streamed reply: the head at once, then the body in chunked transfer
    // encoding, step by step; `body` is not used. After the last step the
    // body ends normally.
    std::optional<QList<StreamStep>> stream;

    static ScriptedReply json(const nlohmann::json& body, int status = 200);
    // {"isSucceed": "true", "message": "", "result": result}
    static ScriptedReply success(const nlohmann::json& result = nullptr);
    // {"isSucceed": true, "result": result}: the flag as a JSON boolean.
    static ScriptedReply successBool(const nlohmann::json& result = nullptr);
    // {"isSucceed": "false", "message": message}; no "message" when it is none.
    static ScriptedReply refusal(const std::optional<QString>& message);
    // A refusal telling that the account signed in on another device.
    static ScriptedReply otherDeviceLogin();
    // 401 with an empty body, or with a refusal envelope.
    static ScriptedReply unauthorized(bool withEnvelope);
    // 500 with an HTML page.
    static ScriptedReply serverErrorHtml();
    // 200 with a body that is not JSON.
    static ScriptedReply notJson();
    // 200 with an empty body.
    static ScriptedReply empty();
    // This reply, held until released.
    ScriptedReply held() const;
    // A streamed reply of these steps.
    static ScriptedReply streamed(const QList<StreamStep>& steps,
                                  const QByteArray& contentType = "text/event-stream; charset=utf-8");
};

// A stand-in for the maker's service on 127.0.0.1 over TLS (certificate of
// TestTls). Replies are scripted per path, every request is recorded.
// Unscripted paths answer 404 with a refusal envelope.
class FakeService : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

    explicit FakeService(QObject* parent = nullptr);
    ~FakeService() override;

    // Listens on 127.0.0.1 (port 0: any free port). False when it cannot.
    bool start(quint16 port = 0);
    quint16 port() const;
    // "127.0.0.1:<port>", the form of a ServiceEndpoints host.
    QString host() const;
    // "https://127.0.0.1:<port>".
    QString baseUrl() const;

    // Points every host of `endpoints` at this service and trusts its CA.
    void configure(ServiceEndpoints& endpoints) const;

    // The same reply for every request to `path` (any method).
    void setReply(const QString& path, const ScriptedReply& reply);
    // A reply computed per request.
    void setHandler(const QString& path, Handler handler);
    // Used for unscripted paths (default: 404 refusal).
    void setFallback(Handler handler);
    // For every path below `prefix` ("/share/") that has no reply of its own;
    // asked before the fallback.
    void setPrefixHandler(const QString& prefix, Handler handler);
    void clearReplies();

    const QList<RecordedRequest>& requests() const { return requests_; }
    // Requests to `path`, in arrival order.
    QList<RecordedRequest> requestsTo(const QString& path) const;
    void clearRequests() { requests_.clear(); }

    // Number of replies held right now; releaseHeld() sends them all.
    int heldCount() const;
    void releaseHeld();
    // Sends the first held reply whose body contains `bodyPart`; false when
    // none does. Lets a test choose the order in which replies arrive.
    bool releaseHeldMatching(const QByteArray& bodyPart);

    // Streams waiting at a hold point right now; releaseStreams() moves each
    // one past its hold point.
    int streamsAtHoldPoint() const;
    void releaseStreams();
    // Streams whose head was sent and whose body has not ended or dropped.
    int openStreams() const;

    // Runs the event loop until `count` requests have arrived in total.
    bool waitForRequests(int count, int timeoutMs = 5000) const;

    // A loopback port on which nothing listens: connections are refused.
    static quint16 refusedPort();

signals:
    void requestReceived(const RecordedRequest& request);

private:
    struct Connection;
    void onConnection();
    void onReadable(Connection* connection);
    void answer(Connection* connection, const RecordedRequest& request, const ScriptedReply& reply);
    void send(Connection* connection, const ScriptedReply& reply);
    void advanceStream(Connection* connection);
    bool isLive(const Connection* connection) const;

    QSslServer* server_ = nullptr;
    QMap<QString, Handler> handlers_;
    QList<QPair<QString, Handler>> prefixHandlers_;
    Handler fallback_;
    QList<RecordedRequest> requests_;
    std::vector<std::unique_ptr<Connection>> connections_;
};
