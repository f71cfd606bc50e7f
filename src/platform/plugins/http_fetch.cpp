/*
 * Fetches a URL into memory with a blocking GET and follows a few redirects. http_get drives the
 * loop: parse_url splits the address, fetch_once opens a fresh connection for it, and exchange
 * sends the request and reads the answer over either a plain or a TLS stream. Network errors are
 * thrown inside and turned into a Result by http_get. The callbacks in FetchOptions run on the
 * calling thread while the body arrives.
 */
#include "platform/plugins/http_fetch.h"

#include "base/build_settings.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <fmt/format.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>

namespace pendro::platform {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::optional<ParsedUrl> parse_url(std::string_view url) {
    const auto sep = url.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    ParsedUrl out;
    out.scheme = std::string(url.substr(0, sep));
    std::transform(out.scheme.begin(), out.scheme.end(), out.scheme.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    auto rest = url.substr(sep + 3);
    // The authority ends at the first of these, so a query or fragment may follow the host with no
    // slash between.
    const auto path_at = rest.find_first_of("/?#");
    auto authority = rest.substr(0, path_at);
    if (authority.find('@') != std::string_view::npos) return std::nullopt;  // no credentials in update URLs
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // An IPv6 address has colons of its own, so the brackets mark where it ends: "[::1]:8080"
        // gives host "::1" and port "8080".
        out.host = std::string(authority.substr(1, close - 1));
        authority.remove_prefix(close + 1);
        if (!authority.empty() && authority.front() != ':') return std::nullopt;
        if (!authority.empty()) out.port = std::string(authority.substr(1));
    } else {
        const auto colon = authority.rfind(':');
        out.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) out.port = std::string(authority.substr(colon + 1));
    }
    if (out.host.empty()) return std::nullopt;
    if (out.port.empty()) out.port = out.scheme == "https" ? "443" : "80";
    if (!std::all_of(out.port.begin(), out.port.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    auto target = path_at == std::string_view::npos ? std::string_view("/") : rest.substr(path_at);
    target = target.substr(0, target.find('#'));
    out.target = target.empty() || target.front() != '/' ? "/" + std::string(target) : std::string(target);
    return out;
}

namespace {

constexpr int kMaxRedirects = 3;

void set_timeouts(int fd) {
    timeval tv{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

struct Answer {
    unsigned status = 0;
    std::string location;
    std::string body;
};

// Written once for both kinds of stream. Reads and writes take no error code, so a failure throws
// and ends in http_get's handler.
template <class Stream>
Answer exchange(Stream& stream, const ParsedUrl& url, const FetchOptions& options) {
    http::request<http::empty_body> request{http::verb::get, url.target, 11};
    request.set(http::field::host, url.host);
    request.set(http::field::user_agent, "Pendro-Updater");
    request.set(http::field::accept, "*/*");
    http::write(stream, request);

    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Has to be set before the header is read: a declared length over the limit then fails at
    // once, and a body of undeclared length fails when it grows past it.
    parser.body_limit(options.max_bytes);
    http::read_header(stream, buffer, parser);
    Answer answer;
    answer.status = parser.get().result_int();
    // The body of a redirect is left unread, as the connection is not used again. A missing
    // Location gives an empty string.
    if (answer.status >= 300 && answer.status < 400) {
        answer.location = std::string(parser.get()[http::field::location]);
        return answer;
    }
    const bool ok = answer.status == 200;
    if (ok && options.on_start) {
        // Without a declared length, as in a chunked answer, the callback gets no value and the
        // total stays unknown.
        const auto length = parser.content_length();
        options.on_start(length ? std::optional<std::uint64_t>(*length) : std::nullopt);
    }
    std::size_t seen = 0;
    while (!parser.is_done()) {
        http::read_some(stream, buffer, parser);
        const auto size = parser.get().body().size();
        // The parser's body grows with each read, so progress is the difference: from 1000 to 1600
        // bytes reports 600. A read that added nothing to the body is not reported.
        if (ok && options.on_chunk && size > seen) options.on_chunk(size - seen);
        seen = size;
    }
    answer.body = std::move(parser.get().body());
    return answer;
}

Result<Answer> fetch_once(const ParsedUrl& url, const FetchOptions& options) {
    asio::io_context io;
    tcp::resolver resolver(io);
    const auto endpoints = resolver.resolve(url.host, url.port);
    if (url.scheme == "http") {
        tcp::socket socket(io);
        asio::connect(socket, endpoints);
        set_timeouts(socket.native_handle());
        return exchange(socket, url, options);
    }
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.set_default_verify_paths();
    tls.set_verify_mode(asio::ssl::verify_peer);
    asio::ssl::stream<tcp::socket> stream(io, tls);
    // The server name goes out in the first handshake message, and a server with several sites
    // picks its certificate by it, so it must be set before the handshake.
    if (!SSL_ctrl(stream.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                  const_cast<char*>(url.host.c_str())))
        return Error{"could not set the TLS server name"};
    // Checking the chain only shows that a known authority issued the certificate; this also ties
    // it to the host asked for.
    stream.set_verify_callback(asio::ssl::host_name_verification(url.host));
    asio::connect(stream.next_layer(), endpoints);
    set_timeouts(stream.next_layer().native_handle());
    stream.handshake(asio::ssl::stream_base::client);
    auto answer = exchange(stream, url, options);
    beast::error_code ignored;
    // The answer is already complete, and many servers drop the connection without a proper TLS
    // close, so an error here does not matter.
    stream.shutdown(ignored);
    return answer;
}

}  // namespace

Result<std::string> http_get(const std::string& start, const FetchOptions& options) {
    std::string current = start;
    // One first request and up to three redirects, so at most four requests are made.
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        const auto url = parse_url(current);
        if (!url) return Error{fmt::format("invalid URL {}", current)};
        const bool plain_ok = build::kTestHooks && options.allow_plain_http;
        // Checked on each turn and not just for the first URL, so a redirect from https to plain
        // http is refused as well.
        if (url->scheme != "https" && !(plain_ok && url->scheme == "http"))
            return Error{fmt::format("refused a non-https URL: {}", current)};
        try {
            auto answer = fetch_once(*url, options);
            if (!answer) return Error{answer.error()};
            // A 3xx answer without a Location is not followed; it falls to the status check below
            // and becomes an error.
            if (answer.value().status >= 300 && answer.value().status < 400 && !answer.value().location.empty()) {
                const auto& next = answer.value().location;
                current =
                    next.starts_with("/") ? fmt::format("{}://{}:{}{}", url->scheme, url->host, url->port, next) : next;
                continue;
            }
            if (answer.value().status != 200)
                return Error{fmt::format("{} answered HTTP {}", current, answer.value().status)};
            return std::move(answer.value().body);
        } catch (const boost::system::system_error& e) {
            return Error{fmt::format("request to {} failed: {}", current, e.code().message())};
        }
    }
    return Error{fmt::format("too many redirects from {}", start)};
}

}  // namespace pendro::platform
