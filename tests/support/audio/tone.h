/*
 * `tone_file` writes a sine tone into the temporary folder and `play` hands it to pacat. The raw
 * file has no header, so `play` needs the same rate and channel count the tone was made with, and
 * the `ToneFile` has to outlive the player's reading of it.
 */
#pragma once
// Raw s16le tone files for pacat, and playing one into a private daemon's sink.

#include "support/audio/pulse_daemon.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>

namespace pendro::testing {

// Removed with the object.
struct ToneFile {
    std::string path;
    ~ToneFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

inline ToneFile tone_file(double hz, std::uint32_t rate, int channels, double seconds) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("pendro-tone-" + std::to_string(getpid()) + "-" + std::to_string(static_cast<int>(hz)) + "-" +
                       std::to_string(rate) + "-" + std::to_string(channels) + ".raw");
    std::ofstream out(path, std::ios::binary);
    // Half a second at 48000 Hz is 24000 frames; each frame repeats one sample for every channel,
    // so stereo takes 96000 bytes.
    const auto frames = static_cast<std::size_t>(seconds * rate);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(12000.0 * std::sin(2.0 * std::numbers::pi * hz * i / rate));
        for (int c = 0; c < channels; ++c) out.write(reinterpret_cast<const char*>(&v), sizeof v);
    }
    return {path.string()};
}

inline pid_t play(const PulseDaemon& daemon, const ToneFile& tone, const std::string& sink, std::uint32_t rate,
                  int channels) {
    return daemon.spawn({"pacat", "--playback", "--raw", "--format=s16le", "--rate=" + std::to_string(rate),
                         "--channels=" + std::to_string(channels), "--device=" + sink, tone.path});
}

}  // namespace pendro::testing
