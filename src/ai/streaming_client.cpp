/*
 * Runs one streamed answer from request to final text. start() hands the request of buildRequest()
 * to a StreamingPost, received() cuts the arriving bytes into lines and appends the text of each
 * piece to the model, and ended() passes on the text so far. Both handlers capture a shared
 * pointer to the client, so it outlives its creator's reference while the post holds them.
 * isCancelled_ is set and checked under readMutex_, which keeps cancel() and the reporting of a
 * line from overlapping.
 */
#include "ai/streaming_client.h"

#include "ai/answer_stream_line.h"
#include "api/f_network_tool.h"
#include "api/login_session.h"
#include "api/service_endpoints.h"
#include "api/version_header.h"
#include "common/log_levels.h"
#include "common/print_log.h"

#include <nlohmann/json.hpp>

namespace {

std::atomic<int> inactivityTimeoutMs{60000};

}  // namespace

std::shared_ptr<StreamingClient> StreamingClient::make(std::shared_ptr<StreamModel> model) {
    // The constructor is private, so std::make_shared cannot reach it. Shared ownership is
    // required: shared_from_this() in start() throws without it.
    return std::shared_ptr<StreamingClient>(new StreamingClient(std::move(model)));
}

void StreamingClient::setInactivityTimeoutMs(int ms) { inactivityTimeoutMs = ms; }

StreamingPost::Request StreamingClient::buildRequest(const StreamModel& model) {
    StreamingPost::Request request;
    // Always HTTPS, and only to the answer host: the token goes nowhere else.
    const QString address = QStringLiteral("https://") + ServiceEndpoints::shared().aiAnswerHost +
                            QStringLiteral("/api/ai/stream");
    request.url = QUrl(address);
    request.headers = {{"Version", versionHeaderValue()},
                       {"Accept", "application/json"},
                       {"Content-Type", "application/json"},
                       {"platform", "4"}};
    if (const auto token = loginSession::loginToken()) {
        request.headers.append({"Authorization", "Bearer " + token->toUtf8()});
    }
    const nlohmann::json body = {{"type", model.type},
                                 {"txt", model.txt.toStdString()},
                                 {"role", model.role.toStdString()},
                                 {"original_language", model.original_language.toStdString()},
                                 {"trans_language", model.trans_language.toStdString()}};
    // With "replace", invalid UTF-8 in the texts becomes U+FFFD; the default handler would make
    // dump() throw.
    request.body = QByteArray::fromStdString(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    // Copied here, so a later setInactivityTimeoutMs() affects only requests built after it.
    request.inactivityTimeoutMs = inactivityTimeoutMs;
    return request;
}

void StreamingClient::start() {
    if (post_) return;
    auto self = shared_from_this();
    // The post holds the client until its end has been reported.
    post_ = std::make_unique<StreamingPost>(
        buildRequest(*model_), [self](const QByteArray& bytes) { self->received(bytes); },
        [self](const StreamingPost::End& end) { self->ended(end); });
    post_->start();
}

void StreamingClient::cancel() {
    {
        // Waits for a line that is just being reported; the next line finds the flag set under the
        // same mutex.
        std::lock_guard lock(readMutex_);
        isCancelled_ = true;
    }
    if (post_) post_->abort();
}

void StreamingClient::received(const QByteArray& bytes) {
    // Counts the whole reply, not just what waits in buffer_, so many short lines reach the limit
    // of 4194304 bytes too.
    received_ += bytes.size();
    if (received_ > maxReplyBytes) {
        {
            std::lock_guard lock(readMutex_);
            isCancelled_ = true;
        }
        buffer_.clear();
        post_->fail(QStringLiteral("the answer stream is longer than %1 MiB").arg(maxReplyBytes / (1024 * 1024)));
        return;
    }
    buffer_.append(bytes);
    while (auto line = buffer_.takeLine()) {
        std::lock_guard lock(readMutex_);
        if (isCancelled_) return;
        const AnswerStreamLine parsed = AnswerStreamLine::parse(*line);
        if (parsed.kind == AnswerStreamLine::Kind::end) return;
        if (parsed.kind != AnswerStreamLine::Kind::piece) continue;
        const QString whole = model_->appendResponse(parsed.content);
        if (auto update = model_->onUpdate()) update(whole);
    }
    if (buffer_.overflowed()) {
        buffer_.clear();
        post_->fail(QStringLiteral("a line of the answer stream exceeds 1 MiB"));
    }
}

void StreamingClient::ended(const StreamingPost::End& end) {
    if (end.ok()) {
        printLog({QStringLiteral("✅ 流式连接结束")});
    } else {
        printWarning({QStringLiteral("流式连接错误：") + end.error});
    }
    if (auto complete = model_->didComplete()) complete(model_->id, model_->responseText());
}
