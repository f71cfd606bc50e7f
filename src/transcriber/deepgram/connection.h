#pragma once
// One WebSocket session with the speech-to-text service. Only the transcriber
// includes this header: it brings in Asio's coroutine support.

#include "audio/audio_channel.h"
#include "base/result.h"
#include "transcriber/deepgram/config.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace pendro::platform {
class EventSink;
}

namespace pendro::transcriber::deepgram {

// "&keyterm=…" once per usable keyword, percent-encoded.
std::string keyterm_query(const std::vector<std::string>& keyterms);
// The service's /v1/listen address with the recording's format and options.
std::string listen_url(std::string_view service_url, const TranscriberConfig& config);

struct WsTarget {
    std::string host;  // without brackets for IPv6
    std::string port;
    std::string target;  // path and query
};
Result<WsTarget> parse_wss_url(std::string_view url);

// The Sec-WebSocket-Protocol value carrying the token; refuses control bytes.
Result<std::string> subprotocol_header(std::string_view token);

// Runs until the audio channel closes (then flushes and drains) or the
// connection fails; never retries. Runs on the caller's (strand) executor.
// Audio the service never answered for goes back to the channel's head.
boost::asio::awaitable<ConnectionOutcome> run_transcriber_connection(
    platform::EventSink& events, const std::string& meeting_id, const std::string& token,
    const TranscriberConfig& config, audio::AudioReceiver& receiver, TimeLine line, const ConnectionSettings& settings);

}  // namespace pendro::transcriber::deepgram
