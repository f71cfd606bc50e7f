#pragma once
// The small HTTP/1.1 server under both loopback listeners: one coroutine per
// connection, each on its own strand, keep-alive, deadlines and a cap on open
// connections, and an optional graceful stop. Beast comes with it, so keep it
// out of widely included headers.

#include "base/result.h"
#include "control_server/http_limits.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pendro::local_http {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
// Runs on the connection's strand; the request outlives the returned awaitable.
using Handler = std::function<asio::awaitable<Response>(const Request&)>;

inline constexpr std::string_view kTextPlain = "text/plain; charset=utf-8";

Response text_response(http::status status, std::string body);
Response empty_response(http::status status);

// The path and the query of an origin-form request target.
std::string_view target_path(std::string_view target);
std::string_view target_query(std::string_view target);

// "300s", or "250ms" for limits that are not whole seconds.
std::string describe_duration(std::chrono::milliseconds duration);

// The answers one connection gets for `bytes` (everything the client sent,
// then its end), through the same parser and per-request steps as a
// listener's connections, without a socket. Runs the handler on `io`.
std::vector<Response> serve_bytes(asio::io_context& io, const Handler& handler, std::string_view bytes);

class Listener : public std::enable_shared_from_this<Listener> {
public:
    // Binds 127.0.0.1 at `port` (0: the system chooses). The error is the
    // system's text.
    static Result<std::shared_ptr<Listener>> bind(asio::io_context& io, std::uint16_t port, Limits limits = {});

    Listener(asio::io_context& io, tcp::acceptor acceptor, Limits limits);
    Result<tcp::endpoint> local_endpoint() const;

    // Serves on the runtime until stop(); `on_error` gets the text of an
    // error that ended accepting.
    void serve(Handler handler, std::function<void(const std::string&)> on_error);
    // Graceful: accepts nothing more and releases the port. A connection
    // that has sent nothing of a request closes now; one whose request has
    // begun to arrive is read (within the request limit) and answered first.
    void stop();

private:
    struct Connection;
    asio::awaitable<void> accept_loop();
    void admit(tcp::socket socket);
    asio::awaitable<void> run_connection(std::shared_ptr<Connection> connection);
    // At the cap: closes the oldest connection not being answered; false
    // when every one is being answered.
    bool make_room();

    asio::io_context& io_;
    asio::strand<asio::io_context::executor_type> strand_;
    tcp::acceptor acceptor_;
    Limits limits_;
    Handler handler_;
    std::function<void(const std::string&)> on_error_;
    std::atomic<bool> stopping_{false};
    bool accepting_ = false;                              // on strand_
    std::vector<std::weak_ptr<Connection>> connections_;  // on strand_, oldest first
};

}  // namespace pendro::local_http
