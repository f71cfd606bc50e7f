#pragma once
// Collects the process logger's lines for the life of the object.

#include "lib/logging.h"

#include <cstdio>
#include <string>
#include <vector>

namespace pendro::testing {

class LogCapture {
public:
    LogCapture() : file_(std::tmpfile()) { log::Logger::instance().configure(log::default_filter(), std::nullopt, file_); }
    ~LogCapture() {
        log::Logger::instance().configure(log::default_filter(), std::nullopt, stdout);
        std::fclose(file_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::fflush(file_);
        std::rewind(file_);
        std::vector<std::string> out;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, file_)) {
            std::string line(buffer);
            if (!line.empty() && line.back() == '\n') line.pop_back();
            out.push_back(line);
        }
        std::fseek(file_, 0, SEEK_END);
        return out;
    }

    // Everything written so far, as one text.
    std::string text() const {
        std::string out;
        for (auto& l : lines()) out += l + "\n";
        return out;
    }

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
