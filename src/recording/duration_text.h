#pragma once
// Durations in the stop's progress lines: the largest unit of s, ms, µs and
// ns that the value reaches, exact, trailing zeros dropped (1.5s, 850µs, 0ns).

#include <chrono>
#include <string>

namespace pendro::recording {

std::string duration_text(std::chrono::nanoseconds d);

}  // namespace pendro::recording
