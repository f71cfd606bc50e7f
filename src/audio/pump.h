#pragma once
// The audio pump: every 50 ms it drains the recording's two sample buffers
// into one chunk (through the echo canceller when the session has one), lets
// the voice-activity gate decide whether the chunk goes out, and sends it into
// the audio channel. It also reports the microphone level, watches for two
// failure patterns, and at the stop sends whatever the buffers still hold.

#include "aec/aec_processor.h"
#include "audio/audio_channel.h"
#include "audio/capture_health.h"
#include "audio/sample_buffer.h"
#include "vad/vad.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pendro {
class App;
}
namespace boost::asio {
class io_context;
}

namespace pendro::audio {

using StopFlag = std::shared_ptr<std::atomic<bool>>;
inline StopFlag make_stop_flag() { return std::make_shared<std::atomic<bool>>(false); }

inline constexpr std::chrono::milliseconds kPumpTick{50};
inline constexpr std::uint32_t kProlongedSilenceTicks = 12'000;  // 600 s
inline constexpr std::uint32_t kSystemSilentLoudTicks = 600;     // 30 s
inline constexpr std::int32_t kSystemHeardRms = 120;
inline constexpr std::int32_t kLoudMicRms = 300;
// A microphone that delivers nothing for longer than this while the system
// sound arrives no longer holds the other side back: the system sound goes
// out paired with silence.
inline constexpr std::uint32_t kMicStallTicks = 10;  // 0.5 s
// ... and after this long the page hears that the microphone is lost.
inline constexpr std::uint32_t kMicLostTicks = 50;  // 2.5 s

// Where the pump's ticks come from. next() asks for one tick: `tick` is
// called once when it is due, on whatever thread the source uses.
class TickSource {
public:
    virtual ~TickSource() = default;
    virtual void next(std::function<void()> tick) = 0;
};

// The interval rule: the first tick at once, then one per period; a tick
// taken late makes the next due a full period after it (no catch-up burst).
class IntervalSchedule {
public:
    using Clock = std::chrono::steady_clock;
    // Woken this much after its due time, a tick counts as late.
    static constexpr std::chrono::milliseconds kLateness{5};

    explicit IntervalSchedule(Clock::duration period) : period_(period) {}

    // When the first tick is due: at once.
    Clock::time_point first(Clock::time_point now);
    // The tick last due was taken at `taken`: when the next one is due.
    Clock::time_point after(Clock::time_point taken);

private:
    Clock::duration period_;
    Clock::time_point due_{};
};

// 50 ms ticks on an Asio timer of the given io_context.
std::shared_ptr<TickSource> make_interval_ticks(boost::asio::io_context& io,
                                                std::chrono::steady_clock::duration period = kPumpTick);

// Draining, outside any tick. Both lock the microphone buffer, then the
// system buffer; only sample moves happen under the locks.
std::optional<AudioChunk> drain_chunk(const SampleBuffer& mic, const SampleBuffer& system, bool stereo);
std::optional<AudioChunk> drain_stereo_with_aec(const SampleBuffer& mic, const SampleBuffer& system,
                                                aec::AecProcessor& aec);
// As drain_chunk for a stereo session, but an empty microphone buffer pairs
// all the system sound with silence rather than taking nothing.
std::optional<AudioChunk> drain_system_with_silence(const SampleBuffer& mic, const SampleBuffer& system);
// One raw drain_chunk and, with a sender and a chunk, one send: the pump's
// final drain at the stop. No echo cancellation, no voice gating.
void drain_and_send(const SampleBuffer& mic, const SampleBuffer& system, AudioSender* sender, bool stereo);

// The text of a caught failure: its message when it carries one, else
// "<non-string panic>".
std::string panic_message(std::exception_ptr error);

struct PumpArgs {
    SampleBuffer mic;
    SampleBuffer system;
    AudioSender sender;
    StopFlag stop;
    bool stereo = false;
    std::unique_ptr<aec::AecProcessor> aec;  // only in a stereo session with echo cancellation
    // Where the audio sent and the microphone's silences are counted; none:
    // not counted.
    std::shared_ptr<CaptureHealth> health;
    // The microphone has delivered nothing for kMicLostTicks while the system
    // sound arrived (true), or it delivers again after that (false).
    std::function<void(bool lost)> microphone_lost;
};

// One recording's pump. tick() runs one tick in full and answers false once
// the pump has stopped; the owner then drops it.
class AudioPump {
public:
    AudioPump(App& app, PumpArgs args);

    bool tick();

    const vad::Vad& vad() const { return vad_; }
    std::uint32_t silent_ticks() const { return silent_ticks_; }
    std::uint32_t loud_mic_ticks() const { return loud_mic_ticks_; }
    bool stopped() const { return stopped_; }
    bool microphone_stalled() const { return mic_stalled_; }

private:
    void gate_and_forward();
    void track_microphone();
    void watch();
    void emit_level(float level);
    void stop();

    App& app_;
    PumpArgs args_;
    vad::Vad vad_;
    std::uint32_t tick_count_ = 0;
    std::uint32_t silent_ticks_ = 0;
    std::uint32_t loud_mic_ticks_ = 0;
    bool prolonged_silence_reported_ = false;
    bool system_heard_ = false;
    bool system_silence_reported_ = false;
    std::uint32_t system_changes_seen_ = 0;
    std::uint32_t mic_idle_ticks_ = 0;
    bool mic_stalled_ = false;    // the system sound goes out with silence
    bool mic_lost_told_ = false;  // and the page was told
    bool stopped_ = false;
};

// Starts the pump as a detached task on the app's runtime and returns at once.
// Without a tick source it ticks every 50 ms on the runtime's io_context.
void spawn_audio_pump(App& app, SampleBuffer mic, SampleBuffer system, AudioSender sender, StopFlag stop, bool stereo,
                      std::unique_ptr<aec::AecProcessor> aec, std::shared_ptr<TickSource> ticks = nullptr);
void spawn_audio_pump(App& app, PumpArgs args, std::shared_ptr<TickSource> ticks = nullptr);

}  // namespace pendro::audio
