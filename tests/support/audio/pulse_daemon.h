#pragma once
// A private PulseAudio daemon for tests: its own runtime folder, no default
// script, only the modules the tests name; stopped and removed at the end.
//
// Devices: "speakers", a 44.1 kHz stereo null sink (the default sink);
// "mic_in", a 48 kHz mono null sink whose monitor is remapped into the
// regular source "mic" (the default source, described "Test microphone");
// "spare", a null source (described "Spare input"). Both sinks play
// silence all the time, as sound cards do.

#include <sys/types.h>

#include <string>
#include <vector>

namespace pendro::testing {

class PulseDaemon;

// One daemon for the whole test program: started before its first test,
// stopped after its last (registered as a GoogleTest environment, in
// pulse_environment.cpp; pulse_daemon.cpp alone needs no GoogleTest).
PulseDaemon*& shared_pulse_daemon();

class PulseDaemon {
public:
    PulseDaemon();  // throws when the daemon does not come up
    ~PulseDaemon();
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    // The server address for libpulse.
    const std::string& server() const { return server_; }
    // The daemon's own folder, removed with it.
    const std::string& dir() const { return dir_; }

    // Starts a client program (pacat, parecord, …) against this daemon.
    pid_t spawn(const std::vector<std::string>& argv) const;
    // Runs one (pactl, say) to its end; its exit status, or -1.
    int run(const std::vector<std::string>& argv) const;
    static void end(pid_t child);  // SIGTERM, then waits for it

    // PENDRO_TEST_SOUND_SERVER=pipewire: PipeWire's PulseAudio server
    // instead (with pipewire and wireplumber, on the caller's session bus).
    static bool pipewire();

    // Kills the daemon and starts it again with the same devices, at the
    // same address; its clients' streams fail and must reconnect.
    void restart();

private:
    void start();
    void start_pipewire();
    std::vector<std::string> environment() const;
    std::string dir_;
    std::string server_;
    pid_t daemon_ = -1;
    std::vector<pid_t> servers_;  // PipeWire's three, in start order
    std::vector<pid_t> feeders_;
};

}  // namespace pendro::testing
