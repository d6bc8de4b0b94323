// Each network access manager runs an HTTP thread beside it. The shared
// services' managers (the REST client, the image cache, the streams' queue)
// must be gone with the application object: a manager left alive keeps its
// thread running through the program's exit, where it meets torn-down
// globals and now and then crashes the program after its work is done.
//
// A stream still waiting for its answer when the application ends is
// cancelled then: its owner (held by the stream's handlers while it owns the
// stream) is freed, and hears the end as cancelled.

#include "api/f_network_tool.h"
#include "api/streaming_post.h"
#include "shell/image_download_cache.h"
#include "support/fake_service.h"
#include "support/temporary_home.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

// Threads of this process named as Qt names a manager's HTTP thread
// ("QNetworkAccessManager thread", cut to 15 characters by the kernel).
int networkThreads() {
    int count = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("QNetworkAccessM"))
            ++count;
    }
    return count;
}

// The HTTP threads still listed once those that were ending have left. A
// manager's end stops its thread and waits until the thread says it is done;
// the thread (a detached one) then still runs its own exit for a moment,
// and the kernel lists it until that is over. A thread whose manager is
// still alive waits in its event loop and never leaves, so ten seconds
// tell the two apart on any machine.
int networkThreadsLeftAfterTheirEnd() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int left = networkThreads();
    while (left > 0 && std::chrono::steady_clock::now() < deadline) {
        ::usleep(1000);
        left = networkThreads();
    }
    return left;
}

// A listener on 127.0.0.1 that takes a connection and never answers it.
struct SilentPeer {
    int listener = -1;
    int accepted = -1;
    quint16 port = 0;

    SilentPeer() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 4) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
    }
    ~SilentPeer() {
        if (accepted >= 0) ::close(accepted);
        if (listener >= 0) ::close(listener);
    }
    bool tookConnection() {
        if (accepted < 0) accepted = ::accept(listener, nullptr, nullptr);
        return accepted >= 0;
    }
};

// Owns a stream whose handlers hold the owner, as the AI clients do.
struct StreamOwner {
    std::unique_ptr<StreamingPost> post;
};

} // namespace

int main(int argc, char* argv[]) {
    const TemporaryHome home;
    // Outlives the application object, so the stream is still waiting when
    // the application ends.
    SilentPeer silent;
    if (silent.port == 0) {
        std::fprintf(stderr, "no listener on 127.0.0.1\n");
        return 2;
    }
    std::weak_ptr<StreamOwner> waitingOwner;
    std::atomic<int> waitingEnd{-1};
    {
        QApplication app(argc, argv);
        QStandardPaths::setTestModeEnabled(true);
        const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(FakeService::refusedPort());

        int ends = 0;
        FNetworkTool::shared().request(nowhere + QStringLiteral("/api/x"), HTTPMethod::get, nlohmann::json::object(),
                                       [&](FResponseStatus, std::optional<nlohmann::json>, std::optional<QString>) { ++ends; });
        ImageDownloadCache::shared().load(nowhere + QStringLiteral("/a.png"), &app,
                                          [&](std::optional<ui::Image>) { ++ends; });
        std::atomic<int> streamEnds = 0;
        StreamingPost::Request post;
        post.url = QUrl(nowhere + QStringLiteral("/stream"));
        StreamingPost stream(post, nullptr, [&](const StreamingPost::End&) { ++streamEnds; });
        stream.start();
        if (!waitUntil([&] { return ends == 2 && streamEnds == 1; }, 30000)) {
            std::fprintf(stderr, "the requests did not end\n");
            return 2;
        }

        auto owner = std::make_shared<StreamOwner>();
        StreamingPost::Request silentRequest;
        silentRequest.url = QUrl(QStringLiteral("http://127.0.0.1:%1/stream").arg(silent.port));
        owner->post = std::make_unique<StreamingPost>(
            silentRequest, [owner](const QByteArray&) {},
            [owner, &waitingEnd](const StreamingPost::End& end) { waitingEnd = int(end.outcome); });
        owner->post->start();
        waitingOwner = owner;
        owner.reset();
        if (!waitUntil([&] { return silent.tookConnection(); }, 30000)) {
            std::fprintf(stderr, "the waiting stream never connected\n");
            return 2;
        }
        if (networkThreads() == 0) {
            std::fprintf(stderr, "no HTTP thread was started: the check would prove nothing\n");
            return 2;
        }
    }
    if (const int left = networkThreadsLeftAfterTheirEnd(); left > 0) {
        std::fprintf(stderr, "%d network thread(s) outlive the application object\n", left);
        return 1;
    }
    if (waitingEnd != int(StreamingPost::Outcome::cancelled)) {
        std::fprintf(stderr, "the waiting stream did not end as cancelled (outcome %d)\n", int(waitingEnd));
        return 1;
    }
    if (!waitingOwner.expired()) {
        std::fprintf(stderr, "the waiting stream's owner outlives the application object\n");
        return 1;
    }
    std::printf("no network thread or waiting stream outlives the application object\n");
    return 0;
}
