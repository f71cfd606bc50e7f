#pragma once
// Plain POSIX TCP clients for tests of the loopback servers' limits: they
// can stay silent, trickle, or hold a descriptor open, and every read has a
// guard so a server that keeps quiet fails the test instead of hanging it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace pendro::testing {

class RawConnection {
public:
    // Connects to 127.0.0.1:port; connected() says whether that worked.
    explicit RawConnection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (fd_ < 0) return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    RawConnection(RawConnection&& other) noexcept : fd_(other.fd_), connected_(other.connected_) { other.fd_ = -1; }

    bool connected() const { return connected_; }

    // False once the server has gone.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    struct Ending {
        std::string received;  // everything the server sent before the end
        bool closed = false;   // the server closed or reset it; false: the guard ran out
    };
    // Reads until the server ends the connection, at most for `guard`.
    Ending read_until_closed(std::chrono::milliseconds guard = std::chrono::seconds(30)) {
        return read([](const std::string&) { return false; }, guard);
    }
    // Reads until what the server sent holds `text`, or it ended, at most for `guard`.
    Ending read_until(std::string_view text, std::chrono::milliseconds guard = std::chrono::seconds(30)) {
        return read([text](const std::string& got) { return got.find(text) != std::string::npos; }, guard);
    }

private:
    template <class Enough>
    Ending read(Enough enough, std::chrono::milliseconds guard) {
        Ending ending;
        const auto give_up = std::chrono::steady_clock::now() + guard;
        char buffer[4096];
        while (!enough(ending.received)) {
            const auto left = give_up - std::chrono::steady_clock::now();
            if (left <= std::chrono::milliseconds(0)) break;
            const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
            timeval timeout{static_cast<time_t>(micros / 1'000'000), static_cast<suseconds_t>(micros % 1'000'000)};
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0) {
                ending.received.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            ending.closed = true;  // 0: closed; an error: reset
            break;
        }
        return ending;
    }

    int fd_ = -1;
    bool connected_ = false;
};

// The descriptors this process has open.
inline std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Lowers the process's descriptor limit for the life of the object, the
// way a desktop session's usual 1,024 bounds the app.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
};

}  // namespace pendro::testing
