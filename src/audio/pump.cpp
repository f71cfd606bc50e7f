/*
 * Mixes the microphone and system buffers into chunks and feeds them to the audio channel, one
 * tick at a time. schedule_tick() asks the tick source for a tick, runs AudioPump::tick() and asks
 * again once that has returned, so two ticks of one pump don't overlap; the counters and flags
 * kept between ticks have no lock and rely on this. Within a tick track_microphone() settles which
 * drain is used, the voice gate decides on sending, and watch() then reads the gate's levels and
 * the silence counter. Once the stop flag is seen, stop() sends the rest and releases the pump's
 * arguments.
 */
#include "audio/pump.h"

#include "audio/level.h"
#include "app/app.h"
#include "base/fault.h"
#include "base/logging.h"
#include "base/panic.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

namespace pendro::audio {

namespace {

constexpr std::string_view kTarget = "pendro_lib::audio";

// Stays at the maximum rather than wrapping to 0, which would make a threshold already passed look
// unreached.
void saturating_increment(std::uint32_t& counter) {
    if (counter < std::numeric_limits<std::uint32_t>::max()) ++counter;
}

// The pump's samples after the canceller and for the final drain: cleaned (or
// raw) microphone sample i, then system sample i, 0 where the system is short.
AudioChunk interleave(const std::vector<std::int16_t>& mic, const std::vector<std::int16_t>& system) {
    AudioChunk chunk;
    chunk.channels = 2;
    chunk.samples.resize(2 * mic.size());
    // Microphone {1, 2, 3} with system {7} gives {1, 7, 2, 0, 3, 0}. The microphone sets the
    // length, so system samples beyond it are left out.
    for (std::size_t i = 0; i < mic.size(); ++i) {
        chunk.samples[2 * i] = mic[i];
        chunk.samples[2 * i + 1] = i < system.size() ? system[i] : std::int16_t{0};
    }
    return chunk;
}

// The front end gets the level as a 32-bit float reads (0.85, not 0.8500000238…).
double shortest_double(float value) {
    // to_chars writes the shortest text that reads back as the same float, and parsing that text
    // as a double gives the value to send. Should the parse fail, out keeps the plain widened
    // value.
    char text[32];
    const auto end = std::to_chars(std::begin(text), std::end(text), value).ptr;
    double out = value;
    std::from_chars(std::begin(text), end, out);
    return out;
}

// tick() and stop() emit the level outside guarded_section(), so an exception let through here
// would cut the stop short before its arguments are released.
void emit_ignoring_failure(App& app, std::string_view event, const nlohmann::json& payload) {
    try {
        app.events().emit(event, payload);
    } catch (...) {
        // A window that can't take the event misses it; the pump goes on.
    }
}

// The pump's own guard: the panic report runs first, then the pump's line.
template <class F>
void guarded_section(F&& body, std::source_location section = std::source_location::current()) {
    // The default argument is evaluated at the call, so the report names the calling function and
    // not this helper. A throw skips the rest of the body, but the caller carries on after it.
    try {
        std::forward<F>(body)();
    } catch (...) {
        const auto error = std::current_exception();
        report_panic(describe_panic(error, section));
        log::error(kTarget, "audio mixer panicked: {}", panic_message(error));
    }
}

}  // namespace

IntervalSchedule::Clock::time_point IntervalSchedule::first(Clock::time_point now) {
    due_ = now;
    return due_;
}

IntervalSchedule::Clock::time_point IntervalSchedule::after(Clock::time_point taken) {
    // With a 50 ms period and a tick due at 100 ms: taken at 103, the next is due at 150, so small
    // delays don't add up; taken at 106, it is due at 156.
    due_ = taken > due_ + kLateness ? taken + period_ : due_ + period_;
    return due_;
}

namespace {

// Has to be owned by a shared_ptr, as the wait handler keeps the source alive through
// shared_from_this(). It holds one wait at a time: setting a new expiry cancels a wait still
// pending.
class AsioTicks final : public TickSource, public std::enable_shared_from_this<AsioTicks> {
public:
    AsioTicks(boost::asio::io_context& io, std::chrono::steady_clock::duration period)
        : timer_(io), schedule_(period) {}

    void next(std::function<void()> tick) override {
        // The schedule starts at the first request, not at construction, so time spent before the
        // pump is running doesn't make its first tick late.
        if (!started_) {
            started_ = true;
            due_ = schedule_.first(std::chrono::steady_clock::now());
        }
        timer_.expires_at(due_);
        timer_.async_wait([self = shared_from_this(), tick = std::move(tick)](const boost::system::error_code& ec) {
            // A cancelled wait ends here without a tick.
            if (ec) return;
            // Set before tick() runs, because the tick itself may call next(), which arms the
            // timer with due_.
            self->due_ = self->schedule_.after(std::chrono::steady_clock::now());
            tick();
        });
    }

private:
    boost::asio::steady_timer timer_;
    IntervalSchedule schedule_;
    bool started_ = false;
    std::chrono::steady_clock::time_point due_{};
};

}  // namespace

std::shared_ptr<TickSource> make_interval_ticks(boost::asio::io_context& io,
                                                std::chrono::steady_clock::duration period) {
    return std::make_shared<AsioTicks>(io, period);
}

// With no microphone samples the system buffer is left untouched, so its sound waits for a later
// drain. In stereo the same holds for system samples beyond the microphone's count: 800 against
// 900 leaves 100 behind.
std::optional<AudioChunk> drain_chunk(const SampleBuffer& mic, const SampleBuffer& system, bool stereo) {
    std::vector<std::int16_t> mic_samples;
    std::vector<std::int16_t> system_samples;
    {
        // All three drains take the microphone's lock before the system's; a drain with the
        // opposite order could deadlock against them.
        auto mic_locked = mic->lock();
        if (mic_locked.empty()) return std::nullopt;
        mic_samples = mic_locked.take_all();
        if (stereo) system_samples = system->lock().take_at_most(mic_samples.size());
    }
    if (!stereo) return AudioChunk{std::move(mic_samples), 1};
    return interleave(mic_samples, system_samples);
}

std::optional<AudioChunk> drain_system_with_silence(const SampleBuffer& mic, const SampleBuffer& system) {
    std::vector<std::int16_t> mic_samples;
    std::vector<std::int16_t> system_samples;
    {
        auto mic_locked = mic->lock();
        if (mic_locked.empty()) {
            system_samples = system->lock().take_all();
            if (system_samples.empty()) return std::nullopt;
            mic_samples.assign(system_samples.size(), 0);
        } else {
            // The microphone may deliver between the pump's check of its size and this lock; its
            // samples are then paired as in a normal stereo drain.
            mic_samples = mic_locked.take_all();
            system_samples = system->lock().take_at_most(mic_samples.size());
        }
    }
    return interleave(mic_samples, system_samples);
}

std::optional<AudioChunk> drain_stereo_with_aec(const SampleBuffer& mic, const SampleBuffer& system,
                                                aec::AecProcessor& aec) {
    std::vector<std::int16_t> mic_samples;
    std::vector<std::int16_t> system_samples;
    {
        auto mic_locked = mic->lock();
        if (mic_locked.empty()) return std::nullopt;
        mic_samples = mic_locked.take_all();
        // The canceller gets all the system sound, not just as much as the microphone has, and
        // returns the two sides to pair. It runs after both locks are released, so the buffers are
        // free meanwhile.
        system_samples = system->lock().take_all();
    }
    const auto processed = aec.process(mic_samples, system_samples);
    if (processed.cleaned.empty()) return std::nullopt;
    return interleave(processed.cleaned, processed.far_end);
}

void drain_and_send(const SampleBuffer& mic, const SampleBuffer& system, AudioSender* sender, bool stereo) {
    auto chunk = drain_chunk(mic, system, stereo);
    if (sender && chunk) sender->send(std::move(*chunk));
}

// Rethrows to find the type, so `error` must not be null. A null char pointer falls through to the
// fixed text, since a string can't be built from it.
std::string panic_message(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& text) {
        return text;
    } catch (const char* text) {
        if (text) return text;
    } catch (...) {
    }
    return "<non-string panic>";
}

// vad_ reads args_, not the moved-from parameter; this relies on args_ being declared before vad_
// in the class.
AudioPump::AudioPump(App& app, PumpArgs args) : app_(app), args_(std::move(args)), vad_(args_.stereo ? 2 : 1) {}

bool AudioPump::tick() {
    if (stopped_) return false;
    // Read before the drain: the tick that sees the flag still runs in full, and a flag raised
    // during a tick is taken up by the next one.
    const bool stop_seen = args_.stop->load();

    guarded_section([this] {
        gate_and_forward();
        watch();
    });

    // Counts 1, 3, 5 and so on emit the level, which is every 100 ms at the 50 ms tick.
    const bool odd = tick_count_ % 2 == 1;
    ++tick_count_;
    if (odd) emit_level(AUDIO_LEVEL.load(std::memory_order_relaxed));

    if (!stop_seen) return true;
    stop();
    return false;
}

void AudioPump::gate_and_forward() {
    // Has to come before the drain: it looks at the microphone buffer's size, which the drain
    // empties, and sets mic_stalled_ for the choice below.
    track_microphone();
    // While the microphone is stalled there is nothing to cancel echo from.
    auto chunk = mic_stalled_ ? drain_system_with_silence(args_.mic, args_.system)
                 : args_.aec  ? drain_stereo_with_aec(args_.mic, args_.system, *args_.aec)
                              : drain_chunk(args_.mic, args_.system, args_.stereo);
    maybe_inject_fault("audio_pump");
    if (chunk && vad_.process_frame(chunk->samples)) {
        // Samples per channel, so 1600 stereo samples count as 800. Taken before the chunk is
        // moved away; the max() keeps a channel count of 0 from dividing by zero.
        const auto frames = chunk->samples.size() / std::max<std::uint16_t>(chunk->channels, 1);
        args_.sender.send(std::move(*chunk));  // into a closed channel: discarded
        if (args_.health) args_.health->sent(frames);
        silent_ticks_ = 0;
    } else {
        // A tick without a chunk counts as silent just like one the gate held back.
        saturating_increment(silent_ticks_);
    }
}

// A microphone that delivers nothing (suspended, switching profile, held by
// another program) while the system sound arrives: after a short grace the
// system sound goes out alone, the level reads 0, and a few seconds on the
// page hears the microphone is lost, unless its reopener already said so.
void AudioPump::track_microphone() {
    if (args_.mic->size() > 0) {
        mic_idle_ticks_ = 0;
        if (!mic_stalled_) return;
        mic_stalled_ = false;
        log::info(kTarget, "audio · microphone delivers again");
        if (args_.health) args_.health->back(Loss::microphone_silent);
        // The page hears of the return only if it was told of the loss; a stall shorter than that
        // passes without a word to it.
        if (std::exchange(mic_lost_told_, false) && args_.microphone_lost) args_.microphone_lost(false);
        return;
    }
    saturating_increment(mic_idle_ticks_);
    if (!args_.stereo) return;
    // The 11th empty tick in a row, at about 550 ms, starts the stall. Until then the drains leave
    // the system sound in its buffer, so what gathered there goes out with the first silent
    // pairing.
    if (!mic_stalled_ && mic_idle_ticks_ > kMicStallTicks && args_.system->size() > 0) {
        mic_stalled_ = true;
        log::warn(kTarget,
                  "audio · microphone silent for {} ms while system sound arrives — sending system sound alone",
                  mic_idle_ticks_ * kPumpTick.count());
        // The loss is dated back to when the silence began, not to when it was noticed.
        if (args_.health)
            args_.health->lost(Loss::microphone_silent, CaptureHealth::Clock::now() - mic_idle_ticks_ * kPumpTick);
    }
    if (!mic_stalled_) return;
    AUDIO_LEVEL.store(0.0f, std::memory_order_relaxed);
    // While the stream itself is marked lost nothing is noted as told, so the test is made again
    // on the next tick.
    if (!mic_lost_told_ && mic_idle_ticks_ >= kMicLostTicks &&
        !(args_.health && args_.health->is_lost(Loss::microphone_stream))) {
        mic_lost_told_ = true;
        if (args_.microphone_lost) args_.microphone_lost(true);
    }
}

void AudioPump::watch() {
    // A new system-sound device is watched as the first one was.
    if (args_.health && args_.health->system_device_changes() != system_changes_seen_) {
        system_changes_seen_ = args_.health->system_device_changes();
        system_heard_ = false;
        system_silence_reported_ = false;
        loud_mic_ticks_ = 0;
    }
    // Reported once per pump: sound heard later resets silent_ticks_ but not this flag.
    if (!prolonged_silence_reported_ && silent_ticks_ >= kProlongedSilenceTicks) {
        log::warn(kTarget, "audio · prolonged silence detected ({}s+) — emitting watchdog event",
                  kProlongedSilenceTicks / 20);
        emit_ignoring_failure(app_, "prolonged_silence_detected", nullptr);
        prolonged_silence_reported_ = true;
    }
    if (!args_.stereo || system_silence_reported_) return;
    if (vad_.last_sys_rms() >= kSystemHeardRms) system_heard_ = true;
    // Loud ticks add up over the recording and needn't be consecutive; 600 of them make 30 s of
    // speech. One system level at or above the threshold rules the report out until the device
    // changes.
    if (vad_.last_mic_rms() >= kLoudMicRms) saturating_increment(loud_mic_ticks_);
    if (!system_heard_ && loud_mic_ticks_ >= kSystemSilentLoudTicks) {
        log::warn(kTarget,
                  "audio · system channel silent through {}s+ of local speech — the other side isn't being captured "
                  "(dead tap / wrong output device / muted). Emitting system_audio_silent.",
                  kSystemSilentLoudTicks / 20);
        emit_ignoring_failure(app_, "system_audio_silent", nullptr);
        system_silence_reported_ = true;
    }
}

void AudioPump::emit_level(float level) { emit_ignoring_failure(app_, "audio_level", shortest_double(level)); }

void AudioPump::stop() {
    // Set first, so that a failure further down still leaves the pump stopped for tick() and
    // schedule_tick().
    stopped_ = true;
    // The last samples go out after the last tick's chunk, from this one
    // sender, so the end of the recording reaches the service in order.
    guarded_section([this] {
        drain_and_send(args_.mic, args_.system, &args_.sender, args_.stereo);
        log::info(kTarget, "pump · final drain done");
        if (args_.health) args_.health->finish();
    });
    emit_level(0.0f);

    const auto frames = vad_.frames();
    // The share that was forwarded: 150 of 200 frames gives 0.75. No frames gives 0 instead of
    // 0/0.
    const double ratio = frames == 0 ? 0.0 : static_cast<double>(vad_.forwarded()) / static_cast<double>(frames);
    log::info(
        kTarget,
        "vad summary · frames={} forwarded={} bytes_filtered={} filter_ratio={:.2f} peak_mic_rms={} peak_sys_rms={}",
        frames, vad_.forwarded(), vad_.bytes_filtered(), ratio, vad_.peak_mic_rms(), vad_.peak_sys_rms());

    // Releasing the sender closes the channel once the session's is gone too.
    args_.sender.release();
    // Let go here rather than with the pump, which lives as long as its task is held. tick() must
    // not touch these again, hence its check of stopped_ at the top.
    args_.aec.reset();
    args_.mic.reset();
    args_.system.reset();
    args_.stop.reset();
    args_.health.reset();
    args_.microphone_lost = nullptr;
}

namespace {

struct PumpTask {
    AudioPump pump;
    std::shared_ptr<TickSource> ticks;
};

void schedule_tick(std::shared_ptr<PumpTask> task) {
    // Taken before the lambda moves `task`, which is null from then on. The pending tick holds the
    // task and the task holds its source; this loop of owners ends when a tick doesn't ask for
    // another.
    auto& ticks = *task->ticks;
    ticks.next([task = std::move(task)] {
        bool running = true;
        // When the tick throws, `running` was not assigned, so stopped() decides: a failed tick
        // goes on to the next, a failed stop doesn't.
        if (!guarded([&] { running = task->pump.tick(); })) running = !task->pump.stopped();
        if (running) schedule_tick(task);
    });
}

}  // namespace

void spawn_audio_pump(App& app, SampleBuffer mic, SampleBuffer system, AudioSender sender, StopFlag stop, bool stereo,
                      std::unique_ptr<aec::AecProcessor> aec, std::shared_ptr<TickSource> ticks) {
    // Without health and microphone_lost a stall still switches the drain, but it is just logged.
    spawn_audio_pump(app,
                     PumpArgs{std::move(mic), std::move(system), std::move(sender), std::move(stop), stereo,
                              std::move(aec), nullptr, nullptr},
                     std::move(ticks));
}

void spawn_audio_pump(App& app, PumpArgs args, std::shared_ptr<TickSource> ticks) {
    if (!ticks) ticks = make_interval_ticks(app.runtime().io());
    auto task = std::make_shared<PumpTask>(PumpTask{AudioPump(app, std::move(args)), std::move(ticks)});
    // The task keeps a reference to `app`, which must outlive the pump.
    app.runtime().spawn([task] { schedule_tick(task); });
}

}  // namespace pendro::audio
