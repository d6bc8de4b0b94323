// A party's capture thread may hold a meeting session while it writes its
// last frame, and drop the last reference after the application's event loop
// has ended: no turn of the main thread comes to end the session then. The
// application's end must end it all the same, on the main thread, once, as
// the program's main ends its application object.

#include "voice/wr_sdk_meeting_session.h"

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

int main(int argc, char* argv[]) {
    std::atomic<int> ended{0};
    std::atomic<bool> endedOnMain{false};
    const std::thread::id mainThread = std::this_thread::get_id();
    {
        QApplication app(argc, argv);
        const LanguageListModel chinese{"Z", "中文", "zh-CN", "zh-Hans"};
        const LanguageListModel english{"Y", "英语", "en-US", "en"};
        auto session = WRSDKMeetingSession::create(chinese, english, english, chinese, {}, {}, {}, {});
        QObject::connect(&session->tokenManager(), &QObject::destroyed, [&] {
            ++ended;
            endedOnMain = std::this_thread::get_id() == mainThread;
        });
        std::shared_ptr<WRSDKMeetingSession> held = session;  // a frame being written
        session->stop();
        session.reset();
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        app.exec();
        std::thread capture([&] { held.reset(); });
        capture.join();
        if (ended != 0) {
            std::fprintf(stderr, "the session ended on the capture thread\n");
            return 1;
        }
    }  // the application object ends here, as main's does at the program's end
    if (ended != 1) {
        std::fprintf(stderr, "the session ended %d times with the application, not once\n", ended.load());
        return 1;
    }
    if (!endedOnMain) {
        std::fprintf(stderr, "the session did not end on the main thread\n");
        return 1;
    }
    return 0;
}
