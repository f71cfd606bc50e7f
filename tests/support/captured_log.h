#pragma once
// Captures what the process-wide logger writes while the object lives.

#include "lib/logging.h"

#include <cstdio>
#include <string>

namespace pendro::testing {

// Everything the logger writes, from a temporary console.
class CapturedLog {
public:
    CapturedLog() : file_(std::tmpfile()) { log::Logger::instance().configure(log::default_filter(), std::nullopt, file_); }
    ~CapturedLog() {
        log::Logger::instance().configure(log::default_filter(), std::nullopt, stdout);
        std::fclose(file_);
    }
    std::string text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string out;
        char chunk[4096];
        while (auto n = std::fread(chunk, 1, sizeof chunk, file_)) out.append(chunk, n);
        std::fseek(file_, 0, SEEK_END);  // the logger writes on from the end
        return out;
    }

private:
    std::FILE* file_;
};

}  // namespace pendro::testing
