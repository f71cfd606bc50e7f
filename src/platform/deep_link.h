#pragma once
// The current deep links: the program's own argument at start, replaced by
// each accepted hand-off from a second launch.

#include <mutex>
#include <string>
#include <vector>

namespace pendro::platform {

class DeepLinkState {
public:
    std::vector<std::string> current() const {
        std::lock_guard lock(mutex_);
        return links_;
    }
    void replace(std::vector<std::string> links) {
        std::lock_guard lock(mutex_);
        links_ = std::move(links);
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> links_;
};

}  // namespace pendro::platform
