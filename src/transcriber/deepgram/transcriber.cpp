#include "transcriber/deepgram/transcriber.h"

#include "app/app.h"
#include "base/build_settings.h"
#include "base/logging.h"
#include "base/panic.h"
#include "transcriber/deepgram/connection.h"
#include "transcriber/deepgram/messages.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <limits>
#include <memory>

namespace pendro::transcriber::deepgram {

namespace asio = boost::asio;

std::chrono::milliseconds reconnect_pause(std::uint32_t attempt, std::chrono::milliseconds first_pause,
                                          std::chrono::milliseconds longest) {
    auto pause = std::min(first_pause, longest);
    for (std::uint32_t n = 1; n < attempt && pause < longest; ++n) pause = pause > longest / 2 ? longest : pause * 2;
    return pause;
}

std::int64_t audio_ms(std::uint64_t bytes, std::uint32_t sample_rate, std::uint16_t channels) {
    const std::int64_t per_second = std::int64_t{sample_rate} * channels * 2;
    if (per_second == 0) return 0;
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t signed_bytes = bytes > static_cast<std::uint64_t>(max) ? max : static_cast<std::int64_t>(bytes);
    const std::int64_t scaled = signed_bytes > max / 1000 ? max : signed_bytes * 1000;
    return scaled / per_second;
}

std::int64_t TimeLine::recording_ms(std::int64_t connection_ms) const {
    auto at = saturating_add(offset_ms, connection_ms);
    for (const auto& skip : skips)
        if (skip.at_ms <= connection_ms) at = saturating_add(at, skip.ms);
    return at;
}

TimeLine TimeLine::from(std::int64_t connection_ms) const {
    TimeLine next(recording_ms(connection_ms));
    for (const auto& skip : skips)
        if (skip.at_ms > connection_ms) next.skips.push_back({skip.at_ms - connection_ms, skip.ms});
    return next;
}

namespace {

struct Supervisor {
    platform::EventSink& events;
    std::string meeting_id;
    std::string token;
    TranscriberConfig config;
    std::unique_ptr<audio::AudioReceiver> receiver;
    ConnectionSettings settings;
    TranscriberOptions options;
};

// Three quick reconnects, told to the page one by one; then the supervisor
// keeps trying, a few seconds apart, for as long as the recording runs, while
// the audio waits in the channel to go out on return. Only once the recording
// has stopped and the service stayed away does it give up, and what never
// reached the service is reported as a gap.
asio::awaitable<void> run_transcriber_supervisor(Supervisor s) {
    using Clock = std::chrono::steady_clock;
    const std::int64_t samples_per_second = std::int64_t{s.config.sample_rate} * s.config.channels;
    const auto queue_samples = static_cast<std::size_t>(samples_per_second * s.options.queue_limit.count() / 1000);
    s.receiver->limit(queue_samples);
    s.settings.queue_limit_samples = queue_samples;

    TimeLine line;  // where the next connection's audio starts in the recording
    std::uint32_t attempt = 0;
    bool retrying_told = false;  // the page knows the quick reconnects are spent, for this outage
    std::optional<Clock::time_point> stopped_at;
    std::optional<std::string> gave_up;
    for (;;) {
        auto outcome = co_await run_transcriber_connection(s.events, s.meeting_id, s.token, s.config, *s.receiver, line,
                                                           s.settings);
        if (!outcome.error) break;
        ++attempt;
        // The time line goes on after what the service answered for and what the full queue dropped;
        // audio it never answered for waits at the channel's head to go out again.
        line = std::move(outcome.resume);
        if (outcome.opened) retrying_told = false;

        if (s.receiver->senders_gone()) {
            if (!stopped_at) stopped_at = Clock::now();
            if (Clock::now() - *stopped_at >= s.options.retry_after_stop) {
                gave_up = fmt::format("Gave up after {} reconnect attempts: {}", attempt - 1, *outcome.error);
                break;
            }
        }
        if (attempt <= kMaxReconnects) {
            log::warn(kLogTarget, "deepgram WS drop (attempt {}/{}): {}", attempt, kMaxReconnects, *outcome.error);
            s.events.emit("transcript_reconnecting",
                          {{"attempt", attempt}, {"max_attempts", kMaxReconnects}, {"meeting_id", s.meeting_id}});
        } else {
            log::warn(kLogTarget, "deepgram WS drop (attempt {}, retrying while the recording runs): {}", attempt,
                      *outcome.error);
            if (!retrying_told)
                s.events.emit("transcript_retrying", {{"meeting_id", s.meeting_id}, {"message", *outcome.error}});
            retrying_told = true;
        }
        asio::steady_timer pause(co_await asio::this_coro::executor,
                                 reconnect_pause(attempt, s.options.first_pause, s.options.longest_pause));
        boost::system::error_code ignored;
        co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    if (gave_up) {
        const auto unsent = s.receiver->discard_waiting();
        const auto lost_ms = audio_ms(unsent * 2, s.config.sample_rate, s.config.channels);
        if (lost_ms > 0) {
            const auto from_ms = line.recording_ms(0);
            log::warn(kLogTarget, "deepgram · {} ms of audio never transcribed, from {} ms", lost_ms, from_ms);
            s.events.emit("transcript_gap",
                          {{"duration_ms", lost_ms}, {"meeting_id", s.meeting_id}, {"start_ms", from_ms}});
        }
    }
    // Later sends by the pump now fail: nobody listens.
    s.receiver.reset();
    if (gave_up) {
        log::warn(kLogTarget, "deepgram live stream gave up: {}", *gave_up);
        s.events.emit("transcript_error", {{"meeting_id", s.meeting_id}, {"message", *gave_up}});
    }
}

}  // namespace

Result<DeepgramTranscriber> DeepgramTranscriber::create(App& app, std::string meeting_id, TranscriberConfig config,
                                                        audio::AudioReceiver receiver, TranscriberOptions options) {
    if (!config.deepgram_token) return Error{"DeepgramTranscriber requires a deepgram_token"};

    std::string token = *config.deepgram_token;
    ConnectionSettings settings{options.service_url.empty() ? std::string(build::kSttUrl) : options.service_url,
                                options.timings};
    Supervisor supervisor{app.events(),
                          std::move(meeting_id),
                          std::move(token),
                          std::move(config),
                          std::make_unique<audio::AudioReceiver>(std::move(receiver)),
                          std::move(settings),
                          std::move(options)};

    auto done = std::make_shared<std::promise<void>>();
    std::shared_future<void> finished = done->get_future().share();
    // One strand per recording: the connection, its reader and timers never run at once.
    asio::co_spawn(asio::make_strand(app.runtime().io()), run_transcriber_supervisor(std::move(supervisor)),
                   [done, report = report_failure()](std::exception_ptr error) {
                       report(error);
                       done->set_value();
                   });
    return DeepgramTranscriber(std::move(finished));
}

}  // namespace pendro::transcriber::deepgram
