// tolkaro-player-probe FILE HEADROOM_MIB [SINK]
//
// Limits its own address space to what it holds now plus HEADROOM_MIB
// (setrlimit RLIMIT_AS: an allocation beyond it fails, whether or not its
// memory is ever touched), then opens FILE with the sound file player and
// prints one line:
//   "refused"                    the player would not open it;
//   "seconds S"                  the player counted S seconds of sound to
//                                its end (duration() once it is known).
// With a SINK it then plays the file there, moves to its last tenth of a
// second and prints "ended" once the player reports the end. It exits 0
// when it got that far; a reservation beyond the limit ends it otherwise.

#include "platform/audio/sound_file_player.h"

#include <sys/resource.h>

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

// The bytes of address space the process has mapped (VmSize).
long long mappedBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:")) return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// Runs the event loop until `done`; the player's end report comes through it.
void runUntil(QCoreApplication& app, const std::function<bool()>& done) {
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &app, [&] {
        if (done()) app.quit();
    });
    check.start(10);
    if (!done()) app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: tolkaro-player-probe FILE HEADROOM_MIB [SINK]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const long long headroom = std::atoll(argv[2]) * 1024 * 1024;
    const long long mapped = mappedBytes();
    if (mapped < 0 || headroom <= 0) return 2;
    const rlimit limit{rlim_t(mapped + headroom), rlim_t(mapped + headroom)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;

    QString error;
    const std::optional<QString> sink =
        argc >= 4 ? std::optional<QString>(QString::fromLocal8Bit(argv[3])) : std::nullopt;
    auto player = audio::SoundFilePlayer::open(path, sink, &error);
    if (!player) {
        std::printf("refused\n");
        return 0;
    }
    runUntil(app, [&] { return player->durationKnown(); });
    std::printf("seconds %.9f\n", player->duration());
    std::fflush(stdout);
    if (argc < 4) return 0;

    bool ended = false;
    player->setFinishedHandler([&] { ended = true; });
    if (!player->play()) {
        std::printf("no playback\n");
        return 3;
    }
    // Moving reads the file again up to the new place, off the main thread.
    player->setCurrentTime(std::max(0.0, player->duration() - 0.1));
    runUntil(app, [&] { return ended; });
    std::printf("ended\n");
    return 0;
}
