#pragma once
// Reads what the process writes to standard error while the object lives,
// so a test can wait for a line another thread writes there.

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace pendro::testing {

class StderrTap {
public:
    StderrTap() {
        int ends[2];
        if (::pipe(ends) != 0) return;
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
        reader_ = std::thread([this, in = ends[0]] {
            char buffer[1024];
            for (;;) {
                const ssize_t n = ::read(in, buffer, sizeof buffer);
                if (n <= 0) break;
                std::lock_guard lock(mutex_);
                text_.append(buffer, static_cast<std::size_t>(n));
                changed_.notify_all();
            }
            ::close(in);
        });
    }
    ~StderrTap() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);  // closes the pipe's last writer, so the reader ends
        ::close(saved_);
        reader_.join();
    }
    StderrTap(const StderrTap&) = delete;
    StderrTap& operator=(const StderrTap&) = delete;

    bool wait_for(std::string_view needle, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return text_.find(needle) != std::string::npos; });
    }
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    int saved_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
};

}  // namespace pendro::testing
