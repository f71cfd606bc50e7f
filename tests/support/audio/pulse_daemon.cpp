/*
 * Runs a private sound server for tests, with fixed speakers and a microphone that tests can play
 * into. The constructor makes a temporary folder, writes the device script and calls start, which
 * launches the server, waits until a client can connect, keeps the sinks fed with silence and
 * reads once from each source. Child processes get an environment that points into that folder,
 * which keeps them off the user's own sound server. restart kills the server and goes through
 * start again at the same address, and the destructor stops the feeders, then the servers, and
 * deletes the folder.
 */
#include "support/audio/pulse_daemon.h"

#include <fmt/format.h>

#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace pendro::testing {

namespace {

// True once a client can connect and the server answers.
bool answers(const std::string& server) {
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "pendro-test-probe");
    bool ready = false;
    // Without NOAUTOSPAWN the client library may start a sound server itself when it finds none.
    if (pa_context_connect(context, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        // About a second at most: 200 rounds of 5 ms. The loop is run without blocking, so a
        // silent server cannot hold the probe up.
        for (int i = 0; i < 200; ++i) {
            pa_mainloop_iterate(loop, 0, nullptr);
            const auto state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) {
                ready = true;
                break;
            }
            // Neither state can turn into READY again, so waiting longer is pointless.
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Reached on success and on failure alike. The context goes before the loop, because it works
    // through the loop's functions.
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return ready;
}

// Blocks until `source` has delivered a first short read.
void wait_for_audio(const std::string& server, const char* source) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 1};
    // -1 leaves a field to the server. The last one asks for fragments of 960 bytes: 480 samples
    // of 2 bytes, or 10 ms at 48 kHz. Left to the server, the first read could take much longer.
    pa_buffer_attr attr{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                        static_cast<std::uint32_t>(-1), 960};
    int error = 0;
    pa_simple* s = pa_simple_new(server.c_str(), "pendro-test-warmup", PA_STREAM_RECORD, source, "warm-up", &spec,
                                 nullptr, &attr, &error);
    if (!s) throw std::runtime_error(std::string("warm-up stream failed: ") + pa_strerror(error));
    std::int16_t block[480];
    // Returns only when the whole block is filled or the stream fails, and that is the wait this
    // function is for.
    const int read = pa_simple_read(s, block, sizeof block, &error);
    pa_simple_free(s);
    if (read < 0) throw std::runtime_error(std::string("warm-up read failed: ") + pa_strerror(error));
}

// The pointer arrays borrow from argv and env, which live until the call returns, and each must
// end in a null pointer. The casts only satisfy the C signature. The program is looked up in this
// process's PATH, and the caller has to reap the returned child.
pid_t spawn_with(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0)
        throw std::runtime_error("could not start " + argv[0]);
    return pid;
}

}  // namespace

// Read on each call. Unset, or set to anything but "pipewire", means PulseAudio.
bool PulseDaemon::pipewire() {
    const char* server = std::getenv("PENDRO_TEST_SOUND_SERVER");
    return server && std::string_view(server) == "pipewire";
}

PulseDaemon::PulseDaemon() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pendro-pulse-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so the folder's real name is known only afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    // pipewire-pulse listens in PULSE_RUNTIME_PATH.
    server_ = pipewire() ? "unix:" + dir_ + "/runtime/native" : "unix:" + dir_ + "/native";

    // The microphone is built from a sink: what is played into mic_in comes out of its monitor,
    // which is remapped as the source "mic". The sink must therefore be loaded first. ".fail"
    // makes the daemon give up on the first module that does not load, which start then sees as an
    // early exit. The file is closed before start is called.
    std::ofstream(dir_ + "/test.pa") << fmt::format(
        ".fail\n"
        "load-module module-native-protocol-unix socket={}/native auth-anonymous=1\n"
        "load-module module-null-sink sink_name=speakers rate=44100 channels=2 "
        "sink_properties=device.description=Speakers\n"
        "load-module module-null-sink sink_name=mic_in rate=48000 channels=1 "
        "sink_properties=device.description=MicIn\n"
        "load-module module-remap-source source_name=mic master=mic_in.monitor "
        "source_properties=\"device.description='Test microphone'\"\n"
        "load-module module-null-source source_name=spare description=\"Spare input\"\n"
        "set-default-sink speakers\n"
        "set-default-source mic\n",
        dir_);

    start();
}

void PulseDaemon::start() {
    if (pipewire()) return start_pipewire();
    // -n skips the default script and -F loads the one written above, so no other devices appear.
    // Staying in the foreground keeps the spawned pid the server's own, which waitpid and the kill
    // in restart rely on.
    daemon_ = spawn_with({"pulseaudio", "-n", "-F", dir_ + "/test.pa", "--daemonize=no", "--system=no",
                          "--exit-idle-time=-1", "--use-pid-file=no", "--realtime=no", "--high-priority=no",
                          "--disable-shm=yes", "--log-target=stderr", "--log-level=error"},
                         environment());
    // 100 rounds with a 100 ms pause, so at least 10 s before giving up.
    for (int i = 0; i < 100; ++i) {
        // The cheap file check comes first, so no client is set up before there is a socket to
        // connect to.
        if (std::filesystem::exists(dir_ + "/native") && answers(server_)) {
            // A null sink with nothing playing renders in 2-second blocks, so
            // its monitor would stay quiet for up to 2 s; a sound card renders
            // all the time. Silence keeps both sinks rendering in small blocks.
            for (const char* sink : {"speakers", "mic_in"})
                feeders_.push_back(spawn({"pacat", "--playback", "--raw", "--latency-msec=20",
                                          std::string("--device=") + sink, "/dev/zero"}));
            for (const char* source : {"mic", "speakers.monitor"}) wait_for_audio(server_, source);
            return;
        }
        int status = 0;
        // An early exit ends the wait at once. The pid is cleared because the child is now reaped,
        // and the system may give its number to another process.
        if (waitpid(daemon_, &status, WNOHANG) == daemon_) {
            daemon_ = -1;
            throw std::runtime_error("pulseaudio exited at start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw std::runtime_error("pulseaudio did not come up within 10 s");
}

// PipeWire with its PulseAudio server and session manager, on the session bus
// the test runs under, with the same devices made through its pulse modules.
void PulseDaemon::start_pipewire() {
    // In order of need: the core first, then the session manager and the PulseAudio server, which
    // are both its clients. The pause gives each a moment to come up before the next starts.
    for (const char* program : {"pipewire", "wireplumber", "pipewire-pulse"}) {
        servers_.push_back(spawn_with({program}, environment()));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // The last one started, pipewire-pulse, is the one clients talk to. Stopping goes through
    // servers_, which holds all three.
    daemon_ = servers_.back();
    for (int i = 0; i < 100 && !answers(server_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!answers(server_)) {
        // When a constructor throws, the destructor does not run, so the servers are ended here.
        for (pid_t server : servers_) end(server);
        servers_.clear();
        throw std::runtime_error("pipewire-pulse did not come up within 10 s");
    }
    // Order matters here as well: mic_in has to exist before its monitor is remapped, and both
    // devices before they become the defaults.
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"pactl", "load-module", "module-null-sink", "sink_name=speakers", "rate=44100", "channels=2",
              "sink_properties=device.description=Speakers"},
             {"pactl", "load-module", "module-null-sink", "sink_name=mic_in", "rate=48000", "channels=1",
              "sink_properties=device.description=MicIn"},
             {"pactl", "load-module", "module-remap-source", "source_name=mic", "master=mic_in.monitor", "channels=1",
              "channel_map=mono", "source_properties=\"device.description='Test microphone'\""},
             {"pactl", "set-default-sink", "speakers"},
             {"pactl", "set-default-source", "mic"}})
        if (run(command) != 0) throw std::runtime_error("pipewire-pulse refused " + command[1] + " " + command[2]);
    for (const char* sink : {"speakers", "mic_in"})
        feeders_.push_back(
            spawn({"pacat", "--playback", "--raw", "--latency-msec=20", std::string("--device=") + sink, "/dev/zero"}));
    for (const char* source : {"mic", "speakers.monitor"}) wait_for_audio(server_, source);
}

// Brings the server back at the same address, for tests of clients that lose their connection.
// With PulseAudio servers_ is empty, so the one daemon is put in it and both kinds take the same
// path.
void PulseDaemon::restart() {
    // Killed, as a crashing or restarted sound server goes: no goodbye to its clients.
    if (servers_.empty()) servers_.push_back(daemon_);
    for (pid_t server : servers_) {
        ::kill(server, SIGKILL);
        int status = 0;
        // Waits until the process is really gone, so the old and the new server do not overlap.
        waitpid(server, &status, 0);
    }
    servers_.clear();
    daemon_ = -1;
    for (pid_t feeder : feeders_) end(feeder);
    feeders_.clear();
    std::error_code ignored;
    // A killed server leaves its socket file behind, and start takes that file as the first sign
    // that the new one is up.
    std::filesystem::remove(dir_ + "/native", ignored);
    start();
}

PulseDaemon::~PulseDaemon() {
    for (pid_t feeder : feeders_) end(feeder);
    // The test for a positive pid matters: kill with -1 would signal every process the user is
    // allowed to signal.
    if (servers_.empty() && daemon_ > 0) servers_.push_back(daemon_);
    // Last started, first ended, so pipewire-pulse goes before the core it is connected to.
    for (auto server = servers_.rbegin(); server != servers_.rend(); ++server) end(*server);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

// Copies this process's variables except those that lead to a sound server or to user settings,
// then adds its own values. Dropping the old ones first avoids two entries for one name. The
// session bus address passes through, which the PipeWire programs need.
std::vector<std::string> PulseDaemon::environment() const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        if (entry.starts_with("PULSE_") || entry.starts_with("HOME=") || entry.starts_with("XDG_RUNTIME_DIR=") ||
            entry.starts_with("XDG_CONFIG_HOME="))
            continue;
        env.emplace_back(entry);
    }
    env.push_back("HOME=" + dir_);
    env.push_back("XDG_RUNTIME_DIR=" + dir_);
    env.push_back("XDG_CONFIG_HOME=" + dir_ + "/config");
    env.push_back("PULSE_RUNTIME_PATH=" + dir_ + "/runtime");
    env.push_back("PULSE_STATE_PATH=" + dir_ + "/state");
    env.push_back("PULSE_SERVER=" + server_);
    return env;
}

// The caller owns the child and must pass it to end or wait for it.
pid_t PulseDaemon::spawn(const std::vector<std::string>& argv) const { return spawn_with(argv, environment()); }

// Waits up to about 10 s for a command and returns its exit code. A command that is killed by a
// signal or runs out of time gives -1.
int PulseDaemon::run(const std::vector<std::string>& argv) const {
    const pid_t child = spawn(argv);
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        // waitpid returns 0 while the child is still running, so only its own pid means that it
        // has finished.
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    end(child);
    return -1;
}

// Asks the child to stop, gives it about 5 s and then kills it. Each way out follows a waitpid, so
// no zombie stays behind. Pass a child that has not been reaped yet, or the full wait runs and the
// signals go to a pid that may belong to another process.
void PulseDaemon::end(pid_t child) {
    ::kill(child, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    // Blocking is fine here, since a process cannot ignore SIGKILL.
    waitpid(child, &status, 0);
}

}  // namespace pendro::testing
