// A long recording through the headless harness, as a user's meeting would
// run: a private PulseAudio daemon plays speech into the microphone and
// noise into the speakers, and the local speech-to-text service drops the
// connection twice and stalls once (the three reconnects a recording gets).
// Reports and checks audio lost, finals lost, memory growth, CPU per audio
// hour and descriptors left open.
//
//   recording_soak [--minutes N] [--harness PATH]
//
// Default: 10 minutes, the harness beside this build's bench/ folder. Build
// with release-hooks for figures that match a shipped build's costs.

#include "fake_stt.h"
#include "support/audio/pulse_daemon.h"
#include "support/echo_fixture.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace stt = pendro::fake_stt;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using json = nlohmann::json;

constexpr std::uint32_t kMicRate = 48000;      // the test daemon's microphone
constexpr std::uint32_t kSpeakerRate = 44100;  // and speakers
constexpr const char* kToken = "soak-token";

struct Options {
    double minutes = 10;
    fs::path harness;
};

// --- the process under test ------------------------------------------------

struct ProcessSample {
    double rss_mib = 0;
    double peak_rss_mib = 0;
    double cpu_seconds = 0;
    std::size_t descriptors = 0;
    std::vector<std::string> descriptor_targets;  // what each one is, sorted
};

ProcessSample sample(pid_t pid) {
    ProcessSample s;
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) s.rss_mib = std::stod(line.substr(6)) / 1024.0;
        if (line.starts_with("VmHWM:")) s.peak_rss_mib = std::stod(line.substr(6)) / 1024.0;
    }
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name, which may hold blanks: utime and stime are the 12th and 13th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    std::vector<std::string> values;
    while (fields >> field) values.push_back(field);
    if (values.size() > 12)
        s.cpu_seconds = static_cast<double>(std::stoull(values[11]) + std::stoull(values[12])) /
                        static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::error_code ec;
    for (auto it = fs::directory_iterator(fmt::format("/proc/{}/fd", pid), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        ++s.descriptors;
        std::error_code unreadable;
        s.descriptor_targets.push_back(fs::read_symlink(it->path(), unreadable).string());
    }
    std::sort(s.descriptor_targets.begin(), s.descriptor_targets.end());
    return s;
}

// The harness: commands in on standard input, answers and events out as JSON lines.
class Harness {
public:
    Harness(const fs::path& program, const std::vector<std::string>& extra_env, const fs::path& log) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
        // Ours replace the inherited ones: the first of a name is the one read.
        std::vector<std::string> env = extra_env;
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            const auto name = entry.substr(0, entry.find('=') + 1);
            if (std::none_of(extra_env.begin(), extra_env.end(),
                             [&](const std::string& x) { return x.starts_with(name); }))
                env.emplace_back(entry);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string path = program.string();
        char* argv[] = {path.data(), nullptr};
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            throw std::runtime_error("could not start " + path);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        reader_ = std::thread([this, fd = out[0]] { read_lines(fd); });
    }
    ~Harness() {
        finish();
        if (reader_.joinable()) reader_.join();
    }

    pid_t pid() const { return pid_; }

    // Sends one command and waits for its answer: {"ok": …} or {"err": …}.
    json call(const std::string& command, const json& args, std::chrono::seconds limit) {
        const int id = next_id_++;
        const std::string line = json{{"id", id}, {"cmd", command}, {"args", args}}.dump() + "\n";
        if (::write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("the harness stopped reading");
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [&] { return answers_.count(id) > 0; }))
            throw std::runtime_error(command + " got no answer");
        return answers_[id];
    }
    std::size_t events(const std::string& name) {
        std::lock_guard lock(mutex_);
        return events_[name];
    }
    // Ends its input; it leaves once everything has answered. Its exit status.
    int finish() {
        if (input_ >= 0) {
            ::close(input_);
            input_ = -1;
        }
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return exit_status_;
    }

private:
    void read_lines(int fd) {
        std::string pending;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            pending.append(buffer, static_cast<std::size_t>(n));
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                const auto line = json::parse(pending.substr(0, end), nullptr, false);
                pending.erase(0, end + 1);
                std::lock_guard lock(mutex_);
                if (line.contains("event"))
                    ++events_[line["event"].get<std::string>()];
                else if (line.contains("id") && line["id"].is_number())
                    answers_[line["id"].get<int>()] = line;
                changed_.notify_all();
            }
        }
        ::close(fd);
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int exit_status_ = -1;
    int next_id_ = 1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, json> answers_;
    std::map<std::string, std::size_t> events_;
};

// --- what plays ---------------------------------------------------------------

// A looping signal written to a sink in real time until stopped.
class Player {
public:
    Player(const std::string& server, const std::string& sink, std::uint32_t rate, std::uint8_t channels,
           std::vector<std::int16_t> loop)
        : loop_(std::move(loop)) {
        thread_ = std::thread([=, this] {
            const pa_sample_spec spec{PA_SAMPLE_S16LE, rate, channels};
            int error = 0;
            pa_simple* s = pa_simple_new(server.c_str(), "recording-soak", PA_STREAM_PLAYBACK, sink.c_str(), "soak",
                                         &spec, nullptr, nullptr, &error);
            if (!s) {
                std::fprintf(stderr, "soak · cannot play into %s: %s\n", sink.c_str(), pa_strerror(error));
                return;
            }
            const std::size_t block = rate / 50 * channels;  // 20 ms
            for (std::size_t at = 0; !stop_; at = (at + block) % (loop_.size() - loop_.size() % block)) {
                if (pa_simple_write(s, loop_.data() + at, block * sizeof(std::int16_t), &error) < 0) break;
            }
            pa_simple_free(s);
        });
    }
    ~Player() {
        stop_ = true;
        thread_.join();
    }

private:
    std::vector<std::int16_t> loop_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Several talkers with the pauses of a conversation between their turns.
std::vector<std::int16_t> conversation() {
    const std::pair<const char*, const char*> turns[] = {
        {"en-us", "Good morning everyone, thanks for joining the weekly planning call."},
        {"en-gb+f3", "Morning. Before we start, can we look at the launch date again?"},
        {"en-us", "Sure. The quarterly numbers look better than expected, so March still works."},
        {"en-gb+f3", "Then the design team needs two more weeks for the onboarding screens."},
        {"en-us+m3", "I can move the billing work to the next sprint if that helps."},
        {"en-us", "That helps. Let us write it down and send the notes after the call."},
    };
    std::vector<std::int16_t> out;
    for (const auto& [voice, text] : turns) {
        auto speech = pendro::testing::speak(voice, text, kMicRate);
        out.insert(out.end(), speech.begin(), speech.end());
        out.insert(out.end(), kMicRate * 6 / 10, 0);  // a pause between turns
    }
    return out;
}

// Faint stereo hiss (about -58 dBFS), as a call's far end between its words.
std::vector<std::int16_t> speaker_noise() {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 40.0);
    std::vector<std::int16_t> out(static_cast<std::size_t>(kSpeakerRate) * 2 * 5);
    for (auto& v : out) v = static_cast<std::int16_t>(std::clamp(noise(random), -32768.0, 32767.0));
    return out;
}

// --- reading the outcome --------------------------------------------------------

double audio_seconds(std::uint64_t bytes, unsigned channels) {
    return static_cast<double>(bytes) / (2.0 * kMicRate * channels);
}

// The most audio a connection had received ahead of its own running time:
// the queue a reconnect found waiting, which the new connection sends first.
double largest_backlog(const std::vector<stt::ReceivedConnection>& connections, unsigned channels) {
    double largest = 0;
    for (const auto& c : connections) {
        std::optional<Clock::time_point> first;
        std::uint64_t bytes = 0;
        for (const auto& m : c.messages) {
            if (!m.binary) continue;
            if (!first) first = m.at;
            bytes += m.size;
            const double ahead = audio_seconds(bytes, channels) - std::chrono::duration<double>(m.at - *first).count();
            largest = std::max(largest, ahead);
        }
    }
    return largest;
}

std::size_t finals_sent(const std::vector<stt::ReceivedConnection>& connections) {
    std::size_t n = 0;
    for (const auto& c : connections)
        for (const auto& text : c.sent)
            if (json::parse(text, nullptr, false).value("is_final", false)) ++n;
    return n;
}

struct Check {
    std::string name;
    std::string figure;
    bool passed;
};

Options parse(int argc, char** argv) {
    Options options;
    options.harness = fs::canonical("/proc/self/exe").parent_path().parent_path() / "pendro-harness";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--minutes" && i + 1 < argc)
            options.minutes = std::stod(argv[++i]);
        else if (arg == "--harness" && i + 1 < argc)
            options.harness = argv[++i];
        else
            throw std::runtime_error("usage: recording_soak [--minutes N] [--harness PATH]");
    }
    if (options.minutes < 2) throw std::runtime_error("a soak runs at least 2 minutes");
    return options;
}

int soak(const Options& options) {
    const auto length =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.minutes * 60));
    char pattern[] = "/tmp/pendro-soak-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);

    std::cout << "soak · starting the sound server, speech and noise\n" << std::flush;
    pendro::testing::PulseDaemon daemon;
    const Player talkers(daemon.server(), "mic_in", kMicRate, 1, conversation());
    const Player far_end(daemon.server(), "speakers", kSpeakerRate, 2, speaker_noise());

    // Two drops a third and two thirds of the way, a stall between them, then
    // a connection to the end: three reconnects, the most a recording gets.
    const auto third = std::chrono::duration_cast<std::chrono::milliseconds>(length / 3);
    stt::ConnectionScript dropping;
    dropping.drop_after = third;
    stt::ConnectionScript stalling;
    stalling.open = stt::ConnectionScript::Open::stall;
    stt::FakeSttOptions service_options;
    service_options.narrate = true;
    service_options.keep_audio = false;
    service_options.expected_token = kToken;
    service_options.scripts = {dropping, stalling, dropping, stt::ConnectionScript{}};
    stt::FakeStt service(service_options);
    const fs::path ca = dir / "ca.pem";
    std::ofstream(ca) << service.ca_pem();

    // A port of its own, so nothing else that looks for the development
    // service at the build's address takes one of the scripted connections.
    Harness harness(
        options.harness,
        {"PENDRO_HARNESS_STT_URL=" + service.url(), "PULSE_SERVER=" + daemon.server(), "SSL_CERT_FILE=" + ca.string(),
         "HOME=" + dir.string(), "XDG_DATA_HOME=" + (dir / "data").string(), "XDG_RUNTIME_DIR=" + dir.string()},
        dir / "harness.log");
    std::cout << fmt::format("soak · recording {} minutes through {}\n", options.minutes, options.harness.string())
              << std::flush;
    // The sound server's connection opens at the first use and is kept for
    // the next: open it before counting, so only the recording's own count.
    const auto devices = harness.call("list_audio_devices", json::object(), 30s);
    if (!devices.contains("ok")) throw std::runtime_error("the harness found no audio devices: " + devices.dump());
    const auto before = sample(harness.pid());

    const auto started = harness.call("start_recording", {{"meetingId", "soak"}, {"deepgramToken", kToken}}, 30s);
    if (!started.contains("ok")) throw std::runtime_error("start_recording failed: " + started.dump());
    const unsigned channels = started["ok"]["channels"].get<unsigned>();
    const auto start = Clock::now();
    const auto at_start = sample(harness.pid());
    std::optional<ProcessSample> at_minute_one;
    for (int minute = 1; Clock::now() - start < length; ++minute) {
        const auto next = std::min(start + minute * 1min, start + length);
        std::this_thread::sleep_until(next);
        const auto now = sample(harness.pid());
        if (!at_minute_one) at_minute_one = now;
        std::uint64_t bytes = 0;
        for (const auto& c : service.connections()) bytes += c.audio_bytes;
        std::cout << fmt::format(
                         "soak · {:5.1f} min  rss {:6.1f} MiB  audio sent {:7.1f} s  finals {:5}  "
                         "reconnects {}\n",
                         std::chrono::duration<double>(Clock::now() - start).count() / 60, now.rss_mib,
                         audio_seconds(bytes, channels), harness.events("transcript_final"),
                         harness.events("transcript_reconnecting"))
                  << std::flush;
    }
    const auto at_end = sample(harness.pid());
    const auto stopped = harness.call("stop_recording", json::object(), 30s);
    const auto cpu_end = sample(harness.pid()).cpu_seconds;
    if (!stopped.contains("ok")) throw std::runtime_error("stop_recording failed: " + stopped.dump());
    const double recorded = stopped["ok"]["duration_seconds"].get<double>();

    // The finalize ends once the last connection has drained and closed.
    for (int i = 0; i < 300; ++i) {
        const auto seen = service.connections();
        if (!seen.empty() && seen.back().ended) break;
        std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(2s);  // the recording's resources go after the close
    const auto after = sample(harness.pid());
    const std::size_t finals_received = harness.events("transcript_final");
    const std::size_t reconnects = harness.events("transcript_reconnecting");
    const std::size_t give_ups = harness.events("transcript_error");
    const int exit_status = harness.finish();

    // What the voice gate held back, from the pump's summary.
    std::ifstream log_file(dir / "harness.log");
    const std::string log((std::istreambuf_iterator<char>(log_file)), std::istreambuf_iterator<char>());
    std::smatch summary;
    if (!std::regex_search(log, summary,
                           std::regex("vad summary · frames=(\\d+) forwarded=(\\d+) bytes_filtered=(\\d+)")))
        throw std::runtime_error("no vad summary in " + (dir / "harness.log").string());
    const double held_back = audio_seconds(std::stoull(summary[3]), channels);

    const auto connections = service.connections();
    std::uint64_t received_bytes = 0;
    for (const auto& c : connections) received_bytes += c.audio_bytes;
    const double received = audio_seconds(received_bytes, channels);
    const double lost = recorded - held_back - received;
    const std::size_t sent_finals = finals_sent(connections);
    const double growth = at_end.rss_mib - at_minute_one->rss_mib;
    const double cpu_per_hour = (cpu_end - at_start.cpu_seconds) / recorded * 3600;

    // A reconnect drops what was in flight when the service closed (a chunk
    // or two), and the recording's length is timed at its ends, not counted
    // in samples: half a second each way covers both.
    const double tolerance = 0.5 + 0.25 * static_cast<double>(reconnects);
    const std::vector<Check> checks = {
        {"audio captured − held back by the gate − received", fmt::format("{:.2f} s (±{:.2f})", lost, tolerance),
         std::abs(lost) <= tolerance},
        {"finals received / sent by the service", fmt::format("{} / {}", finals_received, sent_finals),
         finals_received == sent_finals},
        {"reconnects (2 drops, 1 stall), give-ups", fmt::format("{}, {}", reconnects, give_ups),
         reconnects == 3 && give_ups == 0},
        {"RSS growth, minute 1 to the end", fmt::format("{:+.1f} MiB", growth), growth <= 4.0},
        {"descriptors before the start / after the end", fmt::format("{} / {}", before.descriptors, after.descriptors),
         after.descriptors <= before.descriptors},
        {"harness exit status", std::to_string(exit_status), exit_status == 0},
    };

    std::cout << fmt::format("\nrecorded                 {:.1f} s ({} channels)\n", recorded, channels);
    std::cout << fmt::format("audio received           {:.1f} s over {} connections\n", received, connections.size());
    std::cout << fmt::format("held back by the gate    {:.1f} s\n", held_back);
    std::cout << fmt::format("largest backlog          {:.1f} s\n", largest_backlog(connections, channels));
    std::cout << fmt::format("peak RSS                 {:.1f} MiB (at minute 1: {:.1f}, at the end: {:.1f})\n",
                             at_end.peak_rss_mib, at_minute_one->rss_mib, at_end.rss_mib);
    std::cout << fmt::format("CPU                      {:.1f} s per audio hour\n", cpu_per_hour);
    bool passed = true;
    for (const auto& check : checks) {
        std::cout << fmt::format("{:4}  {:52} {}\n", check.passed ? "ok" : "FAIL", check.name, check.figure);
        passed = passed && check.passed;
    }
    if (after.descriptors > before.descriptors) {
        std::vector<std::string> added;
        std::set_difference(after.descriptor_targets.begin(), after.descriptor_targets.end(),
                            before.descriptor_targets.begin(), before.descriptor_targets.end(),
                            std::back_inserter(added));
        for (const auto& target : added) std::cout << "      left open: " << target << "\n";
    }
    std::error_code ignored;
    if (passed)
        fs::remove_all(dir, ignored);
    else
        std::cout << "the harness's log is in " << (dir / "harness.log").string() << "\n";
    return passed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return soak(parse(argc, argv));
    } catch (const std::exception& e) {
        std::cerr << "soak · " << e.what() << "\n";
        return 2;
    }
}
