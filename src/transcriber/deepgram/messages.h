#pragma once
// Reading the speech-to-text service's text messages and turning them into
// transcript events. Stateless: every message stands alone.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace pendro::platform {
class EventSink;
}

namespace pendro::transcriber::deepgram {

inline constexpr std::string_view kLogTarget = "pendro_lib::transcriber::deepgram";

struct TranscriptSegment {
    std::string meeting_id;
    bool is_final = false;
    std::string transcript;  // as the service sent it, untrimmed
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::optional<std::uint8_t> channel;  // 0 microphone, 1 system sound

    nlohmann::ordered_json serialize() const;
    bool operator==(const TranscriptSegment&) const = default;
};

struct TranscriptMetadata {
    std::string meeting_id;
    std::string request_id;
    double duration_seconds = 0;
    std::uint32_t channels = 1;

    nlohmann::ordered_json serialize() const;
    bool operator==(const TranscriptMetadata&) const = default;
};

using DeepgramEvent = std::variant<TranscriptSegment, TranscriptMetadata>;

std::optional<DeepgramEvent> parse_deepgram_message(std::string_view meeting_id, std::string_view text);

// One text message read once: its event, if any, and how far a final result
// says the service is done with the connection's audio (a final covers its
// stretch even when it carries no words or is dropped as unsure).
struct ServiceMessage {
    std::optional<DeepgramEvent> event;
    std::optional<std::int64_t> final_end_ms;
};
ServiceMessage read_service_message(std::string_view meeting_id, std::string_view text);
std::optional<TranscriptSegment> parse_results(std::string_view meeting_id, const nlohmann::json& message);
std::optional<TranscriptMetadata> parse_metadata(std::string_view meeting_id, const nlohmann::json& message);

// Emits at most one event for one text message; times are shifted by the
// audio already delivered on earlier connections.
void handle_text_message(platform::EventSink& events, std::string_view meeting_id, std::string_view text,
                         std::int64_t offset_ms, bool draining);
void emit_service_event(platform::EventSink& events, DeepgramEvent event, std::int64_t offset_ms, bool draining);

// Helpers shared with the connection.
std::string trim_unicode_space(std::string_view text);
std::int64_t saturating_add(std::int64_t a, std::int64_t b);

}  // namespace pendro::transcriber::deepgram
