#pragma once
// Collects the process logger's lines for the life of the object; `level`
// sets the global threshold, so a test can see debug lines too.

#include "base/logging.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace pendro::testing {

class LogCapture {
public:
    explicit LogCapture(log::Level level = log::default_filter().global) : file_(std::tmpfile()) {
        log::Filter filter = log::default_filter();
        filter.global = level;
        log::Logger::instance().configure(filter, std::nullopt, file_);
    }
    ~LogCapture() {
        log::Logger::instance().configure(log::default_filter(), std::nullopt, stdout);
        std::fclose(file_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        const std::string all = text();
        std::size_t from = 0;
        while (from < all.size()) {
            auto end = all.find('\n', from);
            if (end == std::string::npos) end = all.size();
            out.push_back(all.substr(from, end - from));
            from = end + 1;
        }
        return out;
    }

    // Everything written so far, as one text.
    std::string text() const {
        // Other threads log while this reads: without the stream's lock, a
        // line written between the rewind and the seek back would land over
        // earlier lines instead of after them.
        flockfile(file_);
        std::fflush(file_);
        std::rewind(file_);
        std::string out;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
        std::fseek(file_, 0, SEEK_END);
        funlockfile(file_);
        return out;
    }

    bool contains(std::string_view needle) const { return text().find(needle) != std::string::npos; }

    // Lines that contain `text`, in order.
    std::vector<std::string> matching(const std::string& text) const {
        std::vector<std::string> out;
        for (auto& l : lines())
            if (l.find(text) != std::string::npos) out.push_back(l);
        return out;
    }

private:
    std::FILE* file_;
};

}  // namespace pendro::testing
