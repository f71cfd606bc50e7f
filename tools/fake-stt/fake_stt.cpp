/*
 * Plays a streaming speech-to-text service over TLS WebSockets on one background thread and
 * records what clients send. The accept loop gives each accepted socket an index, a record in
 * `connections` and a `serve` coroutine, which does the TLS handshake, checks the upgrade's query
 * and token, and then reads messages until the connection ends. Replies are driven by the running
 * count of audio bytes: scripted replies and the narrator's lines both become due when that total
 * passes their mark. The coroutines share the io thread, so the mutex is there for callers on
 * other threads, who read the records through connections() or wait_until().
 */
#include "fake_stt.h"

#include "test_ca.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace pendro::fake_stt {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using WebSocket = websocket::stream<asio::ssl::stream<tcp::socket>>;

// Picks the text messages in arrival order; binary ones are skipped.
std::vector<std::string> ReceivedConnection::texts() const {
    std::vector<std::string> out;
    for (auto& m : messages)
        if (!m.binary) out.push_back(m.data);
    return out;
}

// With `keep_audio` off the stored binary messages have empty data, so this returns an empty
// string; `audio_bytes` still holds the count.
std::string ReceivedConnection::audio() const {
    std::string out;
    for (auto& m : messages)
        if (m.binary) out += m.data;
    return out;
}

namespace {

// An HTTP answer in place of the upgrade. The checks return it as an optional, where nullopt means
// the request passed.
struct Refusal {
    unsigned status;
    std::string body;
};

std::string error_body(std::string_view code, std::string_view message) {
    return nlohmann::json{{"err_code", code}, {"err_msg", message}}.dump();
}

// The listen endpoint's query, as the client must send it.
std::optional<Refusal> check_query(std::string_view target, std::uint32_t& sample_rate, unsigned& channels) {
    // Without a '?' this is npos, so the substr below compares the whole target with the path and
    // the query is taken as empty.
    const auto question = target.find('?');
    if (target.substr(0, question) != "/v1/listen") return Refusal{404, error_body("NOT_FOUND", "Unknown path")};
    // A multimap keeps repeated keys, which lets the checks below count them. It loses the order
    // of arrival, so `order` keeps that for the rule about the last parameter.
    std::multimap<std::string, std::string> params;
    std::vector<std::string> order;
    std::string_view query = question == std::string_view::npos ? "" : target.substr(question + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto pair = query.substr(0, amp);
        const auto eq = pair.find('=');
        // An empty pair has no '=' either, so "a=1&&b=2" is refused, while a trailing '&' leaves
        // an empty query and just ends the loop. Values are stored as sent, with no
        // percent-decoding.
        if (eq == std::string_view::npos) return Refusal{400, error_body("INVALID_QUERY", "Parameter without value")};
        params.emplace(std::string(pair.substr(0, eq)), std::string(pair.substr(eq + 1)));
        order.emplace_back(pair.substr(0, eq));
        query = amp == std::string_view::npos ? "" : query.substr(amp + 1);
    }
    // The value of a key that occurs exactly once. Missing and repeated keys both give nullopt,
    // which compares unequal to any string, so the checks below refuse both with one comparison.
    auto one = [&](const std::string& key) -> std::optional<std::string> {
        if (params.count(key) != 1) return std::nullopt;
        return params.find(key)->second;
    };
    // Parameters that must be present once with exactly this value.
    const std::pair<const char*, const char*> fixed[] = {
        {"model", "nova-3-general"}, {"encoding", "linear16"}, {"interim_results", "true"}, {"punctuate", "true"},
        {"smart_format", "true"},    {"endpointing", "800"},   {"utterances", "true"},      {"no_logging", "true"}};
    for (auto [key, value] : fixed)
        if (one(key) != value)
            return Refusal{400, error_body("INVALID_QUERY", fmt::format("{} must be {}", key, value))};
    const auto rate = one("sample_rate");
    const auto count = one("channels");
    // At most six digits and nothing else, so the conversion below cannot throw or overflow:
    // "16000" passes, while "-1", "16k" and "1000000" are refused.
    if (!rate || rate->empty() || rate->find_first_not_of("0123456789") != std::string::npos || rate->size() > 6)
        return Refusal{400, error_body("INVALID_QUERY", "sample_rate must be a number")};
    if (count != "1" && count != "2") return Refusal{400, error_body("INVALID_QUERY", "channels must be 1 or 2")};
    sample_rate = static_cast<std::uint32_t>(std::stoul(*rate));
    channels = static_cast<unsigned>(std::stoul(*count));
    // Two channels need multichannel=true, and one channel must not have it. The count is tested
    // as well because a repeated key reads as nullopt, which would otherwise pass as "not true"
    // with one channel.
    if ((channels == 2) != (one("multichannel") == "true") || params.count("multichannel") > 1)
        return Refusal{400, error_body("INVALID_QUERY", "multichannel must go with two channels")};
    // This one is optional, but when present it must occur once, be true and close the query. A
    // non-zero count means `order` is not empty, so back() is valid.
    if (params.count("mip_opt_out") && (one("mip_opt_out") != "true" || order.back() != "mip_opt_out"))
        return Refusal{400, error_body("INVALID_QUERY", "mip_opt_out must be true and last")};
    // Runs over every parameter sent, so a misspelt or extra key is refused rather than ignored.
    // `keyterm` is the one key that may repeat, as long as no value is empty.
    for (auto& [key, value] : params) {
        static const char* known[] = {"model",      "encoding",        "sample_rate", "channels",     "multichannel",
                                      "keyterm",    "interim_results", "punctuate",   "smart_format", "endpointing",
                                      "utterances", "no_logging",      "mip_opt_out"};
        if (std::find_if(std::begin(known), std::end(known), [&](const char* k) { return key == k; }) ==
            std::end(known))
            return Refusal{400, error_body("INVALID_QUERY", "Unknown parameter " + key)};
        if (key == "keyterm" && value.empty()) return Refusal{400, error_body("INVALID_QUERY", "Empty keyterm")};
    }
    return std::nullopt;
}

// The token travels in the Sec-WebSocket-Protocol header as "token, <value>". With "token, abc"
// the compared part is "abc"; a header that stops after the prefix has an empty token and is
// refused even when no particular token is expected.
std::optional<Refusal> check_token(const std::optional<std::string>& header,
                                   const std::optional<std::string>& expected) {
    constexpr std::string_view prefix = "token, ";
    if (!header || header->rfind(prefix, 0) != 0 || header->size() == prefix.size() ||
        (expected && header->substr(prefix.size()) != *expected))
        return Refusal{401, error_body("INVALID_AUTH", "Invalid credentials.")};
    return std::nullopt;
}

// Development mode: one scripted line per window of audio (two seconds unless set).
struct Narrator {
    // Size of one window in bytes of audio; 16000 Hz mono with 2000 ms windows gives 64000. Zero
    // turns on_audio off, and at_close divides by it, so its caller must check first.
    std::uint64_t bytes_per_window = 0;
    double window_seconds = 2.0;
    // Byte offset in the connection's audio where the current window starts. It moves only by
    // whole windows, when a final line goes out.
    std::uint64_t next = 0;
    unsigned line = 0;
    unsigned channels = 1;
    bool interim_midway = false;
    bool interim_sent = false;  // for the window at `next`

    // The line CloseStream flushes: whatever audio came after the last whole window.
    std::string at_close(std::uint64_t total) const {
        // Turns byte offsets into seconds. With 64000 bytes per two-second window, next = 64000
        // and total = 80000, the start is 2.0 and the duration 0.5.
        const double start = static_cast<double>(next) / static_cast<double>(bytes_per_window) * window_seconds;
        const double duration =
            static_cast<double>(total - next) / static_cast<double>(bytes_per_window) * window_seconds;
        return nlohmann::json{
            {"type", "Results"},
            {"is_final", true},
            {"start", start},
            {"duration", duration},
            {"channel_index", {0, channels}},
            {"channel",
             {{"alternatives",
               {{{"transcript", "These are the last words before the stream closed."}, {"confidence", 0.99}}}}}}}
            .dump();
    }

    // Takes the total so far, not the size of the new chunk, and returns the lines that have
    // become due. One large message can cover several windows: at 64000 bytes each, a total of
    // 130000 gives interim, final, interim, final and leaves `next` at 128000.
    std::vector<std::string> on_audio(std::uint64_t total) {
        static const char* lines[] = {
            "This is the local speech-to-text service.",
            "It answers with scripted text, not with what was said.",
            "Point the build at the hosted service for real transcripts.",
        };
        // Builds the result for the window at `next`, so it must run before `next` and `line`
        // advance. An interim carries the first half of the text its final will have.
        auto results = [&](bool final) {
            const double start = static_cast<double>(next) / static_cast<double>(bytes_per_window) * window_seconds;
            const std::string text = lines[line % std::size(lines)];
            return nlohmann::json{
                {"type", "Results"},
                {"is_final", final},
                {"start", start},
                {"duration", window_seconds},
                {"channel_index", {0, channels}},
                {"channel",
                 {{"alternatives",
                   {{{"transcript", final ? text : text.substr(0, text.size() / 2)}, {"confidence", 0.99}}}}}}}
                .dump();
        };
        std::vector<std::string> out;
        // The zero test also keeps the loop finite, as `next` would never advance. In midway mode
        // the loop is entered at half a window: with 64000 bytes per window, a total of 40000
        // sends the interim and then stops at the break below.
        while (bytes_per_window && total >= next + (interim_midway ? bytes_per_window / 2 : bytes_per_window)) {
            // The flag lasts across calls, so audio arriving between the half and the end of a
            // window does not repeat the interim.
            if (!interim_sent) {
                out.push_back(results(false));
                interim_sent = true;
            }
            if (total < next + bytes_per_window) break;
            out.push_back(results(true));
            ++line;
            interim_sent = false;
            next += bytes_per_window;
        }
        return out;
    }
};

}  // namespace

// Member order matters on destruction: `stalled` and the acceptor are declared after `io`, because
// sockets must go before the io_context they belong to.
struct FakeStt::Impl {
    FakeSttOptions options;
    TestCertificates certs = make_test_certificates();
    asio::ssl::context tls{asio::ssl::context::tls_server};
    asio::io_context io;
    // Opened, bound and listening before the constructor returns, so a client can connect and
    // port() has an answer as soon as the object exists.
    tcp::acceptor acceptor{io};
    std::thread thread;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<ReceivedConnection> connections;
    // Sockets of stalled connections, held so that they stay open. Touched on the io thread only,
    // hence no lock.
    std::vector<std::unique_ptr<tcp::socket>> stalled;

    explicit Impl(FakeSttOptions o) : options(std::move(o)) {
        tls.use_certificate_chain(asio::buffer(certs.cert_pem));
        tls.use_private_key(asio::buffer(certs.key_pem), asio::ssl::context::pem);
        const tcp::endpoint at(asio::ip::make_address(options.address), options.port);
        acceptor.open(at.protocol());
        acceptor.set_option(tcp::acceptor::reuse_address(true));
        acceptor.bind(at);
        acceptor.listen();
        // Spawned before the thread starts, because io.run() returns at once when there is no
        // work; the pending accept then keeps it running.
        asio::co_spawn(io, accept_loop(), asio::detached);
        thread = std::thread([this] { io.run(); });
    }

    // Stops the loop even with accepts and reads pending, then joins, so no coroutine is running
    // while the members are destroyed.
    ~Impl() {
        io.stop();
        if (thread.joinable()) thread.join();
    }

    // The one way to change an existing record. It takes an index because a new connection can
    // reallocate the vector and leave references dangling. `change` runs with the mutex held and
    // must not lock it again.
    template <class F>
    void update(std::size_t index, F&& change) {
        std::lock_guard lock(mutex);
        change(connections[index]);
        changed.notify_all();
    }

    // Clamps to the last script: with two scripts, connections 1, 2 and 3 all follow scripts[1].
    // The reference stays valid for as long as Impl lives, so `serve` can keep it across
    // suspensions.
    const ConnectionScript& script_for(std::size_t index) const {
        static const ConnectionScript accept_all;
        if (options.scripts.empty()) return accept_all;
        return options.scripts[std::min(index, options.scripts.size() - 1)];
    }

    asio::awaitable<void> accept_loop() {
        for (;;) {
            error_code ec;
            tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
            std::size_t index;
            {
                // The record is added before `serve` is spawned, because the coroutine updates it
                // by index. The lock's scope ends before the spawn.
                std::lock_guard lock(mutex);
                index = connections.size();
                connections.push_back({});
                connections.back().accepted_at = Clock::now();
                changed.notify_all();
            }
            asio::co_spawn(io, serve(std::move(socket), index), asio::detached);
        }
    }

    // Marks the record as finished. The connections that are meant to hang, stalled or no longer
    // reading, never get here and keep `ended` false.
    void end(std::size_t index, bool clean_close = false) {
        update(index, [&](ReceivedConnection& c) {
            c.ended = true;
            c.ended_at = Clock::now();
            c.clean_close = clean_close;
        });
    }

    // Returns false when the write fails, and callers then end the connection. `text` is held by
    // reference across the await, so the caller must keep it alive until this finishes. Only text
    // that was written is recorded, and `on_sent` runs after the lock is released.
    asio::awaitable<bool> send_text(WebSocket& ws, std::size_t index, const std::string& text) {
        error_code ec;
        ws.text(true);
        co_await ws.async_write(asio::buffer(text), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return false;
        update(index, [&](ReceivedConnection& c) { c.sent.push_back(text); });
        if (options.on_sent) options.on_sent(index, text);
        co_return true;
    }

    asio::awaitable<void> serve(tcp::socket socket, std::size_t index) {
        const ConnectionScript& script = script_for(index);
        if (script.open == ConnectionScript::Open::reset) {
            error_code ignored;
            // Linger with a zero timeout makes close() send a TCP reset instead of an orderly
            // shutdown.
            socket.set_option(asio::socket_base::linger(true, 0), ignored);
            socket.close(ignored);
            end(index);
            co_return;
        }
        if (script.open == ConnectionScript::Open::stall) {
            // Moved out of the coroutine, whose end would otherwise close the socket.
            stalled.push_back(std::make_unique<tcp::socket>(std::move(socket)));
            co_return;
        }

        WebSocket ws(std::move(socket), tls);
        error_code ec;
        co_await ws.next_layer().async_handshake(asio::ssl::stream_base::server,
                                                 asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return end(index);
        if (const char* sni = SSL_get_servername(ws.next_layer().native_handle(), TLSEXT_NAMETYPE_host_name))
            update(index, [&](ReceivedConnection& c) { c.server_name = sni; });

        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        // The request is read by hand rather than by the WebSocket layer, so that a bad one can
        // get an HTTP answer with a status and a JSON body.
        co_await http::async_read(ws.next_layer(), buffer, request, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return end(index);

        std::optional<std::string> protocol;
        if (auto it = request.find(http::field::sec_websocket_protocol); it != request.end())
            protocol = std::string(it->value());
        std::uint32_t sample_rate = 0;
        unsigned channels = 1;
        // The real checks come before the scripted refusal, so a malformed query or token shows up
        // as its own error even on a connection scripted to refuse.
        auto refusal = check_query(request.target(), sample_rate, channels);
        if (!refusal) refusal = check_token(protocol, options.expected_token);
        if (!refusal && script.open == ConnectionScript::Open::refuse_upgrade)
            refusal = Refusal{script.refuse_status, script.refuse_body};
        // Recorded before the answer goes out, so the record is complete by the time the client
        // sees it.
        update(index, [&](ReceivedConnection& c) {
            c.target = std::string(request.target());
            c.protocol = protocol;
            if (refusal) c.refused = fmt::format("{} {}", refusal->status, refusal->body);
        });
        if (refusal) {
            http::response<http::string_body> response{static_cast<http::status>(refusal->status), request.version()};
            response.set(http::field::content_type, "application/json");
            response.body() = refusal->body;
            // Sets the content length from the body, so it must follow the assignment.
            response.prepare_payload();
            response.keep_alive(false);
            co_await http::async_write(ws.next_layer(), response, asio::redirect_error(asio::use_awaitable, ec));
            co_await ws.next_layer().async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
            co_return end(index);
        }

        // Confirms "token" as the chosen subprotocol, without echoing the token itself. It has to
        // be set before async_accept, which builds the response.
        ws.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& response) { response.set(http::field::sec_websocket_protocol, "token"); }));
        co_await ws.async_accept(request, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return end(index);
        update(index, [](ReceivedConnection& c) { c.upgraded = true; });
        const auto upgraded_at = Clock::now();

        // Closing the lowest layer skips both the WebSocket close frame and the TLS shutdown, so
        // the client sees the connection break off.
        if (script.open == ConnectionScript::Open::drop) {
            error_code ignored;
            beast::get_lowest_layer(ws).close(ignored);
            co_return end(index);
        }
        if (script.stop_reading) {
            // What is due before any audio still goes out: the client then holds it while its sends back up.
            for (const auto& reply : script.replies)
                if (reply.after_audio_bytes == 0 && !co_await send_text(ws, index, reply.text)) co_return end(index);
            // A wait that does not expire keeps this coroutine, and with it the open socket, alive
            // until the server is destroyed.
            asio::steady_timer forever(io, asio::steady_timer::time_point::max());
            co_await forever.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            co_return;
        }

        Narrator narrator;
        narrator.channels = channels;
        narrator.interim_midway = options.narrate_interim_midway;
        narrator.window_seconds = static_cast<double>(options.narrate_every.count()) / 1000.0;
        // Whole samples of every channel, so a window never splits a frame.
        narrator.bytes_per_window = std::uint64_t{sample_rate} *
                                    static_cast<std::uint64_t>(options.narrate_every.count()) / 1000 * channels * 2;
        std::size_t replies_sent = 0;
        std::uint64_t audio_bytes = 0;
        bool closing = false;
        // Collects what the current total makes due, scripted replies first. The replies are taken
        // strictly in order, so one with a low mark listed behind one with a higher mark waits for
        // both.
        auto due_replies = [&]() -> std::vector<std::string> {
            std::vector<std::string> out;
            while (replies_sent < script.replies.size() &&
                   script.replies[replies_sent].after_audio_bytes <= audio_bytes)
                out.push_back(script.replies[replies_sent++].text);
            if (options.narrate)
                for (auto& line : narrator.on_audio(audio_bytes)) out.push_back(std::move(line));
            return out;
        };
        // Sends the replies with a mark of zero before the first read.
        for (auto& text : due_replies())
            if (!co_await send_text(ws, index, text)) co_return end(index);

        asio::steady_timer idle(io);
        bool watch_idle = true;
        bool idle_fired = false;
        std::uint64_t generation = 0;  // a late timer of an earlier read does nothing
        for (;;) {
            // The timer is armed anew for each read, so any message, audio or text, restarts the
            // idle limit.
            const auto this_read = ++generation;
            if (watch_idle && !closing) {
                idle.expires_after(options.idle_limit);
                idle.async_wait([&, this_read](error_code wait_ec) {
                    if (wait_ec || this_read != generation) return;
                    idle_fired = closing = true;
                    update(index, [](ReceivedConnection& c) { c.idle_closed = true; });
                    // Started while the read below is still pending; that read then ends with the
                    // close, which is where the connection is finished.
                    ws.async_close(websocket::close_reason(websocket::close_code::internal_error,
                                                           "idle: no audio or KeepAlive received in time"),
                                   [](error_code) {});
                });
            }
            beast::flat_buffer frame;
            co_await ws.async_read(frame, asio::redirect_error(asio::use_awaitable, ec));
            idle.cancel();
            // `closed` means the close handshake completed. It counts as clean only if the client
            // began it, not after the idle limit.
            if (ec) co_return end(index, ec == websocket::error::closed && !idle_fired);
            if (idle_fired) continue;  // the close is under way; read its answer

            const bool binary = ws.got_binary();
            if (binary && options.on_audio) {
                const auto bytes = frame.data();
                options.on_audio(index, channels, {static_cast<const char*>(bytes.data()), bytes.size()});
            }
            // The size is taken from the frame, so it stays right when the audio bytes are not
            // kept.
            ReceivedMessage message{binary, {}, Clock::now(), frame.size()};
            if (!binary || options.keep_audio) message.data = beast::buffers_to_string(frame.data());
            // Copied now because the message is moved into the record below.
            const std::string text = binary ? std::string() : message.data;
            if (binary) audio_bytes += message.size;
            update(index, [&](ReceivedConnection& c) {
                c.messages.push_back(std::move(message));
                c.audio_bytes = audio_bytes;
            });
            // Looked at only when a message arrives, so a silent client is not dropped by it. The
            // message that triggers the drop has already been recorded.
            if (script.drop_after && Clock::now() - upgraded_at >= *script.drop_after) {
                error_code ignored;
                beast::get_lowest_layer(ws).close(ignored);
                co_return end(index);
            }
            if (binary) {
                // Replies due at this total go out before the drop below, so a reply and a drop
                // with the same mark both happen.
                for (auto& reply : due_replies())
                    if (!co_await send_text(ws, index, reply)) co_return end(index);
                if (script.drop_after_audio_bytes && audio_bytes >= *script.drop_after_audio_bytes) {
                    error_code ignored;
                    beast::get_lowest_layer(ws).close(ignored);
                    co_return end(index);
                }
                continue;
            }
            // Parsing without exceptions turns invalid JSON into a discarded value, which is not
            // an object and is skipped. Other messages, such as KeepAlive, have no effect beyond
            // restarting the idle timer.
            const auto parsed = nlohmann::json::parse(text, nullptr, false);
            if (!parsed.is_object() || parsed.value("type", "") != "CloseStream") continue;
            if (script.ignore_close_stream) {
                // Without this the idle limit would close the connection that the script wants
                // left open. Reading and recording go on.
                watch_idle = false;
                continue;
            }
            // The order on CloseStream is scripted lines, the narrator's tail, the metadata, then
            // the close.
            for (auto& reply : script.after_close_stream)
                if (!co_await send_text(ws, index, reply)) co_return end(index);
            if (options.narrate && options.narrate_close && narrator.bytes_per_window && audio_bytes > 0)
                if (!co_await send_text(ws, index, narrator.at_close(audio_bytes))) co_return end(index);
            if (options.narrate) {
                // Two bytes per sample and channel: 64000 bytes at 16000 Hz mono are 2.0 seconds.
                // A sample rate of 0 passes the query check, hence the guard.
                const double seconds =
                    sample_rate ? static_cast<double>(audio_bytes) / (2.0 * sample_rate * channels) : 0.0;
                nlohmann::json metadata = {{"type", "Metadata"},
                                           {"request_id", fmt::format("local-{}", index)},
                                           {"duration", seconds},
                                           {"channels", channels}};
                if (!co_await send_text(ws, index, metadata.dump())) co_return end(index);
            }
            closing = true;
            co_await ws.async_close(websocket::close_code::normal, asio::redirect_error(asio::use_awaitable, ec));
            co_return end(index, true);
        }
    }
};

FakeStt::FakeStt(FakeSttOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
// Defined here because unique_ptr needs the complete Impl to destroy it.
FakeStt::~FakeStt() = default;

// Asks the socket, not the options, so it gives the real port when the system picked one.
std::uint16_t FakeStt::port() const { return impl_->acceptor.local_endpoint().port(); }
std::string FakeStt::url() const { return fmt::format("wss://{}:{}", impl_->options.address, port()); }
const std::string& FakeStt::ca_pem() const { return impl_->certs.ca_pem; }

// Returns a copy made under the lock, so the caller can read it while the server keeps recording.
std::vector<ReceivedConnection> FakeStt::connections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections;
}

// `done` is called with the mutex held, so it must not call connections() or wait_until() itself.
// It is checked at once and again after each change to a record; the result is false if the limit
// passes first.
bool FakeStt::wait_until(const std::function<bool(const std::vector<ReceivedConnection>&)>& done,
                         std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, limit, [&] { return done(impl_->connections); });
}

}  // namespace pendro::fake_stt
