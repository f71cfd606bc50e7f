#include "control_server/local_http.h"

#include "base/panic.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <source_location>

namespace pendro::local_http {

namespace {

namespace beast = boost::beast;
using boost::system::error_code;

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
// Neither route reads a body; this only bounds what a client may make us buffer.
constexpr std::uint64_t kBodyLimit = 64 * 1024;

bool is_parse_error(const error_code& ec) {
    return ec.category() == beast::http::make_error_code(http::error::bad_method).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
}

// Errors of one incoming connection, after which the listener goes on.
bool is_connection_error(const error_code& ec) {
    return ec == asio::error::connection_aborted || ec == asio::error::connection_reset ||
           ec == asio::error::connection_refused || ec == asio::error::timed_out ||
           ec == asio::error::host_unreachable || ec == asio::error::network_unreachable;
}

// Out of descriptors or memory: the condition may pass, so wait and retry.
bool is_resource_error(const error_code& ec) {
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
           ec == asio::error::no_memory || ec == boost::system::errc::too_many_files_open_in_system;
}

}  // namespace

Response text_response(http::status status, std::string body) {
    Response res{status, 11};
    res.set(http::field::content_type, kTextPlain);
    res.body() = std::move(body);
    return res;
}

Response empty_response(http::status status) { return Response{status, 11}; }

std::string_view target_path(std::string_view target) { return target.substr(0, target.find('?')); }

std::string_view target_query(std::string_view target) {
    const auto mark = target.find('?');
    return mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
}

std::string describe_duration(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0) return fmt::format("{}s", duration.count() / 1000);
    return fmt::format("{}ms", duration.count());
}

struct Listener::Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    bool busy = false;  // on the socket's strand
};

Result<std::shared_ptr<Listener>> Listener::bind(asio::io_context& io, std::uint16_t port) {
    tcp::acceptor acceptor(io);
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    error_code ec;
    acceptor.open(endpoint.protocol(), ec);
    // Lets a port that still has connections in TIME_WAIT be bound again; a
    // port that another listener holds is still refused.
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return Error{ec.message()};
    return std::make_shared<Listener>(io, std::move(acceptor));
}

Listener::Listener(asio::io_context& io, tcp::acceptor acceptor)
    : io_(io), strand_(asio::make_strand(io)), acceptor_(std::move(acceptor)) {}

Result<tcp::endpoint> Listener::local_endpoint() const {
    error_code ec;
    auto endpoint = acceptor_.local_endpoint(ec);
    if (ec) return Error{ec.message()};
    return endpoint;
}

void Listener::serve(Handler handler, std::function<void(const std::string&)> on_error) {
    handler_ = std::move(handler);
    on_error_ = std::move(on_error);
    asio::co_spawn(strand_, [self = shared_from_this()] { return self->accept_loop(); }, report_failure());
}

void Listener::stop() {
    asio::post(strand_, [self = shared_from_this()] {
        self->stopping_ = true;
        error_code ignored;
        self->acceptor_.close(ignored);
        for (auto& weak : self->connections_) {
            auto connection = weak.lock();
            if (!connection) continue;
            asio::post(connection->socket.get_executor(), [connection] {
                error_code ignore;
                if (!connection->busy) connection->socket.close(ignore);
            });
        }
        self->connections_.clear();
    });
}

asio::awaitable<void> Listener::accept_loop() {
    auto self = shared_from_this();
    for (;;) {
        tcp::socket socket(asio::make_strand(io_));
        auto [ec] = co_await acceptor_.async_accept(socket, kAwait);
        if (stopping_) co_return;
        if (ec) {
            if (is_connection_error(ec)) continue;
            if (is_resource_error(ec)) {
                asio::steady_timer pause(strand_, std::chrono::seconds(1));
                co_await pause.async_wait(kAwait);
                continue;
            }
            if (on_error_) on_error_(ec.message());
            co_return;
        }
        auto connection = std::make_shared<Connection>(std::move(socket));
        std::erase_if(connections_, [](const auto& weak) { return weak.expired(); });
        connections_.push_back(connection);
        asio::co_spawn(
            connection->socket.get_executor(),
            [self, connection] { return self->run_connection(connection); }, report_failure());
    }
}

asio::awaitable<void> Listener::run_connection(std::shared_ptr<Connection> connection) {
    auto self = shared_from_this();
    auto& socket = connection->socket;
    beast::flat_buffer buffer;
    for (;;) {
        connection->busy = false;
        if (stopping_) break;
        http::request_parser<http::string_body> parser;
        parser.body_limit(kBodyLimit);
        auto [read_error, read_bytes] = co_await http::async_read(socket, buffer, parser, kAwait);
        if (read_error) {
            if (is_parse_error(read_error)) {
                auto refusal = empty_response(http::status::bad_request);
                refusal.keep_alive(false);
                refusal.prepare_payload();
                co_await http::async_write(socket, refusal, kAwait);
            }
            break;
        }
        connection->busy = true;
        const Request request = parser.release();
        Response response = co_await handler_(request);

        const bool keep_alive = request.keep_alive() && !stopping_;
        response.version(request.version());
        response.keep_alive(keep_alive);
        response.prepare_payload();
        http::response_serializer<http::string_body> serializer(response);
        // A HEAD answer carries the GET answer's headers, Content-Length included.
        auto [write_error, written] = request.method() == http::verb::head
                                          ? co_await http::async_write_header(socket, serializer, kAwait)
                                          : co_await http::async_write(socket, serializer, kAwait);
        if (write_error || !keep_alive) break;
    }
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
}

}  // namespace pendro::local_http
