#pragma once

#include "ai/ai_stream_model.h"
#include "ai/chat_stream_reader.h"
#include "api/streaming_post.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>

// One question of the AI chat: a JSON POST to apiBaseURL() +
// "/api/Ai/StreamChat" whose reply is read as it arrives. The reply is cut
// into answer pieces at every "data:" marker (the last piece is held back
// until the next marker or the end); "session_id:" and "error:" lines at the
// reply's start or after another control line are control lines, and a reply
// that is one JSON object with "isSucceed" false is an error reply (known
// when the reply ends). The same bytes give the same reports however the
// network cuts them.
// Every report runs on the main thread, in arrival order, through the turn's
// closures; didComplete runs exactly once per started request, after every
// piece, however the stream ended.
//
// The reply is read by a ChatStreamReader: decoded as UTF-8 while it
// arrives, in time proportional to its length. More than 1 MiB of text
// without a marker or line, or a reply longer than 4 MiB, ends the turn as
// failed with the text so far. The error reply "该账号已在其他设备登录!"
// signs the user out through the REST client's forced sign-out.
class AIStreamingClient : public std::enable_shared_from_this<AIStreamingClient> {
public:
    static std::shared_ptr<AIStreamingClient> make(std::shared_ptr<AIStreamModel> model);

    // Sends the request; returns at once. Main thread, once. The client keeps
    // itself alive until the end has been reported.
    void start();

    const std::shared_ptr<AIStreamModel>& model() const { return model_; }
    bool isCancelled() const { return isCancelled_; }

    // The request as start() sends it, with the token of loginSession; none
    // when the address cannot be built.
    static std::optional<StreamingPost::Request> buildRequest(const AIStreamModel& model);
    // Inactivity time-out of new clients (60 s; tests shorten it).
    static void setInactivityTimeoutMs(int ms);
    // Text held without a marker or line before the turn fails (1 MiB).
    static constexpr qsizetype maxPendingBytes = ChatStreamReader::maxPendingBytes;
    // The longest reply a turn takes (4 MiB).
    static constexpr qsizetype maxReplyBytes = ChatStreamReader::maxReplyBytes;

    static const QString path;

private:
    explicit AIStreamingClient(std::shared_ptr<AIStreamModel> model) : model_(std::move(model)) {}
    void processBuffer(const QByteArray& bytes);
    void finishStream(const StreamingPost::End& end);
    // Main-thread reports, queued in order.
    void queuePiece(const QString& piece, bool printed);
    void queueComplete();
    static void handleSessionLine(const std::shared_ptr<AIStreamModel>& model, const QString& line);
    static void handleErrorLine(const std::shared_ptr<AIStreamModel>& model, const QString& line);

    // Stream queue only after start().
    std::atomic<bool> isCancelled_{false};
    std::shared_ptr<AIStreamModel> model_;
    std::unique_ptr<StreamingPost> post_;
    ChatStreamReader reader_;
};
