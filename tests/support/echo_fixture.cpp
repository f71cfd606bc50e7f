/*
 * `make_echo_fixture` has espeak-ng speak two texts, resampled to the asked rate, and mixes them
 * into a microphone and a system track of equal length. The far-end voice sits at the start of the
 * system track and, delayed and quieter, in the microphone. The near-end voice follows after a
 * pause, so the two never overlap and `energy` can measure each span by itself.
 */
#include "support/echo_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace pendro::testing {

namespace {

std::uint32_t read_u32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}
std::uint16_t read_u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// espeak-ng streams its WAV with a placeholder data size, so the samples run
// to the end of the output.
std::vector<std::int16_t> parse_wav(const std::vector<unsigned char>& wav, std::uint32_t& rate) {
    if (wav.size() < 12 || std::memcmp(wav.data(), "RIFF", 4) != 0 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0)
        throw std::runtime_error("espeak-ng did not write a WAV file");
    std::size_t at = 12;
    rate = 0;
    while (at + 8 <= wav.size()) {
        const std::uint32_t size = read_u32(&wav[at + 4]);
        if (std::memcmp(&wav[at], "fmt ", 4) == 0) {
            // Offsets count from the chunk's start: the format tag at 8 must be 1 (PCM), the
            // channel count at 10 must be 1 and the bits per sample at 22 must be 16.
            if (at + 8 + 16 > wav.size() || read_u16(&wav[at + 8]) != 1 || read_u16(&wav[at + 10]) != 1 ||
                read_u16(&wav[at + 22]) != 16)
                throw std::runtime_error("espeak-ng wrote an unexpected WAV format");
            rate = read_u32(&wav[at + 12]);
        } else if (std::memcmp(&wav[at], "data", 4) == 0) {
            if (rate == 0) break;
            const std::size_t count = (wav.size() - at - 8) / 2;
            std::vector<std::int16_t> out(count);
            for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::int16_t>(read_u16(&wav[at + 8 + 2 * i]));
            return out;
        }
        // Chunks are padded to an even length: one of 5 bytes takes 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    throw std::runtime_error("espeak-ng's WAV has no samples");
}

std::vector<std::int16_t> resample_linear(const std::vector<std::int16_t>& in, std::uint32_t from, std::uint32_t to) {
    if (from == to || in.empty()) return in;
    const double step = static_cast<double>(from) / to;
    // Stopping one step short keeps `in[j + 1]` inside: 5 samples from 22050 to 44100 Hz give step
    // 0.5 and count 8, so the last position is 3.5, between samples 3 and 4. A single sample gives
    // an empty result.
    const auto count = static_cast<std::size_t>(static_cast<double>(in.size() - 1) / step);
    std::vector<std::int16_t> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double pos = static_cast<double>(i) * step;
        const auto j = static_cast<std::size_t>(pos);
        const double frac = pos - static_cast<double>(j);
        out[i] = static_cast<std::int16_t>(std::lround(in[j] * (1.0 - frac) + in[j + 1] * frac));
    }
    return out;
}

std::int16_t clamp16(double v) { return static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L)); }

}  // namespace

std::vector<std::int16_t> speak(const std::string& voice, const std::string& text, std::uint32_t rate) {
    // Fixed voices and texts from the tests only; nothing from outside reaches the command.
    const std::string command = "espeak-ng -v " + voice + " -s 165 --stdout \"" + text + "\" 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("could not run espeak-ng");
    std::vector<unsigned char> wav;
    unsigned char buffer[8192];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) wav.insert(wav.end(), buffer, buffer + n);
    // A missing program shows only here, since `popen` starts a shell and succeeds; the shell's
    // exit status then isn't 0.
    if (::pclose(pipe) != 0) throw std::runtime_error("espeak-ng failed (is it installed? scripts/setup installs it)");
    std::uint32_t wav_rate = 0;
    auto samples = parse_wav(wav, wav_rate);
    return resample_linear(samples, wav_rate, rate);
}

EchoFixture make_echo_fixture(std::uint32_t rate) {
    const auto far_talk = speak("en-us",
                                "The quarterly numbers look better than expected. We should move the launch to "
                                "March and ask the design team for two more weeks. Does anyone object to that plan? "
                                "Then let us write it down and send the notes after the call.",
                                rate);
    const auto near_talk =
        speak("en-gb+f3", "I agree with the new date. Please share the notes with everybody on the team.", rate);

    const std::size_t delay = rate * 30 / 1000;
    const std::size_t gap = rate / 2;
    EchoFixture f;
    f.rate = rate;
    // At 16000 Hz the delay is 480 samples and the gap 8000, so a far voice of 160000 samples ends
    // the first span at 168480: voice, echo tail and half a second of quiet.
    f.far_only_end = far_talk.size() + delay + gap;
    f.near_only_begin = f.far_only_end;
    const std::size_t total = f.near_only_begin + near_talk.size() + gap;
    f.mic.resize(total);
    f.system.assign(total, 0);
    std::copy(far_talk.begin(), far_talk.end(), f.system.begin());

    // A faint noise floor (about -70 dBFS), as any real microphone has.
    std::uint32_t seed = 12345;
    const double echo_gain = std::pow(10.0, -6.0 / 20.0);
    for (std::size_t i = 0; i < total; ++i) {
        // The fixed seed gives the same noise on every run; the upper 16 bits are scaled to
        // between -10 and 10.
        seed = seed * 1664525u + 1013904223u;
        double v = (static_cast<double>(seed >> 16) / 65535.0 - 0.5) * 20.0;
        if (i >= delay && i - delay < far_talk.size()) v += echo_gain * far_talk[i - delay];
        if (i >= f.near_only_begin && i - f.near_only_begin < near_talk.size()) v += near_talk[i - f.near_only_begin];
        // Noise on top of a loud near-end sample can pass 32767, hence the clamp.
        f.mic[i] = clamp16(v);
    }
    return f;
}

double energy(std::span<const std::int16_t> samples, std::size_t begin, std::size_t end) {
    double sum = 0;
    // An `end` past the samples is cut back, and an empty or reversed span gives 0.
    end = std::min(end, samples.size());
    for (std::size_t i = begin; i < end; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return sum;
}

}  // namespace pendro::testing
