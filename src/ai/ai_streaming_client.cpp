#include "ai/ai_streaming_client.h"

#include "ai/chat_text.h"
#include "ai/show_alert.h"
#include "ai/stream_error_response.h"
#include "api/api_base_url.h"
#include "api/f_network_tool.h"
#include "api/login_session.h"
#include "api/version_header.h"
#include "common/log_levels.h"
#include "common/print_log.h"
#include "platform/appkit/main_queue.h"

#include <nlohmann/json.hpp>

#include <limits>

const QString AIStreamingClient::path = QStringLiteral("/api/Ai/StreamChat");

namespace {

std::atomic<int> inactivityTimeoutMs{60000};

const QString kSessionPrefix = QStringLiteral("session_id:");
const QString kErrorPrefix = QStringLiteral("error:");
const QString kMarker = QStringLiteral("data:");
const QString kOtherDevice = QStringLiteral("该账号已在其他设备登录!");

}  // namespace

std::shared_ptr<AIStreamingClient> AIStreamingClient::make(std::shared_ptr<AIStreamModel> model) {
    return std::shared_ptr<AIStreamingClient>(new AIStreamingClient(std::move(model)));
}

void AIStreamingClient::setInactivityTimeoutMs(int ms) { inactivityTimeoutMs = ms; }

std::optional<StreamingPost::Request> AIStreamingClient::buildRequest(const AIStreamModel& model) {
    const QString address = apiBaseURL() + path;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return std::nullopt;
    StreamingPost::Request request;
    request.url = url;
    request.headers = {{"Version", versionHeaderValue()},
                       {"Accept", "application/json"},
                       {"Content-Type", "application/json"},
                       {"platform", "4"}};
    if (const auto token = loginSession::loginToken()) {
        request.headers.append({"Authorization", "Bearer " + token->toUtf8()});
    }
    const nlohmann::json body = {{"userMessage", model.userMessage.toStdString()}, {"session_id", model.sessionId}};
    request.body = QByteArray::fromStdString(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    request.inactivityTimeoutMs = inactivityTimeoutMs;
    return request;
}

void AIStreamingClient::start() {
    if (post_) return;
    auto request = buildRequest(*model_);
    if (!request) {
        // Nothing can be sent: the turn ends at once with no answer.
        queueComplete();
        return;
    }
    auto self = shared_from_this();
    // The post holds the client until its end has been reported.
    post_ = std::make_unique<StreamingPost>(
        std::move(*request), [self](const QByteArray& bytes) { self->processBuffer(bytes); },
        [self](const StreamingPost::End& end) { self->finishStream(end); });
    post_->start();
}

void AIStreamingClient::queuePiece(const QString& piece, bool printed) {
    auto model = model_;
    ui::MainQueue::async([model, piece, printed] {
        model->responseText += piece;
        if (printed) printLog({QStringLiteral("📌 content: ") + piece});
        if (model->onUpdate) model->onUpdate(piece);
    });
}

void AIStreamingClient::queueComplete() {
    auto model = model_;
    ui::MainQueue::async([model] {
        if (model->didComplete) model->didComplete(model->id, model->responseText, model->sessionId);
    });
}

void AIStreamingClient::processBuffer(const QByteArray& bytes) {
    if (isCancelled_) return;
    buffer_ += decoder_.decode(bytes);

    // A JSON error reply ends the turn; any other object waits as answer text.
    if (buffer_.startsWith(u'{')) {
        const auto error = StreamErrorResponse::decode(buffer_);
        if (error && !error->isSucceed) {
            const QString message = error->message;
            if (message == kOtherDevice) {
                ui::MainQueue::async([] { loginSession::clearSignedInUser(); });
            }
            ui::MainQueue::async([message] { showAlert(message, path); });
            isCancelled_ = true;
            buffer_.clear();
            post_->abort();
            return;
        }
    }

    // Control lines, each consumed whole; what follows one is read in the
    // same arrival so that a marker after it is never taken for answer text.
    while (buffer_.startsWith(kSessionPrefix) || buffer_.startsWith(kErrorPrefix)) {
        const qsizetype lineFeed = buffer_.indexOf(u'\n');
        if (lineFeed < 0) break;
        const QString line = buffer_.left(lineFeed);
        buffer_.remove(0, lineFeed + 1);
        printLog({QStringLiteral("📌 ") + line});
        auto model = model_;
        if (line.startsWith(kSessionPrefix)) {
            ui::MainQueue::async([model, line] { handleSessionLine(model, line); });
        } else {
            ui::MainQueue::async([model, line] { handleErrorLine(model, line); });
        }
    }

    if (!buffer_.startsWith(kSessionPrefix) && !buffer_.startsWith(kErrorPrefix)) {
        const QStringList pieces = buffer_.split(kMarker);
        if (pieces.size() > 1) {
            for (qsizetype i = 0; i + 1 < pieces.size(); ++i) queuePiece(pieces[i], false);
            buffer_ = pieces.last();
        }
    }

    if (buffer_.size() * 3 > maxPendingBytes && buffer_.toUtf8().size() > maxPendingBytes) {
        buffer_.clear();
        isCancelled_ = true;
        post_->fail(QStringLiteral("the chat stream sent more than 1 MiB without a marker or line"));
    }
}

void AIStreamingClient::finishStream(const StreamingPost::End& end) {
    if (end.ok()) {
        printLog({QStringLiteral("✅ 流式连接结束")});
    } else {
        printWarning({QStringLiteral("流式连接错误：") + end.error});
    }
    if (!buffer_.isEmpty()) {
        queuePiece(buffer_, true);
        buffer_.clear();
    }
    queueComplete();
}

void AIStreamingClient::handleSessionLine(const std::shared_ptr<AIStreamModel>& model, const QString& line) {
    QString rest = line;
    rest.remove(kSessionPrefix);
    rest = rest.trimmed();
    if (rest.isEmpty()) return;
    const auto number = parseDecimalInteger(rest);
    // The stored row keeps the id as a 32-bit integer: a larger one cannot
    // be kept, so it is not taken.
    if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max()) return;
    if (model->onSessionid) model->onSessionid(int(*number));
}

void AIStreamingClient::handleErrorLine(const std::shared_ptr<AIStreamModel>& model, const QString& line) {
    QString rest = line;
    rest.remove(kErrorPrefix);
    if (model->onError) model->onError(rest);
}
