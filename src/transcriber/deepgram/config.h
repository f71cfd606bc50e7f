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
    // A connection counts as hung once audio it sent has had no message at
    // all back for `quiet_limit`, and at least `quiet_audio` of it went out
    // meanwhile: the service answers speech within a second or two, while a
    // quiet meeting sends nothing to answer.
    std::chrono::milliseconds quiet_limit{8000};
    std::chrono::milliseconds quiet_audio{3000};
    // How long written data may stay unacknowledged by the peer's TCP before
    // the socket fails (a network that drops packets without a reset).
    std::chrono::milliseconds unacked_limit{10000};
};

struct ConnectionSettings {
    std::string service_url;  // wss://host[:port], from the build settings
    ConnectionTimings timings;
    // The channel's bound in samples (0: none); audio sent but not yet
    // answered by the service counts against it too.
    std::size_t queue_limit_samples = 0;
};

// Where a connection's audio sits in the recording: its audio time 0 is
// `offset_ms`, and each skip (audio the full queue dropped) moves what
// follows it later.
struct TimeLine {
    struct Skip {
        std::int64_t at_ms;  // in the connection's audio time
        std::int64_t ms;
    };
    std::int64_t offset_ms = 0;
    std::vector<Skip> skips;

    TimeLine(std::int64_t offset = 0) : offset_ms(offset) {}  // NOLINT: a plain offset is a time line
    std::int64_t recording_ms(std::int64_t connection_ms) const;
    // The time line of a connection whose audio starts at `connection_ms` of this one.
    TimeLine from(std::int64_t connection_ms) const;
};

struct ConnectionOutcome {
    std::uint64_t bytes_sent = 0;
    std::optional<std::string> error;  // absent only after the orderly end
    // Where the next connection's audio starts: after what the service
    // answered for, and after what the full queue dropped ahead of it. Audio
    // sent but never answered went back to the head of the channel.
    TimeLine resume;
    std::int64_t returned_ms = 0;  // of audio sent but unanswered, handed back
    bool opened = false;           // the upgrade succeeded
};

}  // namespace pendro::transcriber::deepgram
