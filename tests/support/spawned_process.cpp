/*
 * Runs a child with posix_spawnp and collects its standard output through a pipe. `output_` is
 * open until end of file and `ended_` says the child has been reaped; waiting, reading and
 * destruction all go by these two.
 */
#include "spawned_process.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace testsupport {

SpawnedProcess::SpawnedProcess(const QString& program, const QStringList& arguments, const QString& inputPath) {
    int fds[2];
    // Close-on-exec keeps both ends out of the child; the copy that dup2 makes as descriptor 1
    // does not inherit the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<QByteArray> bytes{program.toLocal8Bit()};
    for (const auto& argument : arguments) bytes.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    // Pointers into `bytes`, taken only once it is complete, as growing it could move the strings.
    for (auto& b : bytes) argv.push_back(b.data());
    argv.push_back(nullptr);
    const QByteArray input = inputPath.isEmpty() ? QByteArray("/dev/null") : inputPath.toLocal8Bit();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.constData(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // `pid_` and `output_` stay -1, so every later wait fails at once.
    if (rc != 0) {
        ::close(fds[0]);
        return;
    }
    pid_ = pid;
    // Non-blocking, so that readAvailable() returns on an empty pipe and does not wait for the
    // child.
    output_ = fds[0];
    ::fcntl(output_, F_SETFL, ::fcntl(output_, F_GETFL) | O_NONBLOCK);
}

SpawnedProcess::~SpawnedProcess() {
    // Once reaped, the pid may belong to another process and must not be signalled.
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
}

void SpawnedProcess::readAvailable() {
    if (output_ < 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n > 0) {
            out_.append(buffer, n);
            continue;
        }
        if (n == 0) {  // every writer has closed it
            ::close(output_);
            output_ = -1;
        }
        return;
    }
}

bool SpawnedProcess::waitForFinished(int ms) {
    if (pid_ <= 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!ended_) {
        readAvailable();
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            ended_ = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Checked after waitpid, so even a wait of 0 ms notices a child that has ended.
        if (left.count() <= 0) return false;
        // Sleeps until output comes or 10 ms pass: an ended child is seen only
        // through waitpid, which has no descriptor to wait on here.
        pollfd fd{output_, POLLIN, 0};
        ::poll(&fd, output_ >= 0 ? 1 : 0, int(std::min<long long>(left.count(), 10)));
    }
    // What the child wrote between the last read and its end is still in the pipe.
    readAvailable();
    return true;
}

// Hands over what has gathered and empties the buffer, so the next call returns only newer output.
QByteArray SpawnedProcess::readAllStandardOutput() {
    readAvailable();
    return std::exchange(out_, {});
}

}  // namespace testsupport
