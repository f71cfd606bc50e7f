/*
 * Drives the Deepgram message parser, and the handler that turns its results into shell events,
 * mostly through tables of named cases. A case builds its message as json and dumps it to text, so
 * the code under test starts from a string. The segment and metadata tables share expect_parsed,
 * which compares the parsed variant with an expected record or with nothing. The handling table
 * goes one step further: it passes the text and a time offset to handle_text_message and inspects
 * what a new FakeShell recorded. Two plain tests cover unusable input and the exact text of
 * serialized records.
 */
#include "support/fake_shell.h"
#include "transcriber/deepgram/messages.h"

#include <gtest/gtest.h>

#include <optional>

namespace dg = pendro::transcriber::deepgram;
using nlohmann::json;

namespace {

// A null argument leaves its key out, so this helper cannot send an explicit JSON null. The
// parameters are json rather than bool, string or double so that cases can pass the wrong type,
// such as "0.9" for confidence or 1 for is_final.
json results(json is_final, json transcript, json confidence, json start, json duration, json channel_index) {
    json alt = json::object();
    if (!transcript.is_null()) alt["transcript"] = transcript;
    if (!confidence.is_null()) alt["confidence"] = confidence;
    json m = {{"type", "Results"}, {"channel", {{"alternatives", {alt}}}}};
    if (!is_final.is_null()) m["is_final"] = is_final;
    if (!start.is_null()) m["start"] = start;
    if (!duration.is_null()) m["duration"] = duration;
    if (!channel_index.is_null()) m["channel_index"] = channel_index;
    return m;
}

struct SegmentCase {
    // Doubles as the test name suffix, so it must be unique within its table and hold only
    // letters, digits and underscores, or GoogleTest rejects it.
    const char* name;
    json message;
    std::optional<dg::TranscriptSegment> expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// SegmentCase. Without it, failures would show the parameter as raw bytes.
void PrintTo(const SegmentCase& c, std::ostream* os) { *os << c.name; }

class ResultsTable : public testing::TestWithParam<SegmentCase> {};

// The message parses to `expected`, or to nothing when none is expected.
template <class Event>
void expect_parsed(const json& message, const std::optional<Event>& expected) {
    // The id must match the "m1" in the expected records, since equality covers the whole record.
    auto event = dg::parse_deepgram_message("m1", message.dump());
    if (!expected) {
        EXPECT_FALSE(event.has_value());
        // Leaves before the lines below dereference expected, which is empty here.
        return;
    }
    // ASSERT rather than EXPECT, because the next line dereferences event. It returns only from
    // this helper, not from the calling test.
    ASSERT_TRUE(event.has_value());
    // A message parsed as the wrong kind of record stops here instead of making std::get throw.
    ASSERT_TRUE(std::holds_alternative<Event>(*event));
    EXPECT_EQ(std::get<Event>(*event), *expected);
}

TEST_P(ResultsTable, ReadsTheSegment) { expect_parsed(GetParam().message, GetParam().expected); }

// Expected times are whole milliseconds, and end is a position, not a length. A start of 1.5 s
// with a duration of 0.25 s gives 1500 and 1750; -1.25 s with 0.5 s gives -1250 and -750.
// Fractions of a millisecond are cut off, not rounded: 0.0019 s gives 1.
dg::TranscriptSegment seg(bool is_final, std::string text, std::int64_t start, std::int64_t end,
                          std::optional<std::uint8_t> channel) {
    return {"m1", is_final, std::move(text), start, end, channel};
}

// Stands for "leave this key out" in calls to results, and fills the unused payload of a case that
// emits nothing.
const json null;

// Short finals need confidence: "ok" is dropped at 0.5 but kept at 0.7, and a missing confidence
// counts as too low. Length is in characters after trimming, not bytes: five accented letters (10
// bytes) are dropped at 0.2, six are kept. Interims skip this check, but blank text, Unicode
// spaces included, is dropped either way. Trimming serves only the checks, so " hello" keeps its
// space. Channel comes from the first array element and must be an integer that fits 8 bits: 255
// is kept, while 300, -1 and 1.0 leave it empty without losing the segment.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResultsTable,
    testing::Values(
        SegmentCase{"final_two_words", results(true, "hello there", 0.93, 1.5, 0.25, {1, 2}),
                    seg(true, "hello there", 1500, 1750, 1)},
        SegmentCase{"short_final_low_confidence", results(true, "ok", 0.5, 0, 1, null), std::nullopt},
        SegmentCase{"short_final_at_threshold", results(true, "ok", 0.7, 0, 1, null), seg(true, "ok", 0, 1000, {})},
        SegmentCase{"long_final_low_confidence", results(true, "eight ch", 0.1, 0, 0, null),
                    seg(true, "eight ch", 0, 0, {})},
        SegmentCase{"short_interim_low_confidence", results(false, "ok", 0.1, 0, 0, null), seg(false, "ok", 0, 0, {})},
        SegmentCase{"five_accented_characters",
                    results(true, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 0.2, 0, 0, null), std::nullopt},
        SegmentCase{"six_accented_characters",
                    results(true, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 0.2, 0, 0, null),
                    seg(true, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 0, 0, {})},
        SegmentCase{"short_final_without_confidence", results(true, "hello", null, 0, 0, null), std::nullopt},
        SegmentCase{"short_final_padded_counts_trimmed", results(true, "  hi  ", 0.1, 0, 0, null), std::nullopt},
        SegmentCase{"spaces_only_interim", results(false, "   ", 0.9, 0, 0, null), std::nullopt},
        SegmentCase{"spaces_only_final", results(true, " \t\n", 0.9, 0, 0, null), std::nullopt},
        SegmentCase{"unicode_space_only", results(false, "\xE3\x80\x80\xC2\xA0", 0.9, 0, 0, null), std::nullopt},
        SegmentCase{"leading_space_kept", results(false, " hello", 0.9, 0, 0, null), seg(false, " hello", 0, 0, {})},
        SegmentCase{"start_truncated_low", results(false, "word", 0.9, 0.0015, 0, null), seg(false, "word", 1, 1, {})},
        SegmentCase{"start_truncated_high", results(false, "word", 0.9, 0.0019, 0, null), seg(false, "word", 1, 1, {})},
        SegmentCase{"negative_start", results(false, "word", 0.9, -1.25, 0.5, null),
                    seg(false, "word", -1250, -750, {})},
        SegmentCase{"huge_start_clamped", results(false, "word", 0.9, 1e300, 0, null),
                    seg(false, "word", INT64_MAX, INT64_MAX, {})},
        SegmentCase{"numbers_as_text_count_zero", results(false, "word", "0.9", "1", "2", null),
                    seg(false, "word", 0, 0, {})},
        SegmentCase{"is_final_not_boolean", results(1, "ok", 0.1, 0, 0, null), seg(false, "ok", 0, 0, {})},
        SegmentCase{"channel_missing", results(false, "word", 0.9, 0, 0, null), seg(false, "word", 0, 0, {})},
        SegmentCase{"channel_empty", results(false, "word", 0.9, 0, 0, json::array()), seg(false, "word", 0, 0, {})},
        SegmentCase{"channel_negative", results(false, "word", 0.9, 0, 0, {-1, 2}), seg(false, "word", 0, 0, {})},
        SegmentCase{"channel_fraction", results(false, "word", 0.9, 0, 0, {1.0, 2}), seg(false, "word", 0, 0, {})},
        SegmentCase{"channel_too_large", results(false, "word", 0.9, 0, 0, {300, 2}), seg(false, "word", 0, 0, {})},
        SegmentCase{"channel_255", results(false, "word", 0.9, 0, 0, {255}), seg(false, "word", 0, 0, 255)},
        SegmentCase{"channel_not_array", results(false, "word", 0.9, 0, 0, 1), seg(false, "word", 0, 0, {})},
        SegmentCase{"transcript_not_text", results(false, 5, 0.9, 0, 0, null), std::nullopt},
        SegmentCase{"transcript_missing", results(false, null, 0.9, 0, 0, null), std::nullopt},
        SegmentCase{"no_alternatives", json{{"type", "Results"}, {"channel", {{"alternatives", json::array()}}}},
                    std::nullopt},
        SegmentCase{"lower_case_type",
                    json{{"type", "results"}, {"channel", {{"alternatives", {{{"transcript", "x y z"}}}}}}},
                    std::nullopt},
        SegmentCase{"other_type", json{{"type", "UtteranceEnd"}}, std::nullopt},
        SegmentCase{"type_not_text", json{{"type", 1}}, std::nullopt}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(TranscriptMessages, InvalidJsonIsIgnored) {
    EXPECT_FALSE(dg::parse_deepgram_message("m1", "{not json").has_value());
    // Well-formed JSON, but an array has no type key to read.
    EXPECT_FALSE(dg::parse_deepgram_message("m1", "[1,2]").has_value());
    EXPECT_FALSE(dg::parse_deepgram_message("m1", "").has_value());
}

struct MetadataCase {
    const char* name;
    json message;
    std::optional<dg::TranscriptMetadata> expected;
};
void PrintTo(const MetadataCase& c, std::ostream* os) { *os << c.name; }

class MetadataTable : public testing::TestWithParam<MetadataCase> {};

TEST_P(MetadataTable, ReadsTheRecord) { expect_parsed(GetParam().message, GetParam().expected); }

// Only request_id is required: without it, or if it is not text, there is no record. A missing
// duration becomes 0.0, and an unusable channel count becomes 1, be it missing, fractional,
// negative or 4294967296, one more than 32 unsigned bits can hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetadataTable,
    testing::Values(MetadataCase{"two_channels",
                                 json{{"type", "Metadata"}, {"request_id", "r"}, {"duration", 12.5}, {"channels", 2}},
                                 dg::TranscriptMetadata{"m1", "r", 12.5, 2}},
                    MetadataCase{"channels_missing", json{{"type", "Metadata"}, {"request_id", "r"}, {"duration", 3}},
                                 dg::TranscriptMetadata{"m1", "r", 3.0, 1}},
                    MetadataCase{"channels_fraction",
                                 json{{"type", "Metadata"}, {"request_id", "r"}, {"channels", 2.5}},
                                 dg::TranscriptMetadata{"m1", "r", 0.0, 1}},
                    MetadataCase{"channels_negative", json{{"type", "Metadata"}, {"request_id", "r"}, {"channels", -2}},
                                 dg::TranscriptMetadata{"m1", "r", 0.0, 1}},
                    MetadataCase{"channels_too_large",
                                 json{{"type", "Metadata"}, {"request_id", "r"}, {"channels", 4294967296ULL}},
                                 dg::TranscriptMetadata{"m1", "r", 0.0, 1}},
                    MetadataCase{"no_request_id", json{{"type", "Metadata"}, {"duration", 3}}, std::nullopt},
                    MetadataCase{"request_id_not_text", json{{"type", "Metadata"}, {"request_id", 7}}, std::nullopt}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Compares dumped text because order is the point. A plain nlohmann::json sorts its keys and would
// put is_final before meeting_id, so serialize has to return a type that keeps insertion order.
TEST(TranscriptMessages, SerializesInTheDocumentedKeyOrder) {
    EXPECT_EQ(dg::TranscriptSegment({"m", true, " hi", -5, 10, 1}).serialize().dump(),
              R"({"meeting_id":"m","is_final":true,"transcript":" hi","start_ms":-5,"end_ms":10,"channel":1})");
    // An empty channel drops the key altogether instead of writing null.
    EXPECT_EQ(dg::TranscriptSegment({"m", false, "x", 0, 0, std::nullopt}).serialize().dump(),
              R"({"meeting_id":"m","is_final":false,"transcript":"x","start_ms":0,"end_ms":0})");
    EXPECT_EQ(dg::TranscriptMetadata({"m", "req", 1.5, 2}).serialize().dump(),
              R"({"meeting_id":"m","request_id":"req","duration_seconds":1.5,"channels":2})");
}

struct HandlingCase {
    const char* name;
    json message;
    // Added to both start_ms and end_ms of a segment.
    std::int64_t offset_ms;
    const char* event;  // nullptr: nothing emitted
    // Not compared when event is nullptr.
    json payload;
};
void PrintTo(const HandlingCase& c, std::ostream* os) { *os << c.name; }

class HandlingTable : public testing::TestWithParam<HandlingCase> {};

TEST_P(HandlingTable, EmitsOneEvent) {
    const auto& c = GetParam();
    pendro::testing::FakeShell shell;
    dg::handle_text_message(shell, "m1", c.message.dump(), c.offset_ms, false);
    auto events = shell.events();
    if (!c.event) {
        EXPECT_TRUE(events.empty());
        return;
    }
    // Must stop the test on a wrong count, since the lines below index events[0].
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, c.event);
    // Compares the whole payload, so an extra key fails too, such as a channel on a segment that
    // has none.
    EXPECT_EQ(events[0].payload, c.payload);
}

// With an offset of 60000, a segment at 1500 to 1750 is emitted at 61500 to 61750. The huge start
// is already clamped to INT64_MAX, so adding 5 must stay there rather than overflow. Metadata
// ignores the offset: its duration stays 2.0 with an offset of 7. The event name follows is_final
// for segments, and a final the parser drops emits nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandlingTable,
    testing::Values(
        HandlingCase{"final_at_zero", results(true, "hello there", 0.93, 1.5, 0.25, {1, 2}), 0, "transcript_final",
                     json{{"meeting_id", "m1"},
                          {"is_final", true},
                          {"transcript", "hello there"},
                          {"start_ms", 1500},
                          {"end_ms", 1750},
                          {"channel", 1}}},
        HandlingCase{"final_at_offset", results(true, "hello there", 0.93, 1.5, 0.25, {1, 2}), 60000,
                     "transcript_final",
                     json{{"meeting_id", "m1"},
                          {"is_final", true},
                          {"transcript", "hello there"},
                          {"start_ms", 61500},
                          {"end_ms", 61750},
                          {"channel", 1}}},
        HandlingCase{
            "interim", results(false, "ok", 0.1, 0, 0.5, null), 10, "transcript_partial",
            json{{"meeting_id", "m1"}, {"is_final", false}, {"transcript", "ok"}, {"start_ms", 10}, {"end_ms", 510}}},
        HandlingCase{"offset_saturates", results(false, "word", 0.9, 1e300, 0, null), 5, "transcript_partial",
                     json{{"meeting_id", "m1"},
                          {"is_final", false},
                          {"transcript", "word"},
                          {"start_ms", INT64_MAX},
                          {"end_ms", INT64_MAX}}},
        HandlingCase{"metadata", json{{"type", "Metadata"}, {"request_id", "r"}, {"duration", 2.0}, {"channels", 2}}, 7,
                     "transcript_metadata",
                     json{{"meeting_id", "m1"}, {"request_id", "r"}, {"duration_seconds", 2.0}, {"channels", 2}}},
        HandlingCase{"dropped_final", results(true, "ok", 0.5, 0, 0, null), 0, nullptr, null}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
