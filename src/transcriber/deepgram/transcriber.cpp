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

std::chrono::milliseconds reconnect_pause(std::uint32_t attempt, std::chrono::milliseconds first_pause) {
    return first_pause * (std::int64_t{1} << (attempt == 0 ? 0 : attempt - 1));
}

std::int64_t audio_ms(std::uint64_t bytes, std::uint32_t sample_rate, std::uint16_t channels) {
    const std::int64_t per_second = std::int64_t{sample_rate} * channels * 2;
    if (per_second == 0) return 0;
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t signed_bytes = bytes > static_cast<std::uint64_t>(max) ? max : static_cast<std::int64_t>(bytes);
    const std::int64_t scaled = signed_bytes > max / 1000 ? max : signed_bytes * 1000;
    return scaled / per_second;
}

namespace {

struct Supervisor {
    platform::EventSink& events;
    std::string meeting_id;
    std::string token;
    TranscriberConfig config;
    std::unique_ptr<audio::AudioReceiver> receiver;
    ConnectionSettings settings;
    std::chrono::milliseconds first_pause;
};

asio::awaitable<void> run_transcriber_supervisor(Supervisor s) {
    std::int64_t offset_ms = 0;
    std::uint32_t attempt = 0;
    std::optional<std::string> gave_up;
    for (;;) {
        auto outcome = co_await run_transcriber_connection(s.events, s.meeting_id, s.token, s.config, *s.receiver,
                                                           offset_ms, s.settings);
        if (!outcome.error) break;
        ++attempt;
        if (attempt > kMaxReconnects) {
            gave_up = fmt::format("Gave up after {} reconnect attempts: {}", kMaxReconnects, *outcome.error);
            break;
        }
        log::warn(kLogTarget, "deepgram WS drop (attempt {}/{}): {}", attempt, kMaxReconnects, *outcome.error);
        offset_ms = saturating_add(offset_ms, audio_ms(outcome.bytes_sent, s.config.sample_rate, s.config.channels));
        s.events.emit("transcript_reconnecting",
                      {{"attempt", attempt}, {"max_attempts", kMaxReconnects}, {"meeting_id", s.meeting_id}});
        asio::steady_timer pause(co_await asio::this_coro::executor, reconnect_pause(attempt, s.first_pause));
        boost::system::error_code ignored;
        co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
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
                          options.first_pause};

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
