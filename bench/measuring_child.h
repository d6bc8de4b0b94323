// Figures taken in a child process of its own, so that no case inherits
// another's heap, and the process's memory fields as /proc tells them.
#pragma once

#include <benchmark/benchmark.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:").
inline double kibField(const char* name) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = name;
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size()));
    return 0;
}

// Runs `measure` in a child process and returns the figures it reports. A
// child that does not end normally, reports fewer figures, or has not
// reported them within `boundSeconds` (then ended) fails the case with what
// happened (nothing is returned).
template <size_t N>
inline std::optional<std::array<double, N>> inChild(benchmark::State& state,
                                             const std::function<std::array<double, N>()>& measure,
                                             int boundSeconds = 600) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        state.SkipWithError("cannot make a pipe for the measuring child");
        return std::nullopt;
    }
    const pid_t pid = fork();
    if (pid == -1) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        state.SkipWithError("cannot start the measuring child");
        return std::nullopt;
    }
    if (pid == 0) {
        close(pipeEnds[0]);
        const std::array<double, N> figures = measure();
        const bool sent = write(pipeEnds[1], figures.data(), sizeof(figures)) == ssize_t(sizeof(figures));
        _exit(sent ? 0 : 3);
    }
    close(pipeEnds[1]);
    std::array<double, N> figures{};
    size_t got = 0;
    bool late = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(boundSeconds);
    while (got < sizeof(figures)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{pipeEnds[0], POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&readable, 1, int(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            late = true;
            kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = read(pipeEnds[0], reinterpret_cast<char*>(figures.data()) + got, sizeof(figures) - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    std::string failure;
    if (late)
        failure = "the measuring child did not report its figures within " + std::to_string(boundSeconds) + " s";
    else if (WIFSIGNALED(status))
        failure = std::string("the measuring child was ended by signal ") + strsignal(WTERMSIG(status));
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        failure = "the measuring child failed, exit status " + std::to_string(WEXITSTATUS(status));
    else if (got < sizeof(figures))
        failure = "the measuring child reported " + std::to_string(got) + " of " + std::to_string(sizeof(figures)) +
                  " bytes of figures";
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return std::nullopt;
    }
    return figures;
}

} // namespace bench
