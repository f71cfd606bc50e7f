/*
 * Runs one WebSocket connection to the transcription service, from name lookup through TLS and the
 * upgrade to the closing handshake, and reports where the next connection has to pick up. Three
 * coroutines share a Link: the reader fills its inbox, the hang check closes the socket when sent
 * audio stays unanswered, and the main loop takes turns between the inbox, the audio channel and
 * KeepAlives. Sent chunks stay in the Session until a final result covers them. After an error the
 * rest goes back to the head of the channel, so the handing back has to come after the last send
 * and the last message handled.
 */
#include "transcriber/deepgram/connection.h"

#include "base/logging.h"
#include "base/panic.h"
#include "base/utf8.h"
#include "platform/host.h"
#include "transcriber/deepgram/messages.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <memory>
#include <random>

namespace pendro::transcriber::deepgram {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

// Both control messages go out as text frames, while audio goes out as binary frames.
constexpr std::string_view kKeepAlive = R"({"type":"KeepAlive"})";
constexpr std::string_view kCloseStream = R"({"type":"CloseStream"})";

// Drops trailing zeros for error texts: 10000 ms gives "10s" and 1500 ms gives "1.5s".
std::string seconds_text(std::chrono::milliseconds limit) { return fmt::format("{:g}s", limit.count() / 1000.0); }

// The characters a URL query may carry unescaped. The ranges are spelled out so that the result
// does not depend on the locale, and bytes of 0x80 and above always fail.
bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// The test subtracts instead of adding, because a + b could wrap around before it is compared.
std::uint64_t saturating_add_u64(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

using WebSocket = websocket::stream<asio::ssl::stream<tcp::socket>>;

// One entry of the inbox. The body holds the message for text, the rendered reason for close and
// the error text for failed; the other kinds leave it empty. A close, ended or failed entry is the
// last one the reader queues.
struct Incoming {
    enum class Kind { text, close, other, ended, failed } kind;
    std::string body;
};

// Everything one connection owns. The reader coroutine and the waker share it.
struct Link {
    asio::any_io_executor executor;
    // Members are initialised in the order of declaration, so this has to stay above ws, which is
    // constructed from it.
    asio::ssl::context tls{asio::ssl::context::tls_client};
    tcp::resolver resolver;
    WebSocket ws;
    asio::steady_timer wake;   // the main loop waits on it; a signal cancels the wait
    asio::steady_timer watch;  // the hang check's
    // Filled by the reader and emptied by the main loop or the drain, in order of arrival.
    std::deque<Incoming> inbox;
    // Audio sent since the service's last message, and when the first of it went.
    std::optional<Clock::time_point> unanswered_since;
    // Grows with each audio send and returns to zero on any message. Together with
    // unanswered_since it tells a dead connection from a quiet meeting.
    std::int64_t unanswered_audio_ms = 0;
    bool draining = false;  // the drain has its own deadline
    bool hung = false;      // aborted by the hang check
    // Set before the watch timer is cancelled, so the hang check finds it when it wakes.
    bool ended = false;

    explicit Link(asio::any_io_executor ex) : executor(ex), resolver(ex), ws(ex, tls), wake(ex), watch(ex) {}

    // A cancel with no wait pending has no effect and is not remembered. Whoever waits on wake
    // must therefore look at the inbox first, with no suspension in between.
    void signal() { wake.cancel(); }
    // Any message counts as a sign of life here, even an interim result. It says nothing about
    // which audio is covered; that is tracked by answered_up_to in Session.
    void heard() {
        unanswered_since.reset();
        unanswered_audio_ms = 0;
    }
    // Ends whatever is in flight; used on time-outs and when the connection returns.
    void abort() {
        // The lookup runs before there is an open socket, so it needs its own cancel. Closing the
        // socket makes a pending connect, handshake, read or write complete with an error, which
        // is how the waiting coroutines get control back. Calling this again does no harm, since
        // the error is dropped.
        resolver.cancel();
        error_code ignored;
        beast::get_lowest_layer(ws).close(ignored);
    }
    void end() {
        ended = true;
        watch.cancel();
        abort();
    }
};

// Aborts the link when an operation runs past its limit.
class Watchdog {
public:
    // The handler holds the State by shared_ptr because it can run after the Watchdog is gone, and
    // the Link by weak_ptr so that a pending timer does not keep the connection alive.
    Watchdog(const std::shared_ptr<Link>& link, std::chrono::milliseconds limit)
        : state_(std::make_shared<State>(link->executor)) {
        state_->timer.expires_after(limit);
        state_->timer.async_wait([state = state_, weak = std::weak_ptr<Link>(link)](error_code ec) {
            // A cancelled wait arrives here with an error: the operation finished within its
            // limit.
            if (ec) return;
            // Set before the abort, so that the operation's coroutine, resumed by the closed
            // socket, sees that the time limit was the cause.
            state->fired = true;
            if (auto l = weak.lock()) l->abort();
        });
    }
    ~Watchdog() { state_->timer.cancel(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    bool fired() const { return state_->fired; }

private:
    // Outlives the Watchdog until the timer's handler has run.
    struct State {
        explicit State(asio::any_io_executor ex) : timer(ex) {}
        asio::steady_timer timer;
        bool fired = false;
    };
    std::shared_ptr<State> state_;
};

// Gives "None" without a code, "1000" for a code alone, and "1011 some text" when the peer added a
// reason.
std::string render_close(const websocket::close_reason& reason) {
    if (reason.code == websocket::close_code::none) return "None";
    if (reason.reason.empty()) return fmt::format("{}", static_cast<unsigned>(reason.code));
    return fmt::format("{} {}", static_cast<unsigned>(reason.code),
                       std::string_view(reason.reason.data(), reason.reason.size()));
}

// Keeps one read outstanding and queues what arrives for the main loop.
asio::awaitable<void> read_messages(std::shared_ptr<Link> link) {
    for (;;) {
        // A fresh buffer for each message, since async_read appends to what the buffer already
        // holds.
        beast::flat_buffer buffer;
        error_code ec;
        co_await link->ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
        // Stays "other" for a binary message: its content is dropped, but it still resets the hang
        // check below.
        Incoming in{Incoming::Kind::other, {}};
        if (ec == websocket::error::closed)
            in = {Incoming::Kind::close, render_close(link->ws.reason())};
        else if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
            in = {Incoming::Kind::ended, {}};
        else if (ec)
            in = {Incoming::Kind::failed, ec.message()};
        else if (link->ws.got_text())
            in = {Incoming::Kind::text, beast::buffers_to_string(buffer.data())};
        // After an error the stream can't be read again, so the entry queued for it ends the
        // reader.
        const bool last = ec.failed();
        // Pings and pongs are handled inside async_read and do not complete it, so they do not
        // reach this line.
        if (!last) link->heard();
        // Queue first, then signal: the main loop looks at the inbox as soon as its wait is
        // cancelled.
        link->inbox.push_back(std::move(in));
        link->signal();
        if (last) co_return;
    }
}

// A network that drops packets leaves the socket open and silent. The service
// answers audio within a second or two, so audio that has gone unanswered for
// long, while more of it went out, means the connection is dead.
asio::awaitable<void> watch_answers(std::shared_ptr<Link> link, ConnectionTimings timings) {
    // A quarter of the limit, kept between 10 and 500 ms. The default 8000 ms would give 2000 and
    // is cut to 500; a limit of 100 ms gives 25. A hang is thus noticed about one period late at
    // most, while very short limits do not make the loop spin.
    const auto period =
        std::clamp(timings.quiet_limit / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(500));
    while (!link->ended) {
        error_code ec;
        link->watch.expires_after(period);
        co_await link->watch.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        // Tested again after the wait, because a wait that ran out just before the cancel reports
        // no error.
        if (link->ended) co_return;
        if (link->draining || !link->unanswered_since) continue;
        // Both conditions must hold. With the defaults, 9 s of silence after 2000 ms of audio is
        // not a hang, but the same silence after 3000 ms is.
        if (Clock::now() - *link->unanswered_since >= timings.quiet_limit &&
            link->unanswered_audio_ms >= timings.quiet_audio.count()) {
            // Set before the abort, whose effect on the main loop is a plain socket error;
            // run_transcriber_connection uses this flag to report the real cause.
            link->hung = true;
            link->abort();
            co_return;
        }
    }
}

// Audio sent on this connection that the service has not answered yet.
struct Unanswered {
    audio::AudioChunk chunk;
    std::uint64_t first_frame = 0;  // in the connection's audio
};

// The state of the main loop, kept in the frame of run_transcriber_connection. The reference
// members are borrowed and must outlive the connection. The first members are filled by position
// there, so their order matters.
struct Session {
    platform::EventSink& events;
    const std::string& meeting_id;
    const TranscriberConfig& config;
    audio::AudioReceiver& receiver;
    TimeLine line;
    const ConnectionTimings& timings;
    std::size_t queue_limit_samples;
    std::shared_ptr<Link> link;
    ConnectionOutcome outcome;
    Clock::time_point last_sent = Clock::now();

    // Kept until a final result covers it, so a dead connection loses none of it.
    std::deque<Unanswered> unanswered;
    // Always the sum of the sample counts in unanswered, over all channels. Each place that
    // removes or adds a chunk must adjust it.
    std::size_t unanswered_samples = 0;
    // Also the first frame of the next chunk to go out. Failed sends do not move it, and
    // answered_frames never passes it.
    std::uint64_t sent_frames = 0;
    std::uint64_t answered_frames = 0;
    std::int64_t answered_ms = 0;
    std::uint64_t let_go_frames = 0;  // unanswered audio before it was no longer kept

    // A configured 0 counts as one channel, which keeps the division in frames_of defined.
    std::uint16_t channels() const { return std::max<std::uint16_t>(config.channels, 1); }
    // A frame is one sample for each channel: 3200 samples in stereo are 1600 frames.
    std::uint64_t frames_of(const audio::AudioChunk& chunk) const { return chunk.samples.size() / channels(); }
    std::int64_t ms_of_frames(std::uint64_t frames) const {
        return audio_ms(frames * channels() * 2, config.sample_rate, channels());
    }
    // The inverse of ms_of_frames, limited to what was sent: 1450 ms at 16000 Hz is frame 23200.
    // Zero and negative times give 0, and a time whose product would overflow gives sent_frames.
    std::uint64_t frames_at(std::int64_t ms) const {
        if (ms <= 0) return 0;
        const auto whole = static_cast<std::uint64_t>(ms);
        if (config.sample_rate != 0 && whole > std::numeric_limits<std::uint64_t>::max() / config.sample_rate)
            return sent_frames;
        return std::min(sent_frames, whole * config.sample_rate / 1000);
    }

    // The retained audio counts against the channel's bound. It may take half
    // of it; past that its oldest is let go (a service that never sends a
    // final must not starve the live audio), and it becomes a gap only if the
    // connection then fails.
    void apply_queue_limit() {
        if (queue_limit_samples == 0) return;
        // The newest chunk is kept even if it alone exceeds half. With a bound of 16000 samples
        // and seven chunks of 1600 retained, 11200 exceeds 8000, so two go and 8000 remain.
        while (unanswered.size() > 1 && unanswered_samples > queue_limit_samples / 2) {
            unanswered_samples -= unanswered.front().chunk.samples.size();
            unanswered.pop_front();
            // Marks where the retained audio now starts. Nothing is reported yet, since a later
            // final may still cover what was let go.
            let_go_frames = unanswered.front().first_frame;
        }
        // The channel gets what the retained audio leaves over: 8000 of 16000 samples in the
        // example above. The subtraction is capped so that at least 1 remains, because a bound of
        // 0 stands for no bound.
        receiver.limit(queue_limit_samples - std::min(unanswered_samples, queue_limit_samples - 1));
    }

    void answered_up_to(std::int64_t end_ms) {
        // A final may claim an end past the audio sent, so the time is cut to it. An end at or
        // before the known one changes nothing, which covers repeated finals and finals out of
        // order.
        end_ms = std::min(end_ms, ms_of_frames(sent_frames));
        if (end_ms <= answered_ms) return;
        answered_ms = end_ms;
        answered_frames = frames_at(end_ms);
        const auto before = unanswered_samples;
        // Removes chunks that are covered completely. At 16000 Hz mono a final ending at 1450 ms
        // covers frame 23200; a chunk of frames 22400 to 24000 stays whole, and
        // hand_back_unanswered cuts off its first 800 frames if the connection fails.
        while (!unanswered.empty() &&
               unanswered.front().first_frame + frames_of(unanswered.front().chunk) <= answered_frames) {
            unanswered_samples -= unanswered.front().chunk.samples.size();
            unanswered.pop_front();
        }
        if (unanswered_samples != before) apply_queue_limit();
    }

    // What was sent but never answered goes back to the head of the channel,
    // to go out first on the next connection, whose audio time starts there.
    void hand_back_unanswered() {
        // Audio let go can no longer be sent again. If no final has covered it by now, it is lost:
        // the answered point moves past it and the stretch is reported as a gap.
        if (let_go_frames > answered_frames) {
            const auto from_ms = answered_ms;
            answered_up_to(ms_of_frames(let_go_frames));
            const auto lost_ms = answered_ms - from_ms;
            if (lost_ms > 0) {
                // Taken from the old answered point, so the gap starts where the lost audio
                // starts.
                const auto start_ms = line.recording_ms(from_ms);
                log::warn(kLogTarget, "deepgram · {} ms of unanswered audio no longer kept, from {} ms", lost_ms,
                          start_ms);
                events.emit("transcript_gap",
                            {{"duration_ms", lost_ms}, {"meeting_id", meeting_id}, {"start_ms", start_ms}});
            }
        }
        // Must come after the step above, so that the next connection starts behind the lost
        // stretch and not inside it.
        outcome.resume = line.from(answered_ms);
        outcome.returned_ms = ms_of_frames(sent_frames - answered_frames);
        if (!unanswered.empty() && unanswered.front().first_frame < answered_frames) {
            auto& samples = unanswered.front().chunk.samples;
            // Counted in frames but erased in samples, so the channel count comes in: 800 frames
            // in stereo are 1600 samples.
            const auto answered_samples = (answered_frames - unanswered.front().first_frame) * channels();
            samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(answered_samples));
        }
        // Newest first, because each put_back goes to the head of the channel: putting back C, B,
        // A leaves A, B, C. A chunk whose send failed was put back earlier by stream and so ends
        // up behind these, in its right place.
        for (auto it = unanswered.rbegin(); it != unanswered.rend(); ++it)
            if (!it->chunk.samples.empty()) receiver.put_back(std::move(it->chunk));
        unanswered.clear();
        unanswered_samples = 0;
        // Nothing is retained any more, so the channel gets its full bound back.
        if (queue_limit_samples > 0) receiver.limit(queue_limit_samples);
        if (outcome.returned_ms > 0)
            log::warn(kLogTarget, "deepgram · {} ms of audio sent but never answered, to go out again from {} ms",
                      outcome.returned_ms, outcome.resume.offset_ms);
    }

    // True for Metadata, which the service sends once it is done with the stream.
    bool handle_text(const std::string& body, bool draining) {
        auto message = read_service_message(meeting_id, body);
        // Done even when the message brings no event, since a final can answer for audio without
        // having anything to show.
        if (message.final_end_ms) answered_up_to(*message.final_end_ms);
        if (!message.event) return false;
        const bool metadata = std::holds_alternative<TranscriptMetadata>(*message.event);
        std::int64_t offset = line.offset_ms;
        // A segment's offset depends on the skips before it, so it is the difference between its
        // time in the recording and in the connection. With an offset of 60000 ms and a skip of
        // 2000 ms at 5000, a segment at 6000 lies at 68000, which gives 62000. Other events get
        // the plain offset.
        if (auto* segment = std::get_if<TranscriptSegment>(&*message.event))
            offset = saturating_add(line.recording_ms(segment->start_ms), -segment->start_ms);
        emit_service_event(events, std::move(*message.event), offset, draining);
        return metadata;
    }

    // For an orderly end, where the service is done with the stream. Audio without a final, such
    // as trailing silence, then counts as answered and is not sent again.
    void all_answered() {
        answered_ms = ms_of_frames(sent_frames);
        answered_frames = sent_frames;
        unanswered.clear();
        unanswered_samples = 0;
    }

    // Resolve, TCP, TLS (system roots, SNI, host name check) and the upgrade.
    asio::awaitable<std::optional<std::string>> open(const WsTarget& target, const std::string& protocol) {
        auto& ws = link->ws;
        auto timed_out = [&](std::string_view during) {
            return fmt::format("ws connect: timed out {} after {}", during, seconds_text(timings.connect_limit));
        };
        error_code ec;
        // Loads the system's root certificates; without them the peer verification below could not
        // succeed.
        link->tls.set_default_verify_paths(ec);
        if (ec) co_return "ws connect: " + ec.message();
        SSL_CTX_set_min_proto_version(link->tls.native_handle(), TLS1_2_VERSION);

        tcp::resolver::results_type endpoints;
        {
            // Each phase has a Watchdog and so a full limit of its own. The fired check comes
            // before the error check, because the abort also leaves an error in ec, which would
            // hide the time-out.
            Watchdog dog(link, timings.connect_limit);
            endpoints = co_await link->resolver.async_resolve(target.host, target.port,
                                                              asio::redirect_error(asio::use_awaitable, ec));
            if (dog.fired()) co_return timed_out("resolving the host");
            if (ec) co_return "ws connect: " + ec.message();
        }
        {
            Watchdog dog(link, timings.connect_limit);
            co_await asio::async_connect(beast::get_lowest_layer(ws), endpoints,
                                         asio::redirect_error(asio::use_awaitable, ec));
            if (dog.fired()) co_return timed_out("connecting");
            if (ec) co_return "ws connect: " + ec.message();
            // Written data the peer never acknowledges fails the socket, even while the loop only waits.
            if (timings.unacked_limit.count() > 0) {
                const int ms = static_cast<int>(
                    std::min<std::int64_t>(timings.unacked_limit.count(), std::numeric_limits<int>::max()));
                ::setsockopt(beast::get_lowest_layer(ws).native_handle(), IPPROTO_TCP, TCP_USER_TIMEOUT, &ms,
                             sizeof ms);
            }
        }
        {
            auto& tls_stream = ws.next_layer();
            // An error here means that the host is a name. The server name extension carries
            // names, not addresses, so it is left out for an IP address.
            error_code not_ip;
            asio::ip::make_address(target.host, not_ip);
            if (not_ip && SSL_ctrl(tls_stream.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                                   const_cast<char*>(target.host.c_str())) != 1)
                co_return "ws connect: could not set the TLS server name";
            // Verification has to be set up before the handshake, which is where the certificate
            // is checked.
            tls_stream.set_verify_mode(asio::ssl::verify_peer);
            tls_stream.set_verify_callback(asio::ssl::host_name_verification(target.host));
            Watchdog dog(link, timings.connect_limit);
            co_await tls_stream.async_handshake(asio::ssl::stream_base::client,
                                                asio::redirect_error(asio::use_awaitable, ec));
            if (dog.fired()) co_return timed_out("during the TLS handshake");
            if (ec) co_return "ws connect: " + ec.message();
        }
        // Captures a copy of the protocol, as the stream keeps the decorator. It must be in place
        // before the upgrade request is built.
        ws.set_option(websocket::stream_base::decorator([protocol](websocket::request_type& request) {
            request.set(http::field::sec_websocket_protocol, protocol);
            request.set(http::field::user_agent, "Pendro");
        }));
        websocket::response_type response;
        {
            const bool default_port = target.port == "443";
            // parse_wss_url strips the brackets of an IPv6 address, and the Host header needs them
            // back: "::1" on port 8443 becomes "[::1]:8443".
            const std::string host = target.host.find(':') != std::string::npos ? "[" + target.host + "]" : target.host;
            // Named, not a temporary: g++ 12 mishandles conditional temporaries inside co_await.
            const std::string host_header = default_port ? host : host + ":" + target.port;
            Watchdog dog(link, timings.connect_limit);
            co_await ws.async_handshake(response, host_header, target.target,
                                        asio::redirect_error(asio::use_awaitable, ec));
            if (dog.fired()) co_return timed_out("during the upgrade");
            // The server answered with a plain HTTP response instead of an upgrade, so its status
            // and body are worth more to the user than the error code.
            if (ec == websocket::error::upgrade_declined) {
                auto body = trim_unicode_space(utf8_lossy(response.body()));
                co_return fmt::format("ws connect: HTTP {} {} — Deepgram said: {}", response.result_int(),
                                      std::string_view(http::obsolete_reason(response.result())),
                                      body.empty() ? "<no body>" : body);
            }
            if (ec) co_return "ws connect: " + ec.message();
        }
        // Only the mark is logged: the server could echo the token back.
        const auto chosen = response.find(http::field::sec_websocket_protocol);
        const std::string_view subproto = chosen == response.end()     ? "absent"
                                          : chosen->value() == "token" ? "token"
                                                                       : "<other>";
        log::info(kLogTarget, "deepgram WS open · status={} {} subproto={} keyterm_count={} channels={} sample_rate={}",
                  response.result_int(), std::string_view(http::obsolete_reason(response.result())), subproto,
                  config.keyterms.size(), config.channels, config.sample_rate);
        co_return std::nullopt;
    }

    // The stream allows one write at a time. The main loop awaits each send before starting
    // another, so writes do not overlap. The bytes are not copied here, and the caller must keep
    // them until this completes.
    asio::awaitable<error_code> send(std::string_view text_or_bytes, bool binary, std::chrono::milliseconds limit,
                                     bool& timed_out) {
        Watchdog dog(link, limit);
        error_code ec;
        // A setting of the stream and not of the message, so it is set again before each write.
        link->ws.binary(binary);
        co_await link->ws.async_write(asio::buffer(text_or_bytes.data(), text_or_bytes.size()),
                                      asio::redirect_error(asio::use_awaitable, ec));
        timed_out = dog.fired();
        // The time-out can fire while the write is completing without an error. The socket is
        // closed by then, so the send still has to count as failed.
        if (timed_out && !ec) ec = asio::error::timed_out;
        co_return ec;
    }

    asio::awaitable<std::optional<std::string>> send_audio(const audio::AudioChunk& chunk) {
        if (chunk.samples.empty()) co_return std::nullopt;
        std::string bytes(chunk.samples.size() * 2, '\0');
        // Written low byte first whatever the host's byte order, as the linear16 encoding named in
        // the URL expects: 0x1234 becomes 34 12, and -2 (0xFFFE) becomes FE FF.
        for (std::size_t i = 0; i < chunk.samples.size(); ++i) {
            const auto sample = static_cast<std::uint16_t>(chunk.samples[i]);
            bytes[2 * i] = static_cast<char>(sample & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(sample >> 8);
        }
        bool timed_out = false;
        const auto ec = co_await send(bytes, true, timings.send_limit, timed_out);
        if (timed_out) co_return "ws send: timed out after " + seconds_text(timings.send_limit);
        if (ec) co_return "ws send: " + ec.message();
        outcome.bytes_sent = saturating_add_u64(outcome.bytes_sent, bytes.size());
        last_sent = Clock::now();
        // The first chunk since the last message starts the clock, and later ones leave it alone.
        // Otherwise steady audio would keep pushing the hang check's limit away.
        if (!link->unanswered_since) link->unanswered_since = last_sent;
        link->unanswered_audio_ms = saturating_add(link->unanswered_audio_ms, ms_of_frames(frames_of(chunk)));
        co_return std::nullopt;
    }

    // The chunk has gone out: it stays until the service answers for it.
    void retain(audio::AudioChunk chunk) {
        // Counted before the chunk is moved away below.
        const auto frames = frames_of(chunk);
        unanswered_samples += chunk.samples.size();
        // Stores sent_frames before it grows: at this point it is the first frame of this chunk.
        unanswered.push_back({std::move(chunk), sent_frames});
        sent_frames += frames;
        apply_queue_limit();
    }

    // Moves last_sent but not the hang check's counters, which follow audio alone.
    asio::awaitable<std::optional<std::string>> send_keepalive() {
        bool timed_out = false;
        const auto ec = co_await send(kKeepAlive, false, timings.send_limit, timed_out);
        if (timed_out) co_return "ws keepalive: timed out after " + seconds_text(timings.send_limit);
        if (ec) co_return "ws keepalive: " + ec.message();
        last_sent = Clock::now();
        co_return std::nullopt;
    }

    // An error text ends the connection; nothing means go on.
    std::optional<std::string> take_message() {
        // The inbox must not be empty here; the callers check.
        auto in = std::move(link->inbox.front());
        link->inbox.pop_front();
        switch (in.kind) {
            case Incoming::Kind::text: handle_text(in.body, false); return std::nullopt;
            case Incoming::Kind::other: return std::nullopt;
            case Incoming::Kind::close: return "ws closed by server: " + in.body;
            case Incoming::Kind::ended: return "ws stream ended";
            case Incoming::Kind::failed: return "ws recv: " + in.body;
        }
        return std::nullopt;
    }

    // Audio the full queue dropped: the page is told what was lost, and the
    // times of what follows move past it.
    void skip_dropped(std::uint64_t samples) {
        // The count covers all channels, at two bytes a sample. A loss shorter than a millisecond
        // is not reported and shifts nothing.
        const auto ms = audio_ms(samples * 2, config.sample_rate, config.channels);
        if (ms <= 0) return;
        // The dropped audio lies between what was sent and the chunk just polled, so this must run
        // before that chunk is sent and retained.
        const auto at_ms = ms_of_frames(sent_frames);
        // Worked out before the new skip is added. With an offset of 60000 ms, 30000 ms sent, no
        // earlier skip and 500 ms lost, the gap starts at 90000 and the next audio lies at 90500.
        const auto start_ms = line.recording_ms(at_ms);
        log::warn(kLogTarget, "deepgram · {} ms of audio dropped from the full queue at {} ms", ms, start_ms);
        events.emit("transcript_gap", {{"duration_ms", ms}, {"meeting_id", meeting_id}, {"start_ms", start_ms}});
        line.skips.push_back({at_ms, ms});
    }

    // A failed send ends the connection, but what the service delivered
    // before it (after a sleep, say) still counts: its lines are handed on.
    void hand_on_received() {
        while (!link->inbox.empty()) take_message();
    }

    // Wakes the main loop from the sending thread when a chunk arrives or the channel closes.
    std::function<void()> waker() {
        // The signal is posted to the connection's executor, as the timer must not be touched from
        // the sending thread. The weak_ptr makes a call after the connection's end do nothing.
        return [ex = link->executor, weak = std::weak_ptr<Link>(link)] {
            asio::post(ex, [weak] {
                if (auto l = weak.lock()) l->signal();
            });
        };
    }

    // After CloseStream the service answers for the rest: its Metadata or its
    // close says it is done with the stream. Without either, the audio past
    // the last final is unanswered and the connection fails, so a new one
    // sends it again.
    asio::awaitable<void> flush_and_drain() {
        // From here on the service may stay silent while it finishes, so the hang check steps back
        // and the deadline below takes over.
        link->draining = true;
        bool done = false;
        log::info(kLogTarget, "deepgram · sending CloseStream, draining for final messages");
        bool timed_out = false;
        co_await send(kCloseStream, false, timings.close_limit, timed_out);  // a failure still drains

        // Fixed once, so that a steady flow of messages can't stretch the drain.
        const auto deadline = Clock::now() + timings.drain;
        for (;;) {
            // Comes before the deadline check: messages that have already arrived are handled even
            // when time is up.
            if (!link->inbox.empty()) {
                auto in = std::move(link->inbox.front());
                link->inbox.pop_front();
                if (in.kind == Incoming::Kind::text) {
                    // Metadata settles that the audio is answered, but the loop goes on until the
                    // stream ends or the deadline passes, so text after it is still handed on.
                    if (handle_text(in.body, true)) done = true;
                    continue;
                }
                if (in.kind == Incoming::Kind::other) continue;
                if (in.kind == Incoming::Kind::close) {
                    done = true;
                    log::info(kLogTarget, "deepgram drain · clean close");
                }
                if (in.kind == Incoming::Kind::ended) log::info(kLogTarget, "deepgram drain · stream ended");
                if (in.kind == Incoming::Kind::failed)
                    log::warn(kLogTarget, "deepgram drain · recv error: {}", in.body);
                break;
            }
            if (Clock::now() >= deadline) {
                log::warn(kLogTarget, "deepgram drain · timed out waiting for Close/Metadata");
                break;
            }
            error_code ec;
            link->wake.expires_at(deadline);
            co_await link->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            // No error means that the timer ran out. A cancelled wait is a signal from the reader,
            // and the loop looks at the inbox again.
            if (!ec && link->inbox.empty()) {
                log::warn(kLogTarget, "deepgram drain · timeout");
                break;
            }
        }

        Watchdog dog(link, timings.close_limit);
        error_code ignored;
        co_await link->ws.async_close(websocket::close_code::normal,
                                      asio::redirect_error(asio::use_awaitable, ignored));
        // Without Metadata or a close the finals alone decide. If 10000 ms went out and the last
        // final ended at 9200, the error names 800 ms; if the finals cover everything, the end is
        // orderly all the same.
        if (done) all_answered();
        if (answered_frames < sent_frames)
            outcome.error = fmt::format("ws drain: no answer for the last {} ms of audio",
                                        ms_of_frames(sent_frames - answered_frames));
    }

    asio::awaitable<void> stream() {
        enum Source { service, audio, keepalive };
        // Each pass starts at a random source and handles at most one, so steady audio can't hold
        // up the service's messages, nor the other way round. A start at 2 tries keepalive,
        // service, audio.
        std::minstd_rand pick(std::random_device{}());
        for (;;) {
            bool handled = false;
            const unsigned first = pick() % 3;
            for (unsigned k = 0; k < 3 && !handled; ++k) {
                switch ((first + k) % 3) {
                    case service:
                        if (link->inbox.empty()) break;
                        handled = true;
                        if (auto error = take_message()) {
                            outcome.error = std::move(error);
                            co_return;
                        }
                        break;
                    case audio: {
                        audio::AudioChunk chunk;
                        std::uint64_t dropped = 0;
                        const auto polled = receiver.poll(chunk, &dropped);
                        if (polled == audio::AudioReceiver::Poll::empty) break;
                        handled = true;
                        // The channel is finished, so this is the one way out of the loop that can
                        // end without an error.
                        if (polled == audio::AudioReceiver::Poll::closed) {
                            co_await flush_and_drain();
                            co_return;
                        }
                        // The loss lies ahead of this chunk, so its skip has to be noted before
                        // the chunk is sent.
                        if (dropped > 0) skip_dropped(dropped);
                        if (auto error = co_await send_audio(chunk)) {
                            // Not delivered: the next connection sends it first.
                            receiver.put_back(std::move(chunk));
                            // A final among these still shrinks the retained audio, so less of it
                            // has to be sent again.
                            hand_on_received();
                            outcome.error = std::move(error);
                            co_return;
                        }
                        // Only after the send succeeded: a chunk that failed went back to the
                        // channel and must not be retained as well.
                        if (!chunk.samples.empty()) retain(std::move(chunk));
                        break;
                    }
                    case keepalive:
                        if (Clock::now() - last_sent < timings.keepalive_after) break;
                        handled = true;
                        if (auto error = co_await send_keepalive()) {
                            hand_on_received();
                            outcome.error = std::move(error);
                            co_return;
                        }
                        break;
                }
            }
            // A pass that handled nothing has not suspended either, so no signal from the reader
            // can have been missed before the wait below.
            if (handled) continue;
            // Nothing ready: sleep until a chunk, a message or the KeepAlive is due.
            receiver.when_ready(waker());
            error_code ec;
            // Counted from the last send, so the loop wakes just when the next KeepAlive is due if
            // nothing else happens.
            link->wake.expires_at(last_sent + timings.keepalive_after);
            co_await link->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
    }
};

}  // namespace

// Blank terms are left out. The others are trimmed and escaped byte by byte, so a UTF-8 letter
// becomes several escapes: " café au " gives "&keyterm=caf%C3%A9%20au". Each term starts with an
// ampersand, as listen_url places the result after other parameters.
std::string keyterm_query(const std::vector<std::string>& keyterms) {
    std::string out;
    for (const auto& keyword : keyterms) {
        const auto trimmed = trim_unicode_space(keyword);
        if (trimmed.empty()) continue;
        out += "&keyterm=";
        for (const unsigned char c : trimmed) {
            if (unreserved(c))
                out += static_cast<char>(c);
            else
                out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

std::string listen_url(std::string_view service_url, const TranscriberConfig& config) {
    while (!service_url.empty() && service_url.back() == '/') service_url.remove_suffix(1);
    // The slashes at the end were stripped because the path brings its own. Sample rate and
    // channels must describe the bytes that send_audio writes, since raw samples carry no header.
    return fmt::format(
        "{}/v1/listen?model=nova-3-general&encoding=linear16&sample_rate={}&channels={}{}{}&interim_results=true"
        "&punctuate=true&smart_format=true&endpointing=800&utterances=true&no_logging=true{}",
        service_url, config.sample_rate, config.channels, config.channels >= 2 ? "&multichannel=true" : "",
        keyterm_query(config.keyterms), config.privacy_mode ? "&mip_opt_out=true" : "");
}

Result<WsTarget> parse_wss_url(std::string_view url) {
    constexpr std::string_view scheme = "wss://";
    // The scheme may be in any case. The length is checked first, because std::equal reads as many
    // characters from url as the scheme has.
    if (url.size() < scheme.size() ||
        !std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) { return a == std::tolower(b); }))
        return Error{"URL scheme is not wss"};
    std::string_view rest = url.substr(scheme.size());
    const auto path_at = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, path_at);
    std::string target = path_at == std::string_view::npos ? "/" : std::string(rest.substr(path_at));
    // A query may follow the host directly: "?x=1" becomes "/?x=1". Since this runs before the
    // fragment is cut, a lone "#y" ends as "/" and not as an empty target.
    if (target.front() != '/') target.insert(0, "/");
    if (const auto fragment = target.find('#'); fragment != std::string::npos) target.erase(fragment);
    // Looked for in the authority alone; an @ in the path or query is allowed.
    if (authority.find('@') != std::string_view::npos) return Error{"URL carries user information"};

    WsTarget out;
    out.port = "443";
    // An IPv6 address contains colons itself, so the port is looked for after the closing bracket.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return Error{"invalid IPv6 address in URL"};
        out.host = std::string(authority.substr(1, close - 1));
        authority.remove_prefix(close + 1);
        if (!authority.empty()) {
            if (authority.front() != ':') return Error{"invalid port in URL"};
            out.port = std::string(authority.substr(1));
        }
    } else {
        // Without a colon the position is npos, and substr then takes the whole authority as the
        // host.
        const auto colon = authority.rfind(':');
        out.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) out.port = std::string(authority.substr(colon + 1));
    }
    if (out.host.empty()) return Error{"URL has no host"};
    // The order matters: std::stoul throws on text without digits and on values out of range, and
    // the checks before it leave one to five digits.
    if (out.port.empty() || out.port.size() > 5 || out.port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(out.port) > 65535 || std::stoul(out.port) == 0)
        return Error{"invalid port in URL"};
    for (const unsigned char c : target)
        if (c <= 0x20 || c >= 0x7F) return Error{"URL holds a character that a request line can't carry"};
    out.target = std::move(target);
    return out;
}

// Offers two subprotocols, the word "token" and the token itself. Control characters other than
// tab are refused, since a line break would end the header early and start another.
Result<std::string> subprotocol_header(std::string_view token) {
    std::string value = fmt::format("token, {}", token);
    for (const unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7F) return Error{"invalid header value: control character"};
    return value;
}

asio::awaitable<ConnectionOutcome> run_transcriber_connection(platform::EventSink& events,
                                                              const std::string& meeting_id, const std::string& token,
                                                              const TranscriberConfig& config,
                                                              audio::AudioReceiver& receiver, TimeLine line,
                                                              const ConnectionSettings& settings) {
    const auto url = listen_url(settings.service_url, config);
    // The token is not part of the URL; it travels in the subprotocol header.
    log::info(kLogTarget, "deepgram WS connect · privacy_mode={} url={}", config.privacy_mode, url);

    // For failures before any audio was taken from the channel: nothing is handed back, and the
    // next connection starts at the same place on the time line.
    auto failed = [&](std::string error) {
        ConnectionOutcome outcome;
        outcome.error = std::move(error);
        outcome.resume = line;
        return outcome;
    };
    auto target = parse_wss_url(url);
    if (!target) co_return failed("ws request build: " + target.error());
    auto protocol = subprotocol_header(token);
    if (!protocol) co_return failed("subprotocol header: " + protocol.error());

    auto link = std::make_shared<Link>(co_await asio::this_coro::executor);
    Session session{events, meeting_id, config, receiver, line, settings.timings, settings.queue_limit_samples,
                    link,   {}};
    if (auto error = co_await session.open(target.value(), protocol.value())) {
        link->end();
        co_return failed(std::move(*error));
    }
    session.outcome.opened = true;
    events.emit("transcript_connected", {{"meeting_id", meeting_id}});

    // Started after open, because the reader needs an upgraded stream. Both coroutines hold the
    // Link by shared_ptr, so it stays alive until they have finished, even if this function has
    // returned.
    asio::co_spawn(link->executor, read_messages(link), report_failure());
    asio::co_spawn(link->executor, watch_answers(link, settings.timings), report_failure());
    // The Session set this before connecting. Without the reset a slow connect of 6 s would make a
    // KeepAlive due at once.
    session.last_sent = Clock::now();
    co_await session.stream();
    // Replaces the socket error that the hang check's abort caused, which would not tell what went
    // wrong.
    if (link->hung)
        session.outcome.error = fmt::format("ws recv: no message from the service for {} while audio went out",
                                            seconds_text(settings.timings.quiet_limit));
    // The channel must not keep a waker into this connection, which ends now.
    receiver.when_ready([] {});
    link->end();  // the reader and the hang check end with the socket
    // The line comes from the Session and not from the argument, as it has gained the skips of
    // this connection.
    if (session.outcome.error)
        session.hand_back_unanswered();
    else
        session.outcome.resume = session.line.from(session.answered_ms);
    co_return session.outcome;
}

}  // namespace pendro::transcriber::deepgram
