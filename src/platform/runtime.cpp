/*
 * Runs posted callables on two sets of threads: workers that all drive one io_context, and a
 * separate pool so that blocking work cannot starve them. Shutdown ends the workers before the
 * pool and drops whatever has not started.
 */
#include "platform/runtime.h"

#include "base/panic.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

namespace pendro::platform {

namespace asio = boost::asio;

struct Runtime::Impl {
    asio::io_context io;
    // Keeps run() from returning while the queue is empty; without it the workers would end at
    // once.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
    std::vector<std::thread> workers;
    asio::thread_pool blocking;

    explicit Impl(unsigned blocking_threads) : blocking(blocking_threads) {}
};

Runtime::Runtime(unsigned worker_threads, unsigned blocking_threads)
    : impl_(std::make_unique<Impl>(std::max(1u, blocking_threads))) {
    // hardware_concurrency() may answer 0, which becomes 2; 16 cores become 4.
    if (worker_threads == 0) worker_threads = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
    for (unsigned i = 0; i < worker_threads; ++i)
        impl_->workers.emplace_back([this] {
            // A panicking handler is reported by its own guard; keep serving.
            while (!guarded([this] { impl_->io.run(); })) {
            }
        });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
    // The destructor comes here again after an explicit shutdown and finds no workers left. Never
    // call this from a worker, which would join itself.
    if (!impl_ || impl_->workers.empty()) return;
    impl_->work.reset();
    impl_->io.stop();
    for (auto& t : impl_->workers) t.join();
    impl_->workers.clear();
    impl_->blocking.stop();
    impl_->blocking.join();
}

void Runtime::spawn(std::function<void()> task, std::source_location where) {
    asio::post(impl_->io, [task = std::move(task), where] { guarded(task, where); });
}

void Runtime::spawn_blocking(std::function<void()> work, std::source_location where) {
    asio::post(impl_->blocking, [work = std::move(work), where] { guarded(work, where); });
}

asio::io_context& Runtime::io() { return impl_->io; }

}  // namespace pendro::platform
