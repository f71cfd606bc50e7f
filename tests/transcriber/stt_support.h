#pragma once
// A fake speech-to-text service whose test CA the client trusts, and the
// scripts and messages tests hand it.

#include "fake_stt.h"
#include "support/log_capture.h"
#include "transcriber/deepgram/config.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>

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

// Limits short enough for tests, long enough for a loaded machine.
inline transcriber::deepgram::ConnectionTimings fast_timings() {
    transcriber::deepgram::ConnectionTimings t;
    t.keepalive_after = std::chrono::seconds(30);  // out of the way unless a test wants it
    t.connect_limit = std::chrono::seconds(5);
    t.send_limit = std::chrono::seconds(5);
    t.close_limit = std::chrono::seconds(2);
    t.drain = std::chrono::seconds(3);
    t.quiet_limit = std::chrono::minutes(1);  // out of the way unless a test wants it
    return t;
}

// A connection that opens the way `open` says and then follows no script.
inline fake_stt::ConnectionScript opening(fake_stt::ConnectionScript::Open open) {
    fake_stt::ConnectionScript s;
    s.open = open;
    return s;
}

// A connection whose upgrade is answered with `status` and `body`.
inline fake_stt::ConnectionScript refusing(unsigned status, std::string body = "") {
    fake_stt::ConnectionScript s;
    s.open = fake_stt::ConnectionScript::Open::refuse_upgrade;
    s.refuse_status = status;
    s.refuse_body = std::move(body);
    return s;
}

// A Results message for one of two channels.
inline std::string results_json(bool final, const char* text, double start, double duration, int channel = 0) {
    return nlohmann::json{{"type", "Results"},
                          {"is_final", final},
                          {"start", start},
                          {"duration", duration},
                          {"channel_index", {channel, 2}},
                          {"channel", {{"alternatives", {{{"transcript", text}, {"confidence", 0.95}}}}}}}
        .dump();
}

}  // namespace pendro::testing
