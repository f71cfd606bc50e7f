#include "recording/recorder.h"

#include "aec/aec_processor.h"
#include "audio/audio_error.h"
#include "audio/capture.h"
#include "audio/level.h"
#include "audio/resampler.h"
#include "app/app.h"
#include "base/logging.h"
#include "base/panic.h"
#include "base/recording_state.h"
#include "recording/duration_text.h"

#include <fmt/format.h>

#include <cstdio>
#include <thread>
#include <variant>

namespace pendro::recording {

namespace {

constexpr std::string_view kTarget = "pendro_lib::audio";
constexpr const char* kNoToken = "Live transcription unavailable — Pendro can only record while Deepgram is reachable.";

using Clock = std::chrono::steady_clock;

void emit_ignoring_failure(App& app, std::string_view event, const nlohmann::json& payload) {
    try {
        app.events().emit(event, payload);
    } catch (...) {
        // A window that can't take the event misses it; the recording goes on.
    }
}

// Progress lines of the stop go to standard error whatever the log settings.
void progress(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// Passes the pump's ticks through; the pump's task owns it, so it goes when
// the pump has ended, after the pump's final drain and its sender's release.
class EndSignallingTicks final : public audio::TickSource {
public:
    explicit EndSignallingTicks(std::shared_ptr<audio::TickSource> inner) : inner_(std::move(inner)) {}
    ~EndSignallingTicks() override { ended_.set_value(); }
    void next(std::function<void()> tick) override { inner_->next(std::move(tick)); }
    std::shared_future<void> ended() { return ended_.get_future().share(); }

private:
    std::shared_ptr<audio::TickSource> inner_;
    std::promise<void> ended_;
};

RecordingStarted started_answer(const RecordingSession& s) {
    return RecordingStarted{s.sample_rate, s.channels, s.started_at_unix_ms, s.system_audio};
}

std::string device_name(const audio::Device& device, std::string_view fallback) {
    auto name = device.name();
    return name ? name.value() : std::string(fallback);
}

// The current default input, captured at the session's rate (the server
// converts), into the session's microphone buffer.
audio::CaptureOpener microphone_opener(audio::AudioBackend& backend, std::uint32_t rate, audio::SampleBuffer mic,
                                       audio::SampleBuffer system) {
    return [&backend, rate, mic, system](audio::ErrorCallback on_error) -> Result<audio::OpenedCapture> {
        auto device = backend.default_input_device();
        if (!device)
            return Error{
                backend.unreachable().value_or(audio::AudioError(audio::AudioErrorKind::NoInputDevice).text())};
        auto config = device->default_input_config();
        if (!config) return Error{audio::AudioError(audio::AudioErrorKind::QueryConfig, config.error()).text()};
        const auto c = config.value();
        auto stream = audio::build_capture_stream(*device, audio::StreamConfig{c.channels, rate}, c.format, c.channels,
                                                  mic, true, nullptr, std::move(on_error));
        if (!stream) return Error{stream.error()};
        // System sound queued while the microphone was away would be paired
        // with later speech for the rest of the recording.
        system->clear();
        if (auto failed = stream.value()->play())
            return Error{audio::AudioError(audio::AudioErrorKind::PlayStream, failed->message).text()};
        auto name = device_name(*device, "the default input");
        return audio::OpenedCapture{std::move(device), std::move(stream.value()), std::move(name)};
    };
}

// The current default output in loopback, resampled to the microphone's rate
// when it runs at another one.
audio::CaptureOpener system_opener(audio::AudioBackend& backend, std::uint32_t mic_rate, audio::SampleBuffer system) {
    return [&backend, mic_rate, system](audio::ErrorCallback on_error) -> Result<audio::OpenedCapture> {
        auto device = backend.default_output_device();
        if (!device) return Error{backend.unreachable().value_or("no default output device")};
        auto config = device->default_output_config();
        if (!config) return Error{fmt::format("output default config failed: {}", config.error())};
        const auto out = config.value();
        auto resampler = audio::loopback_resampler(out.sample_rate, mic_rate);
        auto stream =
            audio::build_capture_stream(*device, audio::StreamConfig{out.channels, out.sample_rate}, out.format,
                                        out.channels, system, false, std::move(resampler), std::move(on_error));
        if (!stream) return Error{stream.error()};
        if (auto failed = stream.value()->play())
            return Error{fmt::format("output stream play failed: {}", failed->message)};
        auto name = device_name(*device, "the default output");
        return audio::OpenedCapture{std::move(device), std::move(stream.value()), std::move(name)};
    };
}

// The page hears which source is gone and when it is back, and on which
// device; while the microphone is gone nothing moves the level, so it reads 0.
audio::ReopenListener capture_listener(App& app, const std::string& meeting_id, audio::CaptureSource source,
                                       std::shared_ptr<audio::CaptureHealth> health) {
    const nlohmann::json payload{{"meeting_id", meeting_id}, {"source", audio::source_name(source)}};
    const auto loss =
        source == audio::CaptureSource::microphone ? audio::Loss::microphone_stream : audio::Loss::system_stream;
    return {
        [&app, payload, source, loss, health](const std::string&) {
            health->lost(loss);
            if (source == audio::CaptureSource::microphone) audio::AUDIO_LEVEL = 0.0f;
            emit_ignoring_failure(app, "capture_device_lost", payload);
        },
        [&app, payload, source, loss, health](const std::string& device) {
            if (source == audio::CaptureSource::system) health->system_device_changed();
            health->back(loss);
            auto restored = payload;
            restored["device"] = device;
            emit_ignoring_failure(app, "capture_device_restored", restored);
        },
        [loss, health] { health->lost(loss); },
    };
}

// The id of the device each opener would open now.
audio::DefaultDeviceProbe default_input_probe(audio::AudioBackend& backend) {
    return [&backend]() -> std::optional<std::string> {
        auto device = backend.default_input_device();
        if (!device) return std::nullopt;
        return device->id();
    };
}

audio::DefaultDeviceProbe default_output_probe(audio::AudioBackend& backend) {
    return [&backend]() -> std::optional<std::string> {
        auto device = backend.default_output_device();
        if (!device) return std::nullopt;
        return device->id();
    };
}

// A stretch the capture lost goes on the meeting as the speech service's
// outages do.
audio::CaptureHealth::GapSink gap_reporter(App& app, const std::string& meeting_id) {
    return [&app, meeting_id](std::int64_t start_ms, std::int64_t duration_ms) {
        log::warn(kTarget, "audio capture · {} ms of audio lost around a device change, at {} ms", duration_ms,
                  start_ms);
        emit_ignoring_failure(app, "transcript_gap",
                              {{"duration_ms", duration_ms}, {"meeting_id", meeting_id}, {"start_ms", start_ms}});
    };
}

// The system sound on the default output device, started and probed; the
// reason text when it can't be had.
std::variant<audio::OpenedCapture, std::string> open_loopback(audio::AudioBackend& backend, std::uint32_t mic_rate,
                                                              const audio::SampleBuffer& system_buffer,
                                                              audio::ErrorCallback on_error) {
    auto opened = system_opener(backend, mic_rate, system_buffer)(std::move(on_error));
    if (!opened) return opened.error();

    // The microphone is not running yet: the probe hears the system sound alone.
    std::this_thread::sleep_for(kLoopbackProbe);
    const std::int16_t peak = peak_abs_sample(*system_buffer);
    if (peak >= kLoopbackPeakThreshold)
        log::info(kTarget, "loopback probe · peak={}, engaging stereo", peak);
    else
        log::info(kTarget,
                  "loopback probe · peak={} below {} (other party may not have spoken yet) — engaging stereo anyway",
                  peak, kLoopbackPeakThreshold);
    return std::move(opened.value());
}

void finalize_session(App& app, RecordingSession session, std::shared_ptr<std::promise<Clock::time_point>> done) {
    log::info(kTarget, "finalize · entering");
    // The stop has set the stop flag: the pump drains the buffers one last
    // time at its next tick, then ends and releases its sender; draining here
    // too could reorder the tail.
    session.audio_tx.reset();
    session.device_watch.reset();

    // The audio goes before any window work, which waits on a busy event loop.
    const auto t1 = Clock::now();
    session.mic_stream.reset();
    log::info(kTarget, "finalize · dropped mic stream @ {}", duration_text(Clock::now() - t1));
    session.system_stream.reset();
    log::info(kTarget, "finalize · dropped system capture @ {}", duration_text(Clock::now() - t1));

    // Posted, not awaited: on the loop both run inline and neither can fail.
    app.shell().post([&app] {
        app.services().windows.hide_recording_pill(app);
        app.services().windows.hide_copilot_popout(app);
    });

    session.mic_buffer.reset();
    session.system_buffer.reset();
    session.stop_flag.reset();

    // Every final the service sent has been emitted once the pump has ended
    // (closing the channel) and the transcriber has drained or given up.
    const auto limit = Clock::now() + kTranscriptEndLimit;
    for (const auto& ended : {session.pump_ended, session.transcriber_finished})
        if (ended.valid() && ended.wait_until(limit) != std::future_status::ready)
            log::warn(kTarget, "finalize · transcript of meeting={} still open after {}", session.meeting_id,
                      duration_text(kTranscriptEndLimit));
    emit_ignoring_failure(app, "transcript_ended", {{"meeting_id", session.meeting_id}});
    log::info(kTarget, "finalize · transcript ended @ {}", duration_text(Clock::now() - t1));
    done->set_value(Clock::now());
}

}  // namespace

std::int64_t unix_ms(std::chrono::system_clock::time_point now) {
    const auto since = now.time_since_epoch();
    if (since.count() < 0) return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

Result<RecordingStarted> Recorder::start_recording(App& app, StartRecordingArgs args) {
    {
        std::lock_guard grace(MIC_GRACE_UNTIL.mutex);
        MIC_GRACE_UNTIL.at = Clock::now() + kMicGrace;
    }

    // Held across the device work and the probe; declared first so that a
    // refusal releases what the start made before it lets go of the lock.
    std::unique_lock lock(CURRENT_SESSION.mutex);
    if (CURRENT_SESSION.session) {
        if (CURRENT_SESSION.session->meeting_id == args.meeting_id) return started_answer(*CURRENT_SESSION.session);
        return Error{audio::AudioError(audio::AudioErrorKind::AlreadyRecording).text()};
    }
    if (!args.deepgram_token) return Error{kNoToken};

    RecordingSession session;
    session.meeting_id = args.meeting_id;
    auto mic_device = backend_.default_input_device();
    if (!mic_device) {
        if (auto why = backend_.unreachable()) {
            const audio::AudioError error(audio::AudioErrorKind::NoSoundServer, *why);
            log::error(kTarget, "audio capture · {}: {}", error.text(), error.detail());
            return Error{error.text()};
        }
        return Error{audio::AudioError(audio::AudioErrorKind::NoInputDevice).text()};
    }
    auto mic_config = mic_device->default_input_config();
    if (!mic_config) return Error{audio::AudioError(audio::AudioErrorKind::QueryConfig, mic_config.error()).text()};
    const auto mic = mic_config.value();
    session.sample_rate = mic.sample_rate;

    auto [tx, rx] = audio::make_audio_channel();
    session.audio_tx.emplace(std::move(tx));
    session.mic_buffer = audio::make_sample_buffer();
    session.system_buffer = audio::make_sample_buffer();

    session.health = std::make_shared<audio::CaptureHealth>(mic.sample_rate, gap_reporter(app, session.meeting_id));

    session.mic_stream = std::make_unique<audio::ReopeningCapture>(
        audio::CaptureSource::microphone,
        microphone_opener(backend_, mic.sample_rate, session.mic_buffer, session.system_buffer),
        capture_listener(app, session.meeting_id, audio::CaptureSource::microphone, session.health), reopen_,
        default_input_probe(backend_));
    auto mic_stream = audio::build_capture_stream(*mic_device, audio::StreamConfig{mic.channels, mic.sample_rate},
                                                  mic.format, mic.channels, session.mic_buffer, true, nullptr,
                                                  session.mic_stream->error_callback());
    if (!mic_stream) return Error{mic_stream.error()};
    audio::OpenedCapture mic_first{mic_device, std::move(mic_stream.value()),
                                   device_name(*mic_device, "the default input")};

    auto system = std::make_unique<audio::ReopeningCapture>(
        audio::CaptureSource::system, system_opener(backend_, mic.sample_rate, session.system_buffer),
        capture_listener(app, session.meeting_id, audio::CaptureSource::system, session.health), reopen_,
        default_output_probe(backend_));
    auto loopback = open_loopback(backend_, mic.sample_rate, session.system_buffer, system->error_callback());
    if (auto* opened = std::get_if<audio::OpenedCapture>(&loopback)) {
        system->adopt(std::move(*opened));
        session.system_stream = std::move(system);
        session.system_audio = true;
        session.channels = 2;
    } else {
        log::warn(kTarget, "system-audio capture unavailable: {}", std::get<std::string>(loopback));
    }

    if (auto failed = mic_first.stream->play())
        return Error{audio::AudioError(audio::AudioErrorKind::PlayStream, failed->message).text()};
    session.mic_stream->adopt(std::move(mic_first));
    // Each source follows its default device from here on.
    session.device_watch = backend_.watch_defaults(
        [mic_follows = session.mic_stream->defaults_changed(),
         system_follows = session.system_stream ? session.system_stream->defaults_changed() : std::function<void()>()] {
            mic_follows();
            if (system_follows) system_follows();
        });

    log::info(kTarget, "audio capture · meeting={} mic={}Hz×{} output_channels={} system_audio={}", session.meeting_id,
              mic.sample_rate, mic.channels, session.channels, session.system_audio ? "loopback" : "off");

    std::unique_ptr<aec::AecProcessor> canceller;
    if (args.aec_enabled.value_or(true) && session.system_audio) {
        canceller = aec::AecProcessor::create(mic.sample_rate);
        if (!canceller)
            log::warn(kTarget, "echo cancellation unavailable at {}Hz — using raw mic", mic.sample_rate);
        else
            log::info(kTarget, "echo cancellation: ON ({}Hz)", mic.sample_rate);
    }
    if (session.system_audio) {
        // Drops the probe's system samples and the first microphone ones.
        session.mic_buffer->clear();
        session.system_buffer->clear();
    }

    session.stop_flag = audio::make_stop_flag();
    auto ticks = std::make_shared<EndSignallingTicks>(audio::make_interval_ticks(app.runtime().io()));
    session.pump_ended = ticks->ended();
    const nlohmann::json mic_payload{{"meeting_id", session.meeting_id}, {"source", "microphone"}};
    audio::PumpArgs pump{session.mic_buffer,
                         session.system_buffer,
                         *session.audio_tx,
                         session.stop_flag,
                         session.system_audio,
                         std::move(canceller),
                         session.health,
                         [&app, mic_payload](bool lost) {
                             emit_ignoring_failure(app, lost ? "capture_device_lost" : "capture_device_restored",
                                                   mic_payload);
                         }};
    audio::spawn_audio_pump(app, std::move(pump), std::move(ticks));

    transcriber::deepgram::TranscriberConfig config{args.keywords.value_or(std::vector<std::string>{}),
                                                    args.deepgram_token, mic.sample_rate, session.channels,
                                                    args.privacy_mode.value_or(false)};
    log::info(kTarget, "transcriber · engine={} meeting={}", "deepgram", session.meeting_id);
    auto transcriber = transcriber::deepgram::DeepgramTranscriber::create(app, session.meeting_id, std::move(config),
                                                                          std::move(rx), options_);
    if (!transcriber) {
        session.stop_flag->store(true);  // the pump ends at its next tick
        return Error{fmt::format("Couldn't start transcriber: {}", transcriber.error())};
    }
    session.transcriber_finished = transcriber.value().finished();

    session.started = Clock::now();
    session.started_at_unix_ms = unix_ms(std::chrono::system_clock::now());
    const auto answer = started_answer(session);
    const std::string meeting_id = session.meeting_id;
    CURRENT_SESSION.session.emplace(std::move(session));
    // Under the lock, so RECORDING and the last session_state always match
    // the stored session; emitting and spawning only enqueue.
    RECORDING = true;
    app.services().windows.spawn_pill_refresh(app);
    emit_ignoring_failure(app, "session_state", {{"active", true}, {"meeting_id", meeting_id}});
    lock.unlock();
    return answer;
}

Result<RecordingStopped> Recorder::stop_recording_sync(App& app) {
    const auto entered = Clock::now();
    auto since_entry = [&] { return duration_text(Clock::now() - entered); };
    progress("stop_recording · entered");
    log::info(kTarget, "stop_recording · entered");

    const auto waiting = Clock::now();
    std::unique_lock lock(CURRENT_SESSION.mutex);
    progress("stop_recording · acquired CURRENT_SESSION lock after " + duration_text(Clock::now() - waiting));
    progress("stop_recording · acquired lock @ " + since_entry());

    std::optional<RecordingSession> taken = std::move(CURRENT_SESSION.session);
    CURRENT_SESSION.session.reset();
    if (!taken) return Error{audio::AudioError(audio::AudioErrorKind::NotRecording).text()};
    const auto elapsed = Clock::now() - taken->started;
    const RecordingStopped answer{std::chrono::duration<double>(elapsed).count(), taken->channels};
    // Nothing captured after this point is sent: the pump's next tick is its last.
    taken->stop_flag->store(true);
    audio::AUDIO_LEVEL = 0.0f;
    RECORDING = false;
    emit_ignoring_failure(app, "session_state", {{"active", false}, {"meeting_id", nullptr}});
    lock.unlock();
    progress("stop_recording · took session out @ " + since_entry());

    auto done = std::make_shared<std::promise<Clock::time_point>>();
    {
        std::lock_guard finalizing(finalize_mutex_);
        transcript_end_ = done->get_future().share();
        finalizing_ = {taken->pump_ended, taken->transcriber_finished};
        finalizing_meeting_ = taken->meeting_id;
    }
    auto session = std::make_shared<RecordingSession>(std::move(*taken));
    App* handle = &app;
    // Blocking: releasing a stream waits for its capture thread, and the end
    // of the transcript is awaited.
    app.runtime().spawn_blocking([handle, session, done] { finalize_session(*handle, std::move(*session), done); });

    const std::string returning = "stop_recording · returning RecordingStopped to the front end @ " + since_entry();
    progress(returning);
    log::info(kTarget, "{}", returning);
    return answer;
}

std::optional<std::string> Recorder::current_session_meeting_id() {
    std::lock_guard lock(CURRENT_SESSION.mutex);
    if (!CURRENT_SESSION.session) return std::nullopt;
    return CURRENT_SESSION.session->meeting_id;
}

std::optional<std::string> Recorder::ending_meeting_id() {
    std::lock_guard lock(finalize_mutex_);
    if (!transcript_end_.valid()) return std::nullopt;
    // Still draining, or the page may still be finishing after `transcript_ended`.
    if (transcript_end_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return finalizing_meeting_;
    try {
        if (Clock::now() - transcript_end_.get() < page_finish_grace_) return finalizing_meeting_;
    } catch (const std::future_error&) {
        // A finalize that died sent no `transcript_ended`: nothing is finishing.
    }
    return std::nullopt;
}

void Recorder::wait_for_finalize(std::chrono::steady_clock::time_point until) {
    std::vector<std::shared_future<void>> pending;
    std::shared_future<Clock::time_point> ended;
    {
        std::lock_guard lock(finalize_mutex_);
        pending = finalizing_;
        ended = transcript_end_;
    }
    if (ended.valid()) ended.wait_until(until);
    for (auto& f : pending)
        if (f.valid()) f.wait_until(until);
}

}  // namespace pendro::recording
