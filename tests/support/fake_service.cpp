#include "fake_service.h"

#include "api/service_endpoints.h"
#include "test_tls.h"
#include "wait_until.h"

#include <algorithm>
#include <QHostAddress>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>

namespace {

QByteArray envelopeBody(const nlohmann::json& envelope) {
    return QByteArray::fromStdString(envelope.dump());
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    default: return "Status";
    }
}

// The value of a "name=value" parameter of a header such as Content-Type or
// Content-Disposition; quotes are removed.
std::optional<QByteArray> headerParameter(const QByteArray& header, const QByteArray& name) {
    const QList<QByteArray> pieces = header.split(';');
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QByteArray piece = pieces[i].trimmed();
        const qsizetype eq = piece.indexOf('=');
        if (eq < 0 || piece.left(eq).trimmed().toLower() != name) continue;
        QByteArray value = piece.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) value = value.mid(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

QList<RecordedPart> parseMultipart(const QByteArray& body, const QByteArray& boundary) {
    QList<RecordedPart> parts;
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--") break;  // closing delimiter
        if (body.mid(pos, 2) == "\r\n") pos += 2;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0) break;
        const qsizetype next = body.indexOf("\r\n" + delimiter, headEnd + 4);
        if (next < 0) break;
        RecordedPart part;
        for (const QByteArray& line : body.mid(pos, headEnd - pos).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const qsizetype colon = trimmed.indexOf(':');
            if (colon < 0) continue;
            const QByteArray name = trimmed.left(colon).trimmed().toLower();
            const QByteArray value = trimmed.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                part.name = QString::fromUtf8(headerParameter(value, "name").value_or(QByteArray()));
                if (auto file = headerParameter(value, "filename")) part.fileName = QString::fromUtf8(*file);
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        part.data = body.mid(headEnd + 4, next - headEnd - 4);
        parts.append(part);
        pos = next + 2;
    }
    return parts;
}

// Decodes a chunked body starting at `from`; the number of bytes used, or -1
// while it is incomplete.
qsizetype decodeChunked(const QByteArray& buffer, qsizetype from, QByteArray& body) {
    qsizetype pos = from;
    body.clear();
    for (;;) {
        const qsizetype lineEnd = buffer.indexOf("\r\n", pos);
        if (lineEnd < 0) return -1;
        bool ok = false;
        const qsizetype size = buffer.mid(pos, lineEnd - pos).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok) return -1;
        pos = lineEnd + 2;
        if (size == 0) {
            const qsizetype end = buffer.indexOf("\r\n", pos);  // no trailers expected
            return end < 0 ? -1 : end + 2 - from;
        }
        if (buffer.size() < pos + size + 2) return -1;
        body.append(buffer.mid(pos, size));
        pos += size + 2;
    }
}

}  // namespace

std::optional<QByteArray> RecordedRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return std::nullopt;
}

QList<QByteArray> RecordedRequest::headerNames() const {
    QList<QByteArray> names;
    for (const auto& entry : headers) names.append(entry.first.toLower());
    std::sort(names.begin(), names.end());
    return names;
}

ScriptedReply ScriptedReply::json(const nlohmann::json& body, int status) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = envelopeBody(body);
    return reply;
}

ScriptedReply ScriptedReply::success(const nlohmann::json& result) {
    return json({{"isSucceed", "true"}, {"message", ""}, {"result", result}});
}

ScriptedReply ScriptedReply::successBool(const nlohmann::json& result) {
    return json({{"isSucceed", true}, {"result", result}});
}

ScriptedReply ScriptedReply::refusal(const std::optional<QString>& message) {
    nlohmann::json body = {{"isSucceed", "false"}, {"result", nullptr}};
    if (message) body["message"] = message->toStdString();
    return json(body);
}

ScriptedReply ScriptedReply::otherDeviceLogin() {
    return refusal(QStringLiteral("您的账号已在其他设备登录，请重新登录"));
}

ScriptedReply ScriptedReply::unauthorized(bool withEnvelope) {
    ScriptedReply reply = withEnvelope ? refusal(QStringLiteral("登录已过期")) : ScriptedReply();
    reply.status = 401;
    if (!withEnvelope) reply.contentType.clear();
    return reply;
}

ScriptedReply ScriptedReply::serverErrorHtml() {
    ScriptedReply reply;
    reply.status = 500;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = "<html><head><title>500 Internal Server Error</title></head>"
                 "<body><h1>Internal Server Error</h1></body></html>";
    return reply;
}

ScriptedReply ScriptedReply::notJson() {
    ScriptedReply reply;
    reply.contentType = "text/plain; charset=utf-8";
    reply.body = "this is not JSON";
    return reply;
}

ScriptedReply ScriptedReply::empty() {
    ScriptedReply reply;
    reply.contentType.clear();
    return reply;
}

ScriptedReply ScriptedReply::held() const {
    ScriptedReply copy = *this;
    copy.hold = true;
    return copy;
}

StreamStep StreamStep::chunk(const QByteArray& bytes, int delayMs) {
    StreamStep step;
    step.bytes = bytes;
    step.delayMs = delayMs;
    return step;
}

StreamStep StreamStep::holdPoint() {
    StreamStep step;
    step.kind = Kind::hold;
    return step;
}

StreamStep StreamStep::dropConnection(int delayMs) {
    StreamStep step;
    step.kind = Kind::drop;
    step.delayMs = delayMs;
    return step;
}

ScriptedReply ScriptedReply::streamed(const QList<StreamStep>& steps, const QByteArray& contentType) {
    ScriptedReply reply;
    reply.contentType = contentType;
    reply.stream = steps;
    return reply;
}

struct FakeService::Connection {
    QPointer<QSslSocket> socket;
    QByteArray buffer;
    std::optional<ScriptedReply> held;
    // The steps of the reply being streamed, and where it stands.
    std::optional<QList<StreamStep>> streaming;
    qsizetype step = 0;
    bool pausing = false;   // a step's delay is running
    bool paused = false;    // the step's delay has passed
    bool atHold = false;
};

FakeService::FakeService(QObject* parent) : QObject(parent) {}

FakeService::~FakeService() {
    for (auto& connection : connections_) {
        if (connection->socket) connection->socket->abort();
    }
}

bool FakeService::start(quint16 port) {
    if (server_) return server_->isListening();
    server_ = new QSslServer(this);
    server_->setSslConfiguration(TestTls::shared().serverConfiguration());
    connect(server_, &QSslServer::pendingConnectionAvailable, this, &FakeService::onConnection);
    return server_->listen(QHostAddress::LocalHost, port);
}

quint16 FakeService::port() const { return server_ ? server_->serverPort() : 0; }

QString FakeService::host() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

QString FakeService::baseUrl() const { return QStringLiteral("https://") + host(); }

void FakeService::configure(ServiceEndpoints& endpoints) const {
    nlohmann::json settings = nlohmann::json::object();
    for (const QString& key : ServiceEndpoints::keys()) {
        if (key.endsWith(QLatin1String("Host"))) settings[key.toStdString()] = host().toStdString();
    }
    settings["extraCaFile"] = TestTls::shared().caFilePath().toStdString();
    endpoints.applyJson(QByteArray::fromStdString(settings.dump()), QStringLiteral("fake service"));
}

void FakeService::setReply(const QString& path, const ScriptedReply& reply) {
    handlers_[path] = [reply](const RecordedRequest&) { return reply; };
}

void FakeService::setHandler(const QString& path, Handler handler) { handlers_[path] = std::move(handler); }

void FakeService::setFallback(Handler handler) { fallback_ = std::move(handler); }

void FakeService::setPrefixHandler(const QString& prefix, Handler handler) {
    prefixHandlers_.append({prefix, std::move(handler)});
}

void FakeService::clearReplies() { handlers_.clear(); }

QList<RecordedRequest> FakeService::requestsTo(const QString& path) const {
    QList<RecordedRequest> found;
    for (const RecordedRequest& r : requests_) {
        if (r.path == path) found.append(r);
    }
    return found;
}

int FakeService::streamsAtHoldPoint() const {
    int count = 0;
    for (const auto& connection : connections_) count += (connection->streaming && connection->atHold) ? 1 : 0;
    return count;
}

int FakeService::openStreams() const {
    int count = 0;
    for (const auto& connection : connections_) {
        count += (connection->streaming && connection->socket) ? 1 : 0;
    }
    return count;
}

void FakeService::releaseStreams() {
    std::vector<Connection*> waiting;
    for (const auto& connection : connections_) {
        if (connection->streaming && connection->atHold) waiting.push_back(connection.get());
    }
    for (Connection* connection : waiting) {
        connection->atHold = false;
        ++connection->step;
        advanceStream(connection);
    }
}

bool FakeService::isLive(const Connection* connection) const {
    for (const auto& c : connections_) {
        if (c.get() == connection) return !c->socket.isNull();
    }
    return false;
}

void FakeService::advanceStream(Connection* connection) {
    while (connection->streaming && connection->socket) {
        QSslSocket* socket = connection->socket;
        const QList<StreamStep>& steps = *connection->streaming;
        if (connection->step >= steps.size()) {
            socket->write("0\r\n\r\n");
            connection->streaming.reset();
            connection->step = 0;
            onReadable(connection);  // requests that queued up behind the stream
            return;
        }
        const StreamStep& step = steps[connection->step];
        if (step.delayMs > 0 && !connection->paused) {
            if (connection->pausing) return;
            connection->pausing = true;
            QTimer::singleShot(step.delayMs, this, [this, connection] {
                if (!isLive(connection)) return;
                connection->pausing = false;
                connection->paused = true;
                advanceStream(connection);
            });
            return;
        }
        connection->paused = false;
        switch (step.kind) {
        case StreamStep::Kind::hold:
            connection->atHold = true;
            return;
        case StreamStep::Kind::drop:
            connection->streaming.reset();
            socket->abort();
            return;
        case StreamStep::Kind::bytes:
            // An empty chunk would end the body: nothing to send.
            if (!step.bytes.isEmpty()) {
                socket->write(QByteArray::number(step.bytes.size(), 16) + "\r\n" + step.bytes + "\r\n");
                socket->flush();
            }
            ++connection->step;
            break;
        }
    }
}

int FakeService::heldCount() const {
    int count = 0;
    for (const auto& connection : connections_) count += connection->held.has_value() ? 1 : 0;
    return count;
}

void FakeService::releaseHeld() {
    std::vector<Connection*> waiting;
    for (const auto& connection : connections_) {
        if (connection->held) waiting.push_back(connection.get());
    }
    for (Connection* connection : waiting) {
        ScriptedReply reply = *connection->held;
        connection->held.reset();
        reply.hold = false;
        send(connection, reply);
        onReadable(connection);  // requests that queued up behind it
    }
}

bool FakeService::releaseHeldMatching(const QByteArray& bodyPart) {
    for (const auto& connection : connections_) {
        if (!connection->held || !connection->held->body.contains(bodyPart)) continue;
        ScriptedReply reply = *connection->held;
        connection->held.reset();
        reply.hold = false;
        Connection* target = connection.get();
        send(target, reply);
        onReadable(target);
        return true;
    }
    return false;
}

bool FakeService::waitForRequests(int count, int timeoutMs) const {
    return waitUntil([this, count] { return requests_.size() >= count; }, timeoutMs);
}

quint16 FakeService::refusedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void FakeService::onConnection() {
    std::erase_if(connections_, [](const auto& c) { return c->socket.isNull(); });
    while (QTcpSocket* pending = server_->nextPendingConnection()) {
        auto* socket = qobject_cast<QSslSocket*>(pending);
        if (!socket) {
            pending->deleteLater();
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        Connection* raw = connection.get();
        connections_.push_back(std::move(connection));
        connect(socket, &QSslSocket::readyRead, this, [this, raw] { onReadable(raw); });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        onReadable(raw);
    }
}

void FakeService::onReadable(Connection* connection) {
    if (!connection->socket) return;
    connection->buffer.append(connection->socket->readAll());
    while (!connection->held && !connection->streaming && connection->socket) {
        QByteArray& buffer = connection->buffer;
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) return;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() < 3) {
            connection->socket->abort();
            return;
        }
        RecordedRequest request;
        request.method = requestLine[0];
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0) request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        const qsizetype bodyStart = headEnd + 4;
        qsizetype consumed = 0;
        if (request.header("transfer-encoding").value_or(QByteArray()).toLower().contains("chunked")) {
            const qsizetype used = decodeChunked(buffer, bodyStart, request.body);
            if (used < 0) return;
            consumed = bodyStart + used;
        } else {
            const qsizetype length = request.header("content-length").value_or("0").toLongLong();
            if (buffer.size() < bodyStart + length) return;
            request.body = buffer.mid(bodyStart, length);
            consumed = bodyStart + length;
        }
        buffer.remove(0, consumed);

        const QByteArray target = requestLine[1];
        const qsizetype question = target.indexOf('?');
        request.path = QUrl::fromPercentEncoding(question < 0 ? target : target.left(question));
        if (question >= 0) request.query = QUrlQuery(QString::fromUtf8(target.mid(question + 1)));
        const QByteArray contentType = request.header("content-type").value_or(QByteArray());
        if (contentType.toLower().startsWith("multipart/form-data")) {
            if (auto boundary = headerParameter(contentType, "boundary")) {
                request.parts = parseMultipart(request.body, *boundary);
            }
        } else if (!request.body.isEmpty()) {
            auto parsed = nlohmann::json::parse(request.body.constData(),
                                                request.body.constData() + request.body.size(), nullptr, false);
            if (!parsed.is_discarded()) request.json = std::move(parsed);
        }

        requests_.append(request);
        emit requestReceived(request);

        ScriptedReply reply;
        const auto prefixed = std::find_if(prefixHandlers_.begin(), prefixHandlers_.end(),
                                           [&](const auto& entry) { return request.path.startsWith(entry.first); });
        if (auto handler = handlers_.find(request.path); handler != handlers_.end()) {
            reply = (*handler)(request);
        } else if (prefixed != prefixHandlers_.end()) {
            reply = prefixed->second(request);
        } else if (fallback_) {
            reply = fallback_(request);
        } else {
            reply = ScriptedReply::refusal(QStringLiteral("no such path"));
            reply.status = 404;
        }
        answer(connection, request, reply);
    }
}

void FakeService::answer(Connection* connection, const RecordedRequest&, const ScriptedReply& reply) {
    if (reply.hold) {
        connection->held = reply;
        return;
    }
    send(connection, reply);
}

void FakeService::send(Connection* connection, const ScriptedReply& reply) {
    QSslSocket* socket = connection->socket;
    if (!socket) return;
    if (reply.dropConnection) {
        socket->abort();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty()) head += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& [name, value] : reply.extraHeaders) head += name + ": " + value + "\r\n";
    if (reply.stream) {
        head += "Transfer-Encoding: chunked\r\nCache-Control: no-cache\r\nConnection: keep-alive\r\n\r\n";
        socket->write(head);
        socket->flush();
        connection->streaming = *reply.stream;
        connection->step = 0;
        connection->pausing = connection->paused = connection->atHold = false;
        advanceStream(connection);
        return;
    }
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Connection: keep-alive\r\n\r\n";
    if (reply.cutBodyAt) {
        socket->write(head + reply.body.left(*reply.cutBodyAt));
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    socket->write(head + reply.body);
}
