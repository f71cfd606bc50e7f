#pragma once
// The small HTTP/1.1 server under both loopback listeners: one coroutine per
// connection, each on its own strand, keep-alive, and an optional graceful
// stop. Beast comes with it, so keep it out of widely included headers.

#include "base/result.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <atomic>
#include <chrono>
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

class Listener : public std::enable_shared_from_this<Listener> {
public:
    // Binds 127.0.0.1 at `port` (0: the system chooses). The error is the
    // system's text.
    static Result<std::shared_ptr<Listener>> bind(asio::io_context& io, std::uint16_t port);

    Listener(asio::io_context& io, tcp::acceptor acceptor);
    Result<tcp::endpoint> local_endpoint() const;

    // Serves on the runtime until stop(); `on_error` gets the text of an
    // error that ended accepting.
    void serve(Handler handler, std::function<void(const std::string&)> on_error);
    // Graceful: accepts nothing more and releases the port; idle connections
    // close now, busy ones after their answer.
    void stop();

private:
    struct Connection;
    asio::awaitable<void> accept_loop();
    asio::awaitable<void> run_connection(std::shared_ptr<Connection> connection);

    asio::io_context& io_;
    asio::strand<asio::io_context::executor_type> strand_;
    tcp::acceptor acceptor_;
    Handler handler_;
    std::function<void(const std::string&)> on_error_;
    std::atomic<bool> stopping_{false};
    std::vector<std::weak_ptr<Connection>> connections_;  // on strand_
};

}  // namespace pendro::local_http
