#pragma once
// A fake speech-to-text service whose test CA the client trusts, and a
// capture of the log lines a test produces.

#include "fake_stt.h"
#include "lib/logging.h"
#include "transcriber/deepgram/config.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace pendro::testing {

// The client reads SSL_CERT_FILE when it builds each connection's TLS context.
class TrustedFake {
public:
    explicit TrustedFake(fake_stt::FakeSttOptions options = {}) : fake_(std::move(options)) {
        ca_file_ = std::filesystem::temp_directory_path() /
                   ("pendro-stt-ca-" + std::to_string(getpid()) + "-" + std::to_string(fake_.port()) + ".pem");
        std::ofstream(ca_file_) << fake_.ca_pem();
        setenv("SSL_CERT_FILE", ca_file_.c_str(), 1);
    }
    ~TrustedFake() {
        unsetenv("SSL_CERT_FILE");
        std::error_code ignored;
        std::filesystem::remove(ca_file_, ignored);
    }
    fake_stt::FakeStt& operator*() { return fake_; }
    fake_stt::FakeStt* operator->() { return &fake_; }
    const fake_stt::FakeStt* operator->() const { return &fake_; }

private:
    fake_stt::FakeStt fake_;
    std::filesystem::path ca_file_;
};

// Every log line, debug included, goes to a temporary file while this lives.
class LogCapture {
public:
    LogCapture() : file_(std::tmpfile()) {
        log::Filter filter = log::default_filter();
        filter.global = log::Level::debug;
        log::Logger::instance().configure(filter, std::nullopt, file_);
    }
    ~LogCapture() {
        log::Logger::instance().configure(log::default_filter(), std::nullopt, stdout);
        std::fclose(file_);
    }
    std::string text() const {
        std::fflush(file_);
        std::rewind(file_);
        std::string out;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
        std::fseek(file_, 0, SEEK_END);
        return out;
    }
    bool contains(std::string_view needle) const { return text().find(needle) != std::string::npos; }

private:
    std::FILE* file_;
};

// Limits short enough for tests, long enough for a loaded machine.
inline transcriber::deepgram::ConnectionTimings fast_timings() {
    transcriber::deepgram::ConnectionTimings t;
    t.keepalive_after = std::chrono::seconds(30);  // out of the way unless a test wants it
    t.connect_limit = std::chrono::seconds(5);
    t.send_limit = std::chrono::seconds(5);
    t.close_limit = std::chrono::seconds(2);
    t.drain = std::chrono::seconds(3);
    return t;
}

}  // namespace pendro::testing
