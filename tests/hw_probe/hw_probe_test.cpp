/*
 * Checks the hardware probe's scores, timestamp, inner loop and JSON form. The scores are checked
 * exactly by passing in scripted clocks, then loosely with the real ones. The remaining tests call
 * dot_pass, unix_ms and to_ordered_json directly.
 */
#include "hw_probe/hw_probe.h"

#include <gtest/gtest.h>

#include <deque>

namespace pendro::hw_probe {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

TEST(HardwareProbe, OnePassOfOneAndAHalfSeconds) {
    // Readings: start, before pass 1, before pass 2 (1.5 s: stop), after.
    std::deque<steady::duration> readings{0s, 0s, 1500ms, 1500ms};
    // An arbitrary origin, so the result can depend on differences between readings alone.
    const auto origin = steady::time_point{} + 100h;
    auto probe = run_hardware_probe(
        [&] {
            auto r = readings.front();
            // The last reading stays in the queue, so further calls repeat 1.5 s instead of
            // reading an empty deque.
            if (readings.size() > 1) readings.pop_front();
            return origin + r;
        },
        [] { return std::chrono::system_clock::time_point{} + 1'700'000'000'123ms + 456us; });
    // One pass in 1.5 s scores about 0.667, and the estimate is a hundredth of that. The 456
    // microseconds are cut off the timestamp below.
    EXPECT_DOUBLE_EQ(probe.compute_score, 1.0 / 1.5);
    EXPECT_DOUBLE_EQ(probe.whisper_realtime_estimate, 1.0 / 1.5 / 100.0);
    EXPECT_EQ(probe.probed_at_unix_ms, 1'700'000'000'123u);
    EXPECT_EQ(probe.os, "linux");
    EXPECT_EQ(probe.arch, "x86_64");
    EXPECT_EQ(probe.probe_version, 1u);
}

TEST(HardwareProbe, ARealSecondRunsAtLeastOnePass) {
    auto probe = run_hardware_probe();
    EXPECT_GT(probe.compute_score, 0.0);
    EXPECT_DOUBLE_EQ(probe.whisper_realtime_estimate, probe.compute_score / 100.0);
    EXPECT_GT(probe.probed_at_unix_ms, 1'600'000'000'000u);
}

TEST(HardwareProbe, ThePassIsTheSequentialSum) {
    std::vector<float> a(kProbeLength), b(kProbeLength);
    for (std::size_t i = 0; i < kProbeLength; ++i) {
        a[i] = static_cast<float>(i) * 0.001f;
        b[i] = static_cast<float>(i + 1) * 0.0001f;
    }
    volatile float reference = -0.0f;  // volatile: one rounded float addition at a time
    for (std::size_t i = 0; i < kProbeLength; ++i) reference = reference + a[i] * b[i];
    // Compared exactly: float addition is not associative, so a sum taken in another order may
    // round differently.
    EXPECT_EQ(dot_pass(a.data(), b.data(), kProbeLength), reference);
    // Negative zero equals zero under ==, so the sign bit has to be checked.
    EXPECT_TRUE(std::signbit(dot_pass(a.data(), b.data(), 0))) << "starts from negative zero";
}

TEST(HardwareProbe, ClockBeforeTheEpochGivesZero) {
    // The result is unsigned, so a time before the epoch must be clamped or it would wrap to a
    // huge number.
    EXPECT_EQ(unix_ms(std::chrono::system_clock::time_point{} - 5s), 0u);
    EXPECT_EQ(unix_ms(std::chrono::system_clock::time_point{} + 1999999us), 1999u);
}

TEST(HardwareProbe, JsonKeysInOrder) {
    HardwareProbe p{"linux", "x86_64", 1234.5, 12.345, 42, 1};
    // Compares the text, because comparing parsed objects would not show the key order.
    EXPECT_EQ(to_ordered_json(p).dump(),
              R"({"os":"linux","arch":"x86_64","compute_score":1234.5,"whisper_realtime_estimate":12.345,)"
              R"("probed_at_unix_ms":42,"probe_version":1})");
}

}  // namespace
}  // namespace pendro::hw_probe
