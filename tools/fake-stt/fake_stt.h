#pragma once
// Our own speech-to-text service for tests and local development: the
// streaming protocol over TLS (certificate from a test CA), scriptable per
// connection, recording everything it receives.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pendro::fake_stt {

using Clock = std::chrono::steady_clock;

// What one connection does. Connection n follows scripts[n], the last one
// repeating.
struct ConnectionScript {
    enum class Open {
        accept,          // TLS, checks, upgrade
        refuse_upgrade,  // answers the upgrade with `refuse_status` and `refuse_body`
        reset,           // closes the TCP connection at once
        stall,           // accepts TCP and then never says anything
        drop,            // upgrades, then closes TCP without a close frame
    };
    Open open = Open::accept;
    unsigned refuse_status = 401;
    std::string refuse_body;

    struct Reply {
        std::uint64_t after_audio_bytes = 0;  // once this much audio has arrived
        std::string text;
    };
    std::vector<Reply> replies;
    // Closes TCP (no close frame) once this much audio has arrived.
    std::optional<std::uint64_t> drop_after_audio_bytes;
    // Closes TCP (no close frame) at the first message this long after the upgrade.
    std::optional<std::chrono::milliseconds> drop_after;
    // Stops reading after the upgrade (and the replies due at 0 bytes), so
    // the client's sends back up.
    bool stop_reading = false;
    // Sent after CloseStream, then a close; unless `ignore_close_stream`,
    // which says nothing more and keeps the socket open.
    std::vector<std::string> after_close_stream;
    bool ignore_close_stream = false;
};

struct FakeSttOptions {
    std::vector<ConnectionScript> scripts;      // empty: every connection accepts
    std::optional<std::string> expected_token;  // else any non-empty token passes
    std::chrono::milliseconds idle_limit{10000};
    std::uint16_t port = 0;  // 0: the system picks
    std::string address = "127.0.0.1";
    bool narrate = false;  // development mode: answers audio with scripted text
    // With `narrate`: CloseStream gets one more final line, for the audio
    // past the last whole line, as the hosted service flushes its tail.
    bool narrate_close = false;
    std::chrono::milliseconds narrate_every{2000};  // of audio, per scripted line
    // With `narrate`: a line's interim goes out once half its audio has come,
    // as a speaker's words show before the line ends, not just ahead of its final.
    bool narrate_interim_midway = false;
    bool keep_audio = true;  // false: audio messages are counted, their bytes dropped (long runs)
    // Each text message once written, on the fake's thread: for a fake run
    // out of process, whose connections() nobody can read.
    std::function<void(std::size_t connection, const std::string& text)> on_sent;
    // Each audio message as it arrives, with the connection's channel count,
    // on the fake's thread: for a fake run out of process.
    std::function<void(std::size_t connection, unsigned channels, std::string_view audio)> on_audio;
};

struct ReceivedMessage {
    bool binary = false;
    std::string data;  // text, or the audio bytes (empty when they are not kept)
    Clock::time_point at;
    std::size_t size = 0;  // of the message as received
};

struct ReceivedConnection {
    Clock::time_point accepted_at;
    std::string target;                      // path and query of the upgrade
    std::optional<std::string> server_name;  // TLS SNI, if the client sent one
    std::optional<std::string> protocol;     // Sec-WebSocket-Protocol as sent
    std::optional<std::string> refused;      // why the upgrade was refused, if it was
    bool upgraded = false;
    std::vector<ReceivedMessage> messages;
    std::vector<std::string> sent;  // every text message the fake sent, in order
    std::uint64_t audio_bytes = 0;
    bool idle_closed = false;  // closed by the fake for silence past the idle limit
    bool clean_close = false;  // the WebSocket close handshake completed
    bool ended = false;
    std::optional<Clock::time_point> ended_at;

    std::vector<std::string> texts() const;
    std::string audio() const;  // every binary message, concatenated
};

class FakeStt {
public:
    explicit FakeStt(FakeSttOptions options = {});
    ~FakeStt();
    FakeStt(const FakeStt&) = delete;
    FakeStt& operator=(const FakeStt&) = delete;

    std::uint16_t port() const;
    std::string url() const;  // wss://<address>:<port>
    const std::string& ca_pem() const;

    std::vector<ReceivedConnection> connections() const;
    // Waits until `done` holds for the connections seen so far.
    bool wait_until(const std::function<bool(const std::vector<ReceivedConnection>&)>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pendro::fake_stt
