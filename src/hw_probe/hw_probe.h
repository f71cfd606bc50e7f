#pragma once
// One second of plain floating-point work, reported with the platform.

#include "app/services.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace pendro::hw_probe {

struct HardwareProbe {
    std::string os;
    std::string arch;
    double compute_score = 0;
    double whisper_realtime_estimate = 0;
    std::uint64_t probed_at_unix_ms = 0;
    std::uint32_t probe_version = 1;
};

// Keys in the order the front end documents.
nlohmann::ordered_json to_ordered_json(const HardwareProbe& probe);

inline constexpr std::size_t kProbeLength = 100'000;

// One pass: the strictly sequential dot product of the probe's vectors.
float dot_pass(const float* a, const float* b, std::size_t n);

using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;
using WallNow = std::function<std::chrono::system_clock::time_point()>;

// Runs passes until a whole second has elapsed before the next one.
HardwareProbe run_hardware_probe(const MonotonicNow& monotonic = std::chrono::steady_clock::now,
                                 const WallNow& wall = std::chrono::system_clock::now);

// Whole milliseconds since the epoch; 0 before it.
std::uint64_t unix_ms(std::chrono::system_clock::time_point when);

class Prober final : public pendro::HardwareProber {
public:
    Result<nlohmann::json> run_hardware_probe() override;
};

}  // namespace pendro::hw_probe
