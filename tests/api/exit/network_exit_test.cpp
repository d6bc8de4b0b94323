// Each network access manager runs an HTTP thread beside it. The shared
// services' managers (the REST client, the image cache, the streams' queue)
// must be gone with the application object: a manager left alive keeps its
// thread running through the program's exit, where it meets torn-down
// globals and now and then crashes the program after its work is done.

#include "api/f_network_tool.h"
#include "api/streaming_post.h"
#include "shell/image_download_cache.h"
#include "support/fake_service.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <atomic>
#include <cstdio>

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

} // namespace

int main(int argc, char* argv[]) {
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
        if (networkThreads() == 0) {
            std::fprintf(stderr, "no HTTP thread was started: the check would prove nothing\n");
            return 2;
        }
    }
    if (const int left = networkThreads(); left > 0) {
        std::fprintf(stderr, "%d network thread(s) outlive the application object\n", left);
        return 1;
    }
    std::printf("no network thread outlives the application object\n");
    return 0;
}
