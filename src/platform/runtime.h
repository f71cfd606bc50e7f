#pragma once
// The asynchronous runtime (an io_context on its own threads) and the
// blocking pool. Asio stays out of this header so users compile fast.

#include <functional>
#include <memory>
#include <source_location>

namespace boost::asio {
class io_context;
}

namespace pendro::platform {

class Runtime {
public:
    explicit Runtime(unsigned worker_threads = 0, unsigned blocking_threads = 4);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // A task on the runtime's workers; nobody waits for it. The body runs
    // guarded, so a panic is reported and the worker survives.
    void spawn(std::function<void()> task, std::source_location where = std::source_location::current());
    // Work that may block for a while (device probes, the control route's stop).
    void spawn_blocking(std::function<void()> work, std::source_location where = std::source_location::current());

    boost::asio::io_context& io();
    void shutdown();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pendro::platform
