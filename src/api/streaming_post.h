#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// A POST whose reply is read while it arrives: the AI answer and chat streams.
//
// Every byte of the reply body is handed on at the moment it arrives (never
// after the whole body), then the end is reported exactly once, whatever
// happened: a normal end, a network failure, a time-out, a failure the reader
// itself declared (fail()), or abort(). Reports run on one worker thread, the
// streams' serial queue: the bytes of one request in order, then its end.
// Owners that touch views move to the main thread themselves.
class StreamingPost {
public:
    using HeaderList = QList<QPair<QByteArray, QByteArray>>;

    struct Request {
        QUrl url;
        HeaderList headers;  // sent in this order
        QByteArray body;
        // The request fails when nothing arrives for this long (60 s; tests
        // shorten it). The clock restarts with every arrival.
        int inactivityTimeoutMs = 60000;
        // TLS settings; none: the endpoints' configuration, read by start().
        std::optional<QSslConfiguration> ssl;
    };

    enum class Outcome { finished, failed, timedOut, cancelled };

    struct End {
        Outcome outcome = Outcome::finished;
        QString error;                  // empty when finished
        std::optional<int> httpStatus;  // when a response head arrived
        bool ok() const { return outcome == Outcome::finished; }
    };

    using BytesHandler = std::function<void(const QByteArray& bytes)>;
    using EndHandler = std::function<void(const End& end)>;

    // The handlers live until the end has been reported, then are dropped:
    // whatever they hold stays alive while the request runs.
    StreamingPost(Request request, BytesHandler onBytes, EndHandler onEnd);
    // Does not stop the request: a running stream reports to its end.
    ~StreamingPost();
    StreamingPost(const StreamingPost&) = delete;
    StreamingPost& operator=(const StreamingPost&) = delete;

    // Sends the request; returns at once. Call once, from the main thread.
    void start();
    // Ends the request as cancelled; no bytes are handed on after it returns
    // (unless a handler is running right now on the queue). Any thread.
    void abort();
    // Ends the request as failed with `reason`: a reader that met bytes it
    // cannot take calls it from its bytes handler. Any thread.
    void fail(const QString& reason);

    // True once abort() was called.
    bool isAborted() const;

    // Runs `work` on the streams' queue (tests and owners that need order).
    static void runOnQueue(std::function<void()> work);

private:
    struct State;
    std::shared_ptr<State> state_;
};
