#include "ai/ai_streaming_client.h"

#include "ai/chat_text.h"
#include "ai/show_alert.h"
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
    ChatStreamReader::Arrival arrival = reader_.read(bytes);

    for (ChatStreamReader::Event& event : arrival.events) {
        if (event.kind == ChatStreamReader::Event::Kind::piece) {
            queuePiece(event.text, false);
            continue;
        }
        printLog({QStringLiteral("📌 ") + event.text});
        auto model = model_;
        const QString line = event.text;
        if (event.kind == ChatStreamReader::Event::Kind::sessionLine) {
            ui::MainQueue::async([model, line] { handleSessionLine(model, line); });
        } else {
            ui::MainQueue::async([model, line] { handleErrorLine(model, line); });
        }
    }

    if (arrival.failure) {
        isCancelled_ = true;
        post_->fail(*arrival.failure);
    }
}

void AIStreamingClient::finishStream(const StreamingPost::End& end) {
    if (end.ok()) {
        printLog({QStringLiteral("✅ 流式连接结束")});
    } else {
        printWarning({QStringLiteral("流式连接错误：") + end.error});
    }
    if (!isCancelled_) {
        const ChatStreamReader::Arrival rest = reader_.finish();
        if (rest.errorReply) {
            // A reply that was one JSON error object ends the turn with its
            // message and no piece.
            const QString message = *rest.errorReply;
            if (message == kOtherDevice) {
                // The one forced sign-out road: every window of the user
                // closes, sessions stop and the login page shows.
                ui::MainQueue::async([] { FNetworkTool::shared().forceLogout(); });
            }
            ui::MainQueue::async([message] { showAlert(message, path); });
            isCancelled_ = true;
        }
        for (const ChatStreamReader::Event& piece : rest.events) queuePiece(piece.text, true);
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
