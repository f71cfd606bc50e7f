/*
 * Lets one process per user own a Unix socket and passes later launches' command lines to it.
 * acquire first connects as a client: an acknowledged message ends the launch's attempt, and when
 * nobody answers it clears the path, binds it and starts a thread that serves clients. Both ends
 * check the peer's user id before any data is sent or read. If the socket cannot be had, the
 * caller still gets an instance, without listener or thread.
 */
#include "platform/single_instance.h"

#include "base/logging.h"
#include "base/panic.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace pendro::platform {

namespace {

constexpr std::string_view kTarget = "pendro_lib::platform::single_instance";
constexpr char kAck = '\n';

bool fill_address(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const auto& text = path.native();
    // The terminating zero has to fit too: with Linux's 108-byte sun_path, 107 characters pass and
    // 108 are refused.
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

enum class HandOver { done, nobody_there, owner_silent, stranger };

// Sends our command line to a running owner and waits for its answer.
HandOver hand_over(const std::filesystem::path& path, const Handoff& self) {
    sockaddr_un address{};
    if (!fill_address(path, address)) return HandOver::nobody_there;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return HandOver::nobody_there;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return HandOver::nobody_there;
    }
    // The command line carries sign-in returns and invitation tokens: our own user's listener or nobody.
    ucred peer{};
    socklen_t length = sizeof peer;
    // On a connecting socket the kernel reports who called listen(), so the owner is identified
    // before a byte is sent.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
        ::close(fd);
        return HandOver::stranger;
    }
    timeval timeout{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const std::string message = handoff_message(self);
    char ack = 0;
    // A successful write only means the kernel took the bytes. The answer byte shows that the
    // owner parsed them; an owner that closes without it, or takes longer than a second, counts as
    // silent.
    const bool ok = write_all(fd, message) && ::read(fd, &ack, 1) == 1 && ack == kAck;
    ::close(fd);
    return ok ? HandOver::done : HandOver::owner_silent;
}

}  // namespace

// dump escapes newlines inside strings, so the appended one is the only raw newline and can mark
// the end of the message.
std::string handoff_message(const Handoff& handoff) {
    // A file name from the command line need not be UTF-8; JSON text must be.
    return nlohmann::json{{"args", handoff.args}, {"cwd", handoff.cwd}}.dump(-1, ' ', false,
                                                                             nlohmann::json::error_handler_t::replace) +
           "\n";
}

std::optional<Handoff> read_handoff(std::string_view line) {
    const auto message = nlohmann::json::parse(line, nullptr, false);
    if (!message.is_object()) return std::nullopt;
    const auto args = message.find("args");
    if (args == message.end() || !args->is_array()) return std::nullopt;
    Handoff handoff;
    for (const auto& a : *args)
        if (a.is_string()) handoff.args.push_back(a.get<std::string>());
    if (const auto cwd = message.find("cwd"); cwd != message.end() && cwd->is_string())
        handoff.cwd = cwd->get<std::string>();
    return handoff;
}

// The listener, path and callback are set before the thread starts and not changed afterwards, so
// it reads them without a lock.
struct SingleInstance::Impl {
    std::filesystem::path path;
    int listener = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;
    OnSecondInstance on_second;

    void serve() {
        while (!stopping) {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (errno == EINTR) continue;
                return;  // the listener was shut down
            }
            // Clients are served one at a time, so a slow callback holds up the next launch. The
            // guard keeps a panic in receive from ending the loop or skipping the close.
            guarded([&] { receive(client); });
            ::close(client);
        }
    }

    void receive(int client) {
        // Only our own user can reach the socket; still, refuse anyone else.
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) return;
        timeval timeout{2, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::string text;
        char buffer[4096];
        // A read may end anywhere in the message, so text grows until a newline shows up. The size
        // is checked before each read, so the 1 MiB cap can be passed by up to 4095 bytes.
        while (text.find('\n') == std::string::npos && text.size() < 1 << 20) {
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) return;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        auto handoff = read_handoff(std::string_view(text).substr(0, text.find('\n')));
        if (!handoff) return;
        // Answered before the callback runs: the other launch waits only a second and would take a
        // slow callback for a silent owner.
        write_all(client, std::string(1, kAck));
        if (on_second) on_second(std::move(*handoff));
    }

    bool listen_at(int& error) {
        sockaddr_un address{};
        if (!fill_address(path, address)) {
            error = ENAMETOOLONG;
            return false;
        }
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener < 0) {
            error = errno;
            return false;
        }
        // Owner-only from the moment the socket exists.
        const mode_t previous = ::umask(0177);
        // bind creates the socket file with mode 0777 & ~0177 = 0600. It fails with EADDRINUSE
        // when the name exists, even for a dead socket, which is why acquire unlinks first.
        const int bound = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::umask(previous);
        if (bound != 0 || ::listen(listener, 8) != 0) {
            error = errno;
            ::close(listener);
            listener = -1;
            return false;
        }
        return true;
    }
};

std::filesystem::path SingleInstance::default_socket_path(std::string_view identifier, std::string& refusal) {
    refusal.clear();
    const auto socket_name = std::string(identifier) + ".sock";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') return std::filesystem::path(runtime) / socket_name;
    // Anyone may make this name in the shared temp folder first.
    std::error_code ec;
    const auto dir = std::filesystem::temp_directory_path(ec) / ("pendro-" + std::to_string(::getuid()));
    // The umask can take bits away from mkdir's mode; the chmod sets exactly 0700, which the check
    // below demands. A folder that already exists is only checked, not changed.
    if (::mkdir(dir.c_str(), 0700) == 0) {
        ::chmod(dir.c_str(), 0700);
    } else if (errno != EEXIST) {
        refusal = fmt::format("cannot make {}: {}", dir.string(), std::strerror(errno));
        return {};
    }
    struct stat st {};
    // lstat does not follow a symbolic link, so a link under this name is refused even when it
    // points to a folder of ours.
    if (::lstat(dir.c_str(), &st) != 0)
        refusal = fmt::format("cannot read {}: {}", dir.string(), std::strerror(errno));
    else if (!S_ISDIR(st.st_mode))
        refusal = fmt::format("{} is not a folder", dir.string());
    else if (st.st_uid != ::getuid())
        refusal = fmt::format("{} belongs to another user (uid {})", dir.string(), st.st_uid);
    else if ((st.st_mode & 07777) != 0700)
        refusal = fmt::format("{} is open to others (mode {:o})", dir.string(), st.st_mode & 07777);
    if (!refusal.empty()) return {};
    return dir / socket_name;
}

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::filesystem::path& socket_path, const Handoff& self,
                                                        OnSecondInstance on_second, bool& handed_over) {
    handed_over = false;
    auto impl = std::make_unique<Impl>();
    impl->path = socket_path;
    impl->on_second = std::move(on_second);
    // One deadline for both kinds of retry, a silent owner and a lost bind. An owner that accepts
    // but never answers costs about 1.1 s a try, so the third try, ending near 3.2 s, is the last
    // before the path is taken over.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (true) {
        switch (hand_over(socket_path, self)) {
            case HandOver::done: handed_over = true; return nullptr;
            case HandOver::owner_silent:
                // An owner that is exiting: wait for it to let go.
                if (std::chrono::steady_clock::now() < give_up) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    continue;
                }
                break;
            case HandOver::nobody_there: break;
            case HandOver::stranger:
                log::warn(kTarget, "single_instance · {} is held by another user: running without the hand-off",
                          socket_path.string());
                return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
        }
        ::unlink(socket_path.c_str());  // a socket nobody listens on is stale
        int error = 0;
        if (impl->listen_at(error)) break;
        // Another launch bound the path between our unlink and bind; the next round tries to hand
        // over to it.
        if (error == EADDRINUSE && std::chrono::steady_clock::now() < give_up) continue;  // lost a race to bind
        log::warn(kTarget, "single_instance · cannot listen on {}: {}", socket_path.string(), std::strerror(error));
        return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
    }
    Impl* raw = impl.get();
    // The raw pointer stays valid: moving the unique_ptr does not move the Impl, and release joins
    // the thread before the Impl is destroyed.
    raw->thread = std::thread([raw] { guarded([raw] { raw->serve(); }); });
    return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
}

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SingleInstance::~SingleInstance() { release(); }

void SingleInstance::release() {
    if (impl_->stopping.exchange(true)) return;
    // Without a listener the path is not ours, so another owner's socket file is left in place.
    if (impl_->listener >= 0) {
        ::shutdown(impl_->listener, SHUT_RDWR);
        ::close(impl_->listener);
        ::unlink(impl_->path.c_str());
    }
    // Waits for a client still being served. Release must not run on the listener thread, for
    // example from the callback, since that thread would join itself.
    if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace pendro::platform
