/*
 * Scores the machine by timing repeated dot products over two fixed vectors. Both clocks are
 * passed in: the monotonic one decides when the loop ends and what the passes are divided by, the
 * wall clock only stamps the result. Prober runs the measurement with the default clocks and hands
 * the result back as JSON, so its caller is blocked for at least a second.
 */
#include "hw_probe/hw_probe.h"

#include "base/logging.h"

#include <cmath>
#include <vector>

namespace pendro::hw_probe {

namespace {

constexpr std::string_view kTarget = "pendro_lib::hw_probe";

// What this build runs on. The platform is named after the build, not asked
// of the machine.
constexpr const char* kOs = "linux";
#if defined(__x86_64__)
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#else
constexpr const char* kArch = "unknown";
#endif

}  // namespace

nlohmann::ordered_json to_ordered_json(const HardwareProbe& p) {
    nlohmann::ordered_json j;
    j["os"] = p.os;
    j["arch"] = p.arch;
    j["compute_score"] = p.compute_score;
    j["whisper_realtime_estimate"] = p.whisper_realtime_estimate;
    j["probed_at_unix_ms"] = p.probed_at_unix_ms;
    j["probe_version"] = p.probe_version;
    return j;
}

float dot_pass(const float* a, const float* b, std::size_t n) {
    // Keeps the compiler from proving the passes identical and computing one.
    asm volatile("" : : "r"(a), "r"(b) : "memory");
    // Negative zero is the true identity of float addition: -0.0f + x is x even when x is -0.0f,
    // whereas a start of +0.0f would turn that sum into +0.0f.
    float sum = -0.0f;
    for (std::size_t i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

std::uint64_t unix_ms(std::chrono::system_clock::time_point when) {
    const auto since = when.time_since_epoch();
    // A negative count cast to an unsigned type would wrap to a huge timestamp.
    if (since.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

HardwareProbe run_hardware_probe(const MonotonicNow& monotonic, const WallNow& wall) {
    std::vector<float> a(kProbeLength);
    std::vector<float> b(kProbeLength);
    for (std::size_t i = 0; i < kProbeLength; ++i) {
        a[i] = static_cast<float>(i) * 0.001f;
        b[i] = static_cast<float>(i + 1) * 0.0001f;
    }

    const auto start = monotonic();
    std::uint64_t passes = 0;
    float running_max = 0.0f;
    // The time is checked before a pass, not during one, so a pass begun at 0.999 s still runs to
    // its end and is counted.
    while (monotonic() - start < std::chrono::seconds(1)) {
        const float dot = dot_pass(a.data(), b.data(), kProbeLength);
        if (dot > running_max) running_max = dot;  // a NaN never wins
        ++passes;
    }
    // Read again after the loop so that the last pass's overrun is included. With a monotonic
    // clock this is at least one second, so the division below never meets zero.
    const auto elapsed = monotonic() - start;
    // Consumed, so the passes stay real work.
    [[maybe_unused]] static volatile float consumed;
    consumed = running_max;

    // Whole seconds and the remainder are converted apart and then added: 1.25 s becomes 1 +
    // 250000000 / 1e9. With 500 passes that scores 400, and the estimate is 4.
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
    const double seconds = static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9;

    HardwareProbe probe;
    probe.os = kOs;
    probe.arch = kArch;
    probe.compute_score = static_cast<double>(passes) / seconds;
    probe.whisper_realtime_estimate = probe.compute_score / 100.0;
    probe.probed_at_unix_ms = unix_ms(wall());
    probe.probe_version = 1;
    log::info(kTarget, "hw_probe · os={} arch={} compute_score={:.1f} whisper_realtime={:.2f}", probe.os, probe.arch,
              probe.compute_score, probe.whisper_realtime_estimate);
    return probe;
}

Result<nlohmann::json> Prober::run_hardware_probe() {
    const auto probe = hw_probe::run_hardware_probe();
    return nlohmann::json(to_ordered_json(probe));
}

}  // namespace pendro::hw_probe
