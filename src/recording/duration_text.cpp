#include "recording/duration_text.h"

#include <fmt/format.h>

#include <cstdint>

namespace pendro::recording {

namespace {

// whole + fraction/scale, where scale is a power of ten, with the fraction's
// trailing zeros dropped.
std::string exact(std::int64_t whole, std::int64_t fraction, int digits, const char* unit) {
    if (fraction == 0) return fmt::format("{}{}", whole, unit);
    std::string frac = fmt::format("{:0{}}", fraction, digits);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    return fmt::format("{}.{}{}", whole, frac, unit);
}

}  // namespace

std::string duration_text(std::chrono::nanoseconds d) {
    std::int64_t ns = d.count();
    if (ns < 0) ns = 0;
    if (ns >= 1'000'000'000) return exact(ns / 1'000'000'000, ns % 1'000'000'000, 9, "s");
    if (ns >= 1'000'000) return exact(ns / 1'000'000, ns % 1'000'000, 6, "ms");
    if (ns >= 1'000) return exact(ns / 1'000, ns % 1'000, 3, "µs");
    return fmt::format("{}ns", ns);
}

}  // namespace pendro::recording
