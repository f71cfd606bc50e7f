/*
 * Listens on a loopback port and gives each accepted client its own connection to the upstream
 * port, with one pump thread copying bytes both ways. The hold flags are atomics that a test
 * thread sets and the pumps read at the top of each round, so a hold takes effect from the next
 * round and bytes already read are still delivered. The mutex guards the client descriptors and
 * the pump threads, which the accept thread, the pumps and the measuring methods share. Waits are
 * short polls so that the destructor's stop flag is soon noticed.
 */
#pragma once
// A TCP relay in front of the fake service that can go silent the way a
// dropped network does: while held it forwards nothing, either way, and
// closes nothing; the kernel still accepts and buffers what it can.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pendro::testing {

class Relay {
public:
    // Binds to port 0 so that the kernel picks a free port, then reads the choice back with
    // getsockname for url(). The accept thread starts last, once the listener and port are set.
    explicit Relay(std::uint16_t upstream_port) : upstream_port_(upstream_port) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at = loopback(0);
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            ::listen(listener_, 16) != 0)
            throw std::runtime_error("relay: cannot listen");
        socklen_t size = sizeof at;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size);
        port_ = ntohs(at.sin_port);
        accepting_ = std::thread([this] { accept_loop(); });
    }
    ~Relay() {
        // The order matters: the flag ends the loops, and joining the accept thread first means no
        // pump can be added after the list is taken. The pumps are joined outside the lock because
        // each one takes the mutex on its way out; joining them under it would deadlock.
        stop_ = true;
        accepting_.join();
        std::vector<std::thread> pumps;
        {
            std::lock_guard lock(mutex_);
            pumps.swap(pumps_);
        }
        for (auto& t : pumps) t.join();
        ::close(listener_);
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    std::string url() const { return "wss://127.0.0.1:" + std::to_string(port_); }
    // Forwarding stops (both ways, or only toward the client) until resume().
    void hold() { to_service_held_ = to_client_held_ = true; }
    // Only the replies stop: the service still receives the client's bytes.
    void hold_to_client() { to_client_held_ = true; }
    void resume() { to_service_held_ = to_client_held_ = false; }
    void resume_to_client() { to_client_held_ = false; }
    // Bytes the client wrote that wait, unforwarded, at the relay.
    std::size_t waiting_from_client() const {
        std::lock_guard lock(mutex_);
        std::size_t total = 0;
        // The lock keeps these descriptors open during the loop, since a pump removes its client
        // from the list under the same lock before closing it.
        for (int fd : client_fds_) {
            int n = 0;
            if (::ioctl(fd, FIONREAD, &n) == 0 && n > 0) total += static_cast<std::size_t>(n);
        }
        return total;
    }

    // Bytes the clients' sockets hold, written but not taken by the relay:
    // it stops growing once a client's writes stall.
    std::size_t queued_at_clients() const {
        std::vector<unsigned> ports;
        {
            std::lock_guard lock(mutex_);
            for (int fd : client_fds_) {
                sockaddr_in peer{};
                socklen_t size = sizeof peer;
                if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0)
                    ports.push_back(ntohs(peer.sin_port));
            }
        }
        // Both ends of a loopback connection have a row here. The client's own row is the one
        // whose remote port is the relay's and whose local port is a peer port collected above.
        // Ports and queue sizes are hexadecimal, and the queues field reads send:receive, so the
        // part before the colon is what the client wrote and the peer has not acknowledged.
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);  // the heading
        std::size_t total = 0;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues;
            fields >> slot >> local >> remote >> state >> queues;
            const auto local_port = std::stoul(local.substr(local.find(':') + 1), nullptr, 16);
            const auto remote_port = std::stoul(remote.substr(remote.find(':') + 1), nullptr, 16);
            if (remote_port != port_ || std::find(ports.begin(), ports.end(), local_port) == ports.end()) continue;
            total += std::stoul(queues.substr(0, queues.find(':')), nullptr, 16);
        }
        return total;
    }

private:
    static sockaddr_in loopback(std::uint16_t port) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return at;
    }

    void accept_loop() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // A timeout only leads back to the stop check, so the destructor waits about 20 ms for
            // this thread.
            if (::poll(&p, 1, 20) <= 0) continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            const int service = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in at = loopback(upstream_port_);
            // A client whose upstream connect fails sees its connection accepted and then closed.
            if (::connect(service, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
                ::close(client);
                ::close(service);
                continue;
            }
            std::lock_guard lock(mutex_);
            client_fds_.push_back(client);
            pumps_.emplace_back([this, client, service] { pump(client, service); });
        }
    }

    // Writes all of `n` bytes unless the relay stops or the peer fails.
    bool write_all(int fd, const char* data, ssize_t n) {
        // The hold flags are not consulted here, so a chunk that was read before a hold still goes
        // out whole. A peer that stops reading keeps the pump in this loop, which pauses the other
        // direction too.
        while (n > 0 && !stop_) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const auto w = ::send(fd, data, static_cast<std::size_t>(n), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w < 0 && errno == EAGAIN) continue;
            if (w <= 0) return false;
            data += w;
            n -= w;
        }
        return n == 0;
    }

    void pump(int client, int service) {
        std::vector<char> buffer(64 * 1024);
        while (!stop_) {
            // A held direction is not even looked at: a close behind it goes unseen too.
            const bool held[2] = {to_service_held_, to_client_held_};
            if (held[0] && held[1]) {
                // With both directions held there is nothing to poll, so the pump naps and notices
                // a resume within about 5 ms.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            // Poll ignores an entry with a negative descriptor, so a held side can neither wake
            // the pump nor report a hangup.
            pollfd fds[2] = {{held[0] ? -1 : client, POLLIN, 0}, {held[1] ? -1 : service, POLLIN, 0}};
            if (::poll(fds, 2, 10) <= 0) continue;
            bool ended = false;
            for (int i = 0; i < 2 && !ended; ++i) {
                // Hangups and errors go through recv as well, so bytes still buffered are
                // forwarded before recv returns 0 or fails and ends the pump.
                if (held[i] || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const auto n = ::recv(fds[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n < 0 && errno == EAGAIN) continue;
                // An end or failure on either side ends the whole pair: both sockets are closed
                // below, with no half-open state.
                ended = n <= 0 || !write_all(i == 0 ? service : client, buffer.data(), n);
            }
            if (ended) break;
        }
        {
            // The descriptor leaves the list before it is closed; otherwise the kernel could reuse
            // its number and the measuring methods would query a stranger's socket.
            std::lock_guard lock(mutex_);
            std::erase(client_fds_, client);
        }
        ::close(client);
        ::close(service);
    }

    std::uint16_t upstream_port_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<bool> to_service_held_{false};
    std::atomic<bool> to_client_held_{false};
    mutable std::mutex mutex_;
    std::vector<int> client_fds_;
    std::vector<std::thread> pumps_;
    std::thread accepting_;
};

}  // namespace pendro::testing
