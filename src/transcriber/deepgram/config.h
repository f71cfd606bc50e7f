#pragma once
// Settings of one recording's live transcription, and the timing limits of
// its connections (defaults for production; tests shorten them).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pendro::transcriber::deepgram {

struct TranscriberConfig {
    std::vector<std::string> keyterms;
    std::optional<std::string> deepgram_token;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 1;
    bool privacy_mode = false;
};

// Milliseconds of audio that `bytes` of 16-bit samples hold.
std::int64_t audio_ms(std::uint64_t bytes, std::uint32_t sample_rate, std::uint16_t channels);

struct ConnectionTimings {
    // A KeepAlive goes out once this long has passed since the last message of
    // either kind; the service closes a socket that is idle for 10 s.
    std::chrono::milliseconds keepalive_after{5000};
    // Resolving, TCP, TLS and the upgrade each; every audio or KeepAlive send.
    std::chrono::milliseconds connect_limit{10000};
    std::chrono::milliseconds send_limit{10000};
    // The CloseStream send, and the closing handshake at the end.
    std::chrono::milliseconds close_limit{2000};
    // How long final messages are awaited after CloseStream.
    std::chrono::milliseconds drain{3000};
};

struct ConnectionSettings {
    std::string service_url;  // wss://host[:port], from the build settings
    ConnectionTimings timings;
};

struct ConnectionOutcome {
    std::uint64_t bytes_sent = 0;
    std::optional<std::string> error;  // absent only after the orderly end
    // Audio dropped from the full queue ahead of what this connection sent:
    // never transcribed, but it still takes its place on the time line.
    std::int64_t skipped_ms = 0;
    bool opened = false;  // the upgrade succeeded
};

}  // namespace pendro::transcriber::deepgram
