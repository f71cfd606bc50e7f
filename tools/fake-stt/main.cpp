// The local speech-to-text service for development: listens on a fixed port
// and answers audio with scripted text. Not a transcriber.

#include "fake_stt.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// A signal handler may do very little, so it only sets this flag and the main loop does the rest.
volatile std::sig_atomic_t stop_requested = 0;
void on_signal(int) { stop_requested = 1; }

// The user's runtime directory when it is set and not empty. The fallback is a shared temporary
// directory, so the user id keeps the directories of different users apart.
std::filesystem::path default_dir() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::filesystem::path(runtime) / "pendro-fake-stt";
    return std::filesystem::temp_directory_path() / ("pendro-fake-stt-" + std::to_string(getuid()));
}

// The return value is the exit status, 2 for wrong arguments against 1 for failures while running.
int usage() {
    std::fprintf(stderr,
                 "usage: fake-stt [--port N] [--dir DIR] [--line-every MS] [--interim-midway] [--final-at-close] "
                 "[--sent-log FILE] [--levels-log FILE]\n"
                 "  Writes DIR/ca.pem; start Pendro with SSL_CERT_FILE=DIR/ca.pem.\n"
                 "  --line-every: one scripted line per MS milliseconds of audio received (2000 unless set).\n"
                 "  --interim-midway: a line's interim once half its audio has come, not just before its final.\n"
                 "  --final-at-close: CloseStream gets a last final line for the audio after the last one.\n"
                 "  --sent-log: one JSON line per text message sent, {\"connection\": n, \"text\": ...}.\n"
                 "  --levels-log: one JSON line per audio message, {\"connection\": n, \"frames\": f, \"rms\": [per "
                 "channel]}.\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    pendro::fake_stt::FakeSttOptions options;
    options.port = 54340;
    options.narrate = true;
    // Nothing reads the audio back here, and a long session would hold all of it.
    options.keep_audio = false;
    std::filesystem::path dir = default_dir();
    // Both logs are declared outside the try block because the callbacks hold references to them;
    // the server inside it is destroyed, and its thread joined, first.
    std::ofstream sent_log;
    std::ofstream levels_log;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that lacks its value fails the `i + 1 < argc` test and falls through to the
        // usage text.
        if (arg == "--port" && i + 1 < argc)
            options.port = static_cast<std::uint16_t>(std::stoul(argv[++i]));
        else if (arg == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else if (arg == "--interim-midway")
            options.narrate_interim_midway = true;
        else if (arg == "--final-at-close")
            options.narrate_close = true;
        else if (arg == "--sent-log" && i + 1 < argc) {
            sent_log.open(argv[++i], std::ios::trunc);
            if (!sent_log) {
                std::fprintf(stderr, "fake-stt · cannot write %s\n", argv[i]);
                return 1;
            }
        } else if (arg == "--levels-log" && i + 1 < argc) {
            levels_log.open(argv[++i], std::ios::trunc);
            if (!levels_log) {
                std::fprintf(stderr, "fake-stt · cannot write %s\n", argv[i]);
                return 1;
            }
        } else if (arg == "--line-every" && i + 1 < argc)
            options.narrate_every = std::chrono::milliseconds(std::stoul(argv[++i]));
        else
            return usage();
    }
    if (sent_log.is_open())
        // Flushed per line: a test reads it while the service runs.
        options.on_sent = [&sent_log](std::size_t connection, const std::string& text) {
            // Callbacks run on the server's single io thread, so lines from different connections
            // do not mix.
            sent_log << nlohmann::json{{"connection", connection}, {"text", text}}.dump() << std::endl;
        };
    if (levels_log.is_open())
        options.on_audio = [&levels_log](std::size_t connection, unsigned channels, std::string_view audio) {
            // Keeps the division and the modulo below from having a zero divisor.
            channels = std::max(channels, 1u);
            // A frame is one 16-bit sample per channel: 3200 bytes in two channels are 800 frames.
            // Bytes past the last whole frame are left out.
            const std::size_t frames = audio.size() / 2 / channels;
            std::vector<double> energy(channels, 0.0);
            for (std::size_t i = 0; i < frames * channels; ++i) {
                std::int16_t sample = 0;
                // Copied because the buffer need not be aligned for 16-bit access.
                std::memcpy(&sample, audio.data() + 2 * i, sizeof sample);
                // Samples are interleaved, so the index modulo the channel count gives the
                // channel.
                energy[i % channels] += static_cast<double>(sample) * sample;
            }
            std::vector<long> rms;
            // Root of the mean square, rounded: the samples 300 and -400 give 250000 / 2 = 125000
            // and so 354. A message without a whole frame gives 0 for each channel.
            for (double e : energy) rms.push_back(frames ? std::lround(std::sqrt(e / frames)) : 0);
            levels_log << nlohmann::json{{"connection", connection}, {"frames", frames}, {"rms", rms}}.dump()
                       << std::endl;
        };
    try {
        // Binds the port and throws if it cannot, so a failed start leaves an existing ca.pem as
        // it was.
        pendro::fake_stt::FakeStt server(options);
        std::filesystem::create_directories(dir);
        // Replaces the permissions of an existing directory too, leaving access to the owner
        // alone.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
        const auto ca = dir / "ca.pem";
        // The temporary stream closes at the end of the statement, so the certificate is written
        // out before the lines below announce it.
        std::ofstream(ca, std::ios::trunc) << server.ca_pem();
        std::printf("fake-stt · listening on %s (scripted text, not a transcriber)\n", server.url().c_str());
        std::printf("fake-stt · test CA in %s: run Pendro with SSL_CERT_FILE=%s\n", ca.c_str(), ca.c_str());
        // Output to a pipe is buffered, and a process waiting for these lines would not see them
        // while this one sleeps in pause().
        std::fflush(stdout);
        std::signal(SIGINT, on_signal);
        std::signal(SIGTERM, on_signal);
        while (!stop_requested) pause();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fake-stt · %s\n", e.what());
        return 1;
    }
    return 0;
}
