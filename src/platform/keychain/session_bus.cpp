#include "platform/keychain/session_bus.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

namespace {

// A bus no process can answer on: connecting to it is refused at once.
constexpr const char* kNoBus = "unix:path=/dev/null";

// The socket of the first Unix entry of a D-Bus address list; empty when
// there is none. `abstract` tells an abstract socket name from a path.
std::string unixSocketOf(std::string_view addresses, bool& abstract) {
    while (!addresses.empty()) {
        const size_t end = addresses.find(';');
        std::string_view entry = addresses.substr(0, end);
        addresses = end == std::string_view::npos ? std::string_view() : addresses.substr(end + 1);
        if (entry.substr(0, 5) != "unix:") continue;
        entry.remove_prefix(5);
        while (!entry.empty()) {
            const size_t comma = entry.find(',');
            const std::string_view pair = entry.substr(0, comma);
            entry = comma == std::string_view::npos ? std::string_view() : entry.substr(comma + 1);
            for (const auto& [key, isAbstract] : {std::pair{std::string_view("path="), false},
                                                 std::pair{std::string_view("abstract="), true}}) {
                if (pair.substr(0, key.size()) != key) continue;
                abstract = isAbstract;
                // Escapes (%xx) are left as written: a path that needs them
                // is not checked, and the bus is used as before.
                std::string socket(pair.substr(key.size()));
                return socket.find('%') == std::string::npos ? socket : std::string();
            }
        }
    }
    return {};
}

// Whether the daemon listening on `socket` answers the first words of the
// D-Bus handshake within `bound`.
bool greets(const std::string& socket, bool abstract, std::chrono::milliseconds bound) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    if (socket.size() + offset >= sizeof(address.sun_path)) return true; // not checked
    std::memcpy(address.sun_path + offset, socket.data(), socket.size());
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + socket.size() + (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return true;
    bool answered = true;
    const int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    // A daemon whose queue of connections is full takes none.
    if (connected != 0 && errno == EAGAIN) answered = false;
    // A bus that is not there is refused at once, as it would be later:
    // nothing to bound.
    if (connected == 0) {
        // The credentials byte, then the request to be known by this
        // process's user id (in hex); the daemon answers "OK <guid>" or
        // "REJECTED", either way at once when it runs.
        std::string uid = std::to_string(::getuid()), hex;
        for (const char c : uid) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
            hex += pair;
        }
        const std::string hello = std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\n";
        if (::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) == ssize_t(hello.size())) {
            pollfd wait{fd, POLLIN, 0};
            answered = ::poll(&wait, 1, int(bound.count())) > 0;
        }
    }
    ::close(fd);
    return answered;
}

} // namespace

SessionBus leaveSessionBusThatDoesNotAnswer(std::chrono::milliseconds bound) {
    const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!named || !*named) return SessionBus::unknown;
    bool abstract = false;
    const std::string socket = unixSocketOf(named, abstract);
    if (socket.empty()) return SessionBus::unknown;
    if (greets(socket, abstract, bound)) return SessionBus::answers;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", kNoBus, 1);
    return SessionBus::notAnswering;
}

} // namespace platform
