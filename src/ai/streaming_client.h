#pragma once

#include "ai/stream_model.h"
#include "api/stream_line_buffer.h"
#include "api/streaming_post.h"

#include <atomic>
#include <memory>
#include <mutex>

// Asks the AI answer service for one answer: a JSON POST to
// "https://" + aiAnswerHost + "/api/ai/stream", whose reply is read line by
// line as it arrives. Every piece is appended to the model and reported with
// the whole text through its onUpdate; the end (normal, failed, timed out or
// cancelled) is reported once through didComplete, after every piece. Both
// run on the stream queue, not on the main thread. A reply longer than
// maxReplyBytes, or a line longer than 1 MiB, ends the answer as failed with
// the text so far.
class StreamingClient : public std::enable_shared_from_this<StreamingClient> {
public:
    static std::shared_ptr<StreamingClient> make(std::shared_ptr<StreamModel> model);

    // Sends the request; returns at once. Main thread, once.
    void start();
    // No line is read and no onUpdate runs once this returns; the end still
    // follows with the text so far. Any thread.
    void cancel();
    bool isCancelled() const { return isCancelled_; }

    const std::shared_ptr<StreamModel>& model() const { return model_; }

    // The request as start() sends it, with the token of loginSession.
    static StreamingPost::Request buildRequest(const StreamModel& model);
    // Inactivity time-out of new clients (60 s; tests shorten it).
    static void setInactivityTimeoutMs(int ms);
    // The longest reply an answer takes (4 MiB).
    static constexpr qsizetype maxReplyBytes = 4 * 1024 * 1024;

private:
    explicit StreamingClient(std::shared_ptr<StreamModel> model) : model_(std::move(model)) {}
    void received(const QByteArray& bytes);
    void ended(const StreamingPost::End& end);

    std::atomic<bool> isCancelled_{false};
    std::shared_ptr<StreamModel> model_;
    std::unique_ptr<StreamingPost> post_;
    StreamLineBuffer buffer_;  // stream queue only
    qsizetype received_ = 0;   // stream queue only
    std::mutex readMutex_;     // a line is read and reported under it
};
