// The speech-to-text service's text messages, as the connection hands them
// over: whatever arrives, at most one event goes out, its payload is valid
// JSON text, and its times are the message's shifted by the offset.

#include "platform/host.h"
#include "support/check.h"
#include "support/quiet_log.h"
#include "transcriber/deepgram/messages.h"

#include <cstdint>
#include <limits>
#include <string>

namespace {

using namespace pendro::transcriber::deepgram;

// Keeps only the newest event but counts them all, so a missing event and an extra one both show
// up in the count check.
struct LastEvent final : pendro::platform::EventSink {
    // Serialises before storing: dump uses nlohmann's strict handler by default, which throws on
    // invalid UTF-8, so a payload that isn't valid text ends the run here.
    void emit(std::string_view event, const nlohmann::json& body) override {
        name = std::string(event);
        (void)body.dump(-1, ' ', true);  // as the shell serialises it
        payload = body;
        ++count;
    }
    std::string name;
    nlohmann::json payload;
    int count = 0;
};

// The two extremes make a plain signed addition overflow, for instance the maximum plus a start of
// 1. The minimum is also the only negative offset, so it alone runs the handler with draining set.
constexpr std::int64_t kOffsets[] = {0, 60'000, std::numeric_limits<std::int64_t>::max(),
                                     std::numeric_limits<std::int64_t>::min()};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pendro::fuzzing::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Parsed once as the expected outcome; the handler gets the same raw text for each offset and
    // must agree with it.
    const auto event = parse_deepgram_message("meeting", text);
    for (const auto offset : kOffsets) {
        LastEvent sink;
        handle_text_message(sink, "meeting", text, offset, /*draining=*/offset < 0);
        FUZZ_CHECK(sink.count == (event ? 1 : 0));
        if (!event) continue;
        FUZZ_CHECK(sink.payload["meeting_id"] == "meeting");
        if (const auto* segment = std::get_if<TranscriptSegment>(&*event)) {
            FUZZ_CHECK(sink.name == (segment->is_final ? "transcript_final" : "transcript_partial"));
            FUZZ_CHECK(!trim_unicode_space(segment->transcript).empty());
            FUZZ_CHECK(sink.payload["transcript"] == segment->transcript);
            // With an offset of 60'000, a segment starting at 1'500 must go out as 61'500.
            FUZZ_CHECK(sink.payload["start_ms"] == saturating_add(segment->start_ms, offset));
            FUZZ_CHECK(sink.payload["end_ms"] == saturating_add(segment->end_ms, offset));
            // A segment without a channel must leave the key out altogether; a null value would
            // still count as contained.
            FUZZ_CHECK(sink.payload.contains("channel") == segment->channel.has_value());
        } else {
            const auto& metadata = std::get<TranscriptMetadata>(*event);
            FUZZ_CHECK(sink.name == "transcript_metadata");
            FUZZ_CHECK(sink.payload["request_id"] == metadata.request_id);
            FUZZ_CHECK(sink.payload["channels"] == metadata.channels);
        }
    }
    return 0;
}
