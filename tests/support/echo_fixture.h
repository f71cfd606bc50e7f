#pragma once
// An echo test signal made at run time: espeak-ng speech as the far end,
// played into the microphone 30 ms late at -6 dB, then near-end speech alone.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pendro::testing {

// Mono speech from espeak-ng at `rate`; throws when espeak-ng can't be run.
std::vector<std::int16_t> speak(const std::string& voice, const std::string& text, std::uint32_t rate);

struct EchoFixture {
    std::uint32_t rate = 0;
    std::vector<std::int16_t> mic;     // the echo, then the near-end talker, over a faint noise floor
    std::vector<std::int16_t> system;  // the far-end talker, then silence
    std::size_t far_only_end = 0;      // [0, far_only_end): only the far end talks
    std::size_t near_only_begin = 0;   // [near_only_begin, size): only the near end talks
};

EchoFixture make_echo_fixture(std::uint32_t rate);

// Sum of squares over [begin, end).
double energy(std::span<const std::int16_t> samples, std::size_t begin, std::size_t end);

}  // namespace pendro::testing
