/*
 * Turns one JSON text message from the speech-to-text service into at most one event, and hands
 * events to the shell's sink. read_service_message parses the text once and picks parse_results or
 * parse_metadata by the message's type; emit_service_event then shifts segment times and emits,
 * and handle_text_message chains the two. Text that isn't a JSON object, or has another type,
 * yields an empty result. Segment times count from the connection's start until emit_service_event
 * adds the offset.
 */
#include "transcriber/deepgram/messages.h"

#include "base/logging.h"
#include "platform/host.h"

#include <cmath>
#include <limits>

namespace pendro::transcriber::deepgram {

namespace {

// Decodes one UTF-8 scalar at `i` (the JSON reader has already validated the text).
char32_t decode_at(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    // The lead byte tells how many continuation bytes follow, each adding six bits. For C2 A0 one
    // follows: 0x02 shifted by six, or'ed with 0x20, gives U+00A0.
    int extra = b0 < 0x80 ? 0 : b0 < 0xE0 ? 1 : b0 < 0xF0 ? 2 : 3;
    char32_t cp = extra == 0 ? b0 : extra == 1 ? (b0 & 0x1F) : extra == 2 ? (b0 & 0x0F) : (b0 & 0x07);
    ++i;
    // The size check keeps a cut-off sequence from reading past the end. Afterwards `i` stands on
    // the next scalar, which the callers' loops rely on to move on.
    for (; extra > 0 && i < s.size(); --extra, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return cp;
}

// The code points with Unicode's White_Space property; the zero-width space U+200B isn't one of
// them.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Counts code points, not bytes, so accented or non-Latin text isn't taken for longer than it is:
// "né" is 2, though it takes 3 bytes.
std::size_t count_scalars(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) decode_at(s, i);
    return n;
}

// A missing key and a value of another type, such as a string or null, both read as 0.
double number_or_zero(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Rounds toward zero, so 1.2345 s gives 1234. The range checks must precede the cast, because
// casting an out-of-range double to an integer is undefined.
std::int64_t to_ms(double seconds) {
    const double ms = std::trunc(seconds * 1000.0);
    if (std::isnan(ms)) return 0;
    // As a double this literal rounds up to 2^63, one past the largest int64, hence >= and not >.
    if (ms >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (ms <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

// A JSON integer (not a number with a fraction or exponent) in [0, limit).
std::optional<std::uint64_t> whole_below(const nlohmann::json& value, std::uint64_t limit) {
    // Parsed text stores non-negative integers as unsigned. is_number_integer is true for those
    // too, so the unsigned test has to come first.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v < limit) return v;
    } else if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v >= 0 && static_cast<std::uint64_t>(v) < limit) return static_cast<std::uint64_t>(v);
    }
    return std::nullopt;
}

// The shell's event sink takes plain JSON objects (their keys sort by name on the wire).
nlohmann::json to_payload(const nlohmann::ordered_json& ordered) { return nlohmann::json(ordered); }

}  // namespace

// Works on byte positions but moves by whole scalars, so a multi-byte character is never split.
// Text of nothing but spaces gives an empty string.
std::string trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        std::size_t next = begin;
        if (!is_unicode_space(decode_at(text, next))) break;
        begin = next;
    }
    while (end > begin) {
        // Step back to the first byte of the last scalar.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        // decode_at advances its index, so it gets a copy; `start` is still needed as the new end.
        std::size_t probe = start;
        if (!is_unicode_space(decode_at(text, probe))) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

// A sum can only overflow when both operands have the same sign, so the sign of `b` alone tells
// which limit was passed.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return out;
}

nlohmann::ordered_json TranscriptSegment::serialize() const {
    nlohmann::ordered_json out;
    out["meeting_id"] = meeting_id;
    out["is_final"] = is_final;
    out["transcript"] = transcript;
    out["start_ms"] = start_ms;
    out["end_ms"] = end_ms;
    // Without a known channel the key is left out, not sent as null.
    if (channel) out["channel"] = *channel;
    return out;
}

nlohmann::ordered_json TranscriptMetadata::serialize() const {
    nlohmann::ordered_json out;
    out["meeting_id"] = meeting_id;
    out["request_id"] = request_id;
    out["duration_seconds"] = duration_seconds;
    out["channels"] = channels;
    return out;
}

// Gives nothing unless the first alternative holds a transcript with more than white space. A
// missing or non-boolean is_final counts as a partial result.
std::optional<TranscriptSegment> parse_results(std::string_view meeting_id, const nlohmann::json& message) {
    const auto final_it = message.find("is_final");
    const bool is_final = final_it != message.end() && final_it->is_boolean() && final_it->get<bool>();

    static const nlohmann::json::json_pointer first_alternative("/channel/alternatives/0");
    // Checked first because at() throws when the path doesn't exist.
    if (!message.contains(first_alternative)) return std::nullopt;
    const auto& alternative = message.at(first_alternative);
    if (!alternative.is_object()) return std::nullopt;
    const auto text_it = alternative.find("transcript");
    if (text_it == alternative.end() || !text_it->is_string()) return std::nullopt;
    const auto& transcript = text_it->get_ref<const std::string&>();
    const std::string trimmed = trim_unicode_space(transcript);
    if (trimmed.empty()) return std::nullopt;

    const double confidence = number_or_zero(alternative, "confidence");
    // Drops a final "okay" at 0.69 but keeps it at 0.7; six or more characters pass at any
    // confidence, and so do partials. A missing confidence reads as 0, so a short final without
    // one is dropped.
    if (is_final && confidence < 0.7 && count_scalars(trimmed) <= 5) {
        log::debug(kLogTarget, "deepgram · dropping low-confidence short final: '{}' (conf={:.2f})", trimmed,
                   confidence);
        return std::nullopt;
    }

    const double start = number_or_zero(message, "start");
    const double duration = number_or_zero(message, "duration");

    std::optional<std::uint8_t> channel;
    const auto index_it = message.find("channel_index");
    // Only the first element counts: [1, 2] gives channel 1. A value such as -1 or 256 leaves the
    // channel unset but keeps the segment.
    if (index_it != message.end() && index_it->is_array() && !index_it->empty())
        if (auto v = whole_below(index_it->front(), 256)) channel = static_cast<std::uint8_t>(*v);

    // The end is summed in seconds before truncating, so two lost fractions can't add up.
    return TranscriptSegment{std::string(meeting_id), is_final, transcript, to_ms(start),
                             to_ms(start + duration), channel};
}

// Only request_id is required; a missing or unusable channel count becomes 1 and a missing
// duration 0.
std::optional<TranscriptMetadata> parse_metadata(std::string_view meeting_id, const nlohmann::json& message) {
    const auto id_it = message.find("request_id");
    if (id_it == message.end() || !id_it->is_string()) return std::nullopt;
    std::uint32_t channels = 1;
    if (auto it = message.find("channels"); it != message.end())
        if (auto v = whole_below(*it, std::uint64_t{1} << 32)) channels = static_cast<std::uint32_t>(*v);
    return TranscriptMetadata{std::string(meeting_id), id_it->get<std::string>(), number_or_zero(message, "duration"),
                              channels};
}

ServiceMessage read_service_message(std::string_view meeting_id, std::string_view text) {
    ServiceMessage out;
    // With exceptions off, malformed text gives a discarded value, which the is_object test below
    // turns away.
    const auto message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!message.is_object()) return out;
    const auto type_it = message.find("type");
    if (type_it == message.end() || !type_it->is_string()) return out;
    const auto& type = type_it->get_ref<const std::string&>();
    if (type == "Results") {
        // Uses the same sum as the segment's end_ms, without the offset, and stays unset for
        // partials.
        const auto final_it = message.find("is_final");
        if (final_it != message.end() && final_it->is_boolean() && final_it->get<bool>())
            out.final_end_ms = to_ms(number_or_zero(message, "start") + number_or_zero(message, "duration"));
        if (auto segment = parse_results(meeting_id, message)) out.event = DeepgramEvent{std::move(*segment)};
    } else if (type == "Metadata") {
        if (auto metadata = parse_metadata(meeting_id, message)) out.event = DeepgramEvent{std::move(*metadata)};
    }
    return out;
}

std::optional<DeepgramEvent> parse_deepgram_message(std::string_view meeting_id, std::string_view text) {
    return read_service_message(meeting_id, text).event;
}

// Takes the event by value because it shifts the times in place. Metadata goes out unshifted, and
// `draining` changes only the log line.
void emit_service_event(platform::EventSink& events, DeepgramEvent event, std::int64_t offset_ms, bool draining) {
    if (auto* segment = std::get_if<TranscriptSegment>(&event)) {
        segment->start_ms = saturating_add(segment->start_ms, offset_ms);
        segment->end_ms = saturating_add(segment->end_ms, offset_ms);
        events.emit(segment->is_final ? "transcript_final" : "transcript_partial", to_payload(segment->serialize()));
        return;
    }
    const auto& metadata = std::get<TranscriptMetadata>(event);
    if (draining)
        log::info(kLogTarget, "deepgram metadata (drain) · request_id={} duration={:.3f}s channels={}",
                  metadata.request_id, metadata.duration_seconds, metadata.channels);
    else
        log::info(kLogTarget, "deepgram metadata · request_id={} duration={:.3f}s channels={}", metadata.request_id,
                  metadata.duration_seconds, metadata.channels);
    events.emit("transcript_metadata", to_payload(metadata.serialize()));
}

void handle_text_message(platform::EventSink& events, std::string_view meeting_id, std::string_view text,
                         std::int64_t offset_ms, bool draining) {
    auto event = parse_deepgram_message(meeting_id, text);
    if (event) emit_service_event(events, std::move(*event), offset_ms, draining);
}

}  // namespace pendro::transcriber::deepgram
