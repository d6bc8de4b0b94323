#include "api/streaming_post.h"

#include "api/service_endpoints.h"
#include "api/single_send_body.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// The streams' serial queue: one thread with its own event loop and network
// access manager, made on first use and stopped when the application ends.
class StreamQueue {
public:
    static StreamQueue& shared() {
        static StreamQueue* queue = [] {
            auto* made = new StreamQueue();
            qAddPostRoutine([] { shared().stop(); });
            return made;
        }();
        return *queue;
    }

    void post(std::function<void()> work) {
        QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
    }

    // Runs on the queue thread as the application ends, before the manager
    // goes. Main thread, before the first request.
    void setBeforeStop(void (*work)()) { beforeStop_ = work; }

    // Queue thread only.
    QNetworkAccessManager* manager() {
        if (!manager_) manager_ = new QNetworkAccessManager(context_);
        return manager_;
    }

private:
    StreamQueue() {
        thread_.setObjectName(QStringLiteral("tolkaro.stream"));
        context_ = new QObject();
        context_->moveToThread(&thread_);
        QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
        thread_.start();
    }

    // Requests still running end first (see beforeStop_). Then the manager,
    // in its own thread: it runs an HTTP thread of its own that would
    // otherwise live on past the application object.
    void stop() {
        QMetaObject::invokeMethod(
            context_,
            [this] {
                if (beforeStop_) beforeStop_();
                delete manager_;
                manager_ = nullptr;
            },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    QThread thread_;
    QObject* context_ = nullptr;
    QNetworkAccessManager* manager_ = nullptr;
    void (*beforeStop_)() = nullptr;
};

bool isNetworkFailure(QNetworkReply::NetworkError error, bool hasStatus) {
    if (error == QNetworkReply::NoError) return false;
    // A response with an error status is a reply like any other: the reader
    // decides what its body means.
    const int code = static_cast<int>(error);
    const bool statusError = (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
    return !(hasStatus && statusError);
}

}  // namespace

struct StreamingPost::State : std::enable_shared_from_this<State> {
    // Every request between start() and its reported end. A request still
    // running when the application ends is cancelled then: its handlers hold
    // their owners, which hold the request, and only a reported end lets
    // both go.
    struct Running {
        std::mutex mutex;
        std::vector<std::weak_ptr<State>> states;
    };
    static Running& running() {
        static auto* made = new Running();
        return *made;
    }
    static void track(const std::shared_ptr<State>& state) {
        Running& all = running();
        std::lock_guard lock(all.mutex);
        std::erase_if(all.states, [](const auto& weak) { return weak.expired(); });
        all.states.push_back(state);
    }
    void untrack() {
        Running& all = running();
        std::lock_guard lock(all.mutex);
        std::erase_if(all.states, [this](const auto& weak) {
            const auto strong = weak.lock();
            return !strong || strong.get() == this;
        });
    }
    // Queue thread.
    static void cancelRunning() {
        std::vector<std::shared_ptr<State>> states;
        {
            Running& all = running();
            std::lock_guard lock(all.mutex);
            for (const auto& weak : all.states) {
                if (auto strong = weak.lock()) states.push_back(std::move(strong));
            }
            all.states.clear();
        }
        for (const auto& state : states) {
            state->aborted = true;
            state->stopped = true;
            state->finish({});
        }
    }

    Request request;
    BytesHandler onBytes;
    EndHandler onEnd;

    std::atomic<bool> aborted{false};
    std::atomic<bool> stopped{false};  // aborted or failed: bytes are dropped
    std::mutex mutex;
    std::optional<QString> failure;  // guarded by mutex

    // Queue thread only.
    QNetworkReply* reply = nullptr;
    QTimer* timer = nullptr;
    bool began = false;
    bool ended = false;
    bool timedOut = false;

    void begin() {
        began = true;
        if (stopped) {
            finish({});
            return;
        }
        QNetworkRequest http(request.url);
        for (const auto& [name, value] : request.headers) http.setRawHeader(name, value);
        http.setSslConfiguration(request.ssl.value_or(QSslConfiguration::defaultConfiguration()));
        // The token in the headers goes to this address only.
        http.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // A question is asked once: a connection that drops before the
        // reply ends the stream, with no copy sent again.
        auto* once = new SingleSendBody(request.body);
        once->prepare(http);
        reply = StreamQueue::shared().manager()->post(http, once);
        once->setParent(reply);

        timer = new QTimer(reply);
        timer->setSingleShot(true);
        timer->setInterval(request.inactivityTimeoutMs);
        auto self = shared_from_this();
        QObject::connect(timer, &QTimer::timeout, reply, [self] {
            self->timedOut = true;
            if (self->reply) self->reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [self] {
            if (self->timer) self->timer->start();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [self] { self->arrive(); });
        QObject::connect(reply, &QNetworkReply::finished, reply, [self] { self->finish({}); });
        timer->start();
    }

    void arrive() {
        if (!reply) return;
        const QByteArray bytes = reply->readAll();
        if (timer) timer->start();
        if (stopped || bytes.isEmpty() || !onBytes) return;
        onBytes(bytes);
    }

    void interrupt() {
        if (ended) return;
        if (reply) {
            reply->abort();  // leads to finished
        } else if (began) {
            finish({});
        }
    }

    void finish(End) {
        if (ended) return;
        ended = true;
        End end;
        if (reply) {
            if (reply->bytesAvailable() > 0) arrive();
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (status.isValid()) end.httpStatus = status.toInt();
            const QNetworkReply::NetworkError error = reply->error();
            if (isNetworkFailure(error, end.httpStatus.has_value())) {
                end.outcome = Outcome::failed;
                end.error = reply->errorString();
            }
            reply->disconnect();
            reply->deleteLater();
            reply = nullptr;
            timer = nullptr;
        }
        std::optional<QString> declared;
        {
            std::lock_guard lock(mutex);
            declared = failure;
        }
        if (aborted) {
            end.outcome = Outcome::cancelled;
            end.error = QStringLiteral("cancelled");
        } else if (declared) {
            end.outcome = Outcome::failed;
            end.error = *declared;
        } else if (timedOut) {
            end.outcome = Outcome::timedOut;
            end.error = QStringLiteral("The request timed out.");
        }
        EndHandler report = std::move(onEnd);
        onEnd = nullptr;
        onBytes = nullptr;
        untrack();
        if (report) report(end);
    }
};

StreamingPost::StreamingPost(Request request, BytesHandler onBytes, EndHandler onEnd)
    : state_(std::make_shared<State>()) {
    state_->request = std::move(request);
    state_->onBytes = std::move(onBytes);
    state_->onEnd = std::move(onEnd);
}

StreamingPost::~StreamingPost() = default;

void StreamingPost::start() {
    if (!state_->request.ssl) state_->request.ssl = ServiceEndpoints::shared().sslConfiguration();
    StreamQueue::shared().setBeforeStop(&State::cancelRunning);
    State::track(state_);
    auto state = state_;
    StreamQueue::shared().post([state] { state->begin(); });
}

void StreamingPost::abort() {
    state_->aborted = true;
    state_->stopped = true;
    auto state = state_;
    StreamQueue::shared().post([state] { state->interrupt(); });
}

void StreamingPost::fail(const QString& reason) {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->failure) state_->failure = reason;
    }
    state_->stopped = true;
    auto state = state_;
    StreamQueue::shared().post([state] { state->interrupt(); });
}

bool StreamingPost::isAborted() const { return state_->aborted; }

void StreamingPost::runOnQueue(std::function<void()> work) { StreamQueue::shared().post(std::move(work)); }
