#include "control_server/local_http.h"

#include "base/panic.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <source_location>

namespace pendro::local_http {

namespace {

namespace beast = boost::beast;
using boost::system::error_code;

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
// Neither route reads a body; these only bound what a client may make us buffer.
constexpr std::uint32_t kHeaderLimit = 8 * 1024;
constexpr std::uint64_t kBodyLimit = 64 * 1024;
// The first read of a request: enough for the whole of a usual one.
constexpr std::size_t kFirstRead = 2048;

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
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
           ec == boost::system::errc::too_many_files_open_in_system;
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

namespace {

// The parser every request goes through, on a socket or not.
void configure(http::request_parser<http::string_body>& parser) {
    parser.header_limit(kHeaderLimit);
    parser.body_limit(kBodyLimit);
}

Response bad_request() {
    auto refusal = empty_response(http::status::bad_request);
    refusal.keep_alive(false);
    refusal.prepare_payload();
    return refusal;
}

// The handler's answer to one request, ready to send.
asio::awaitable<Response> answer(const Handler& handler, const Request& request, bool may_keep_alive) {
    Response response = co_await handler(request);
    response.version(request.version());
    response.keep_alive(request.keep_alive() && may_keep_alive);
    response.prepare_payload();
    co_return response;
}

// What a client sent, then its end, read like a socket.
class SentBytes {
public:
    explicit SentBytes(std::string_view bytes) : bytes_(bytes) {}

    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers, error_code& ec) {
        if (bytes_.empty()) {
            ec = asio::error::eof;
            return 0;
        }
        ec = {};
        const auto n = asio::buffer_copy(buffers, asio::buffer(bytes_.data(), bytes_.size()));
        bytes_.remove_prefix(n);
        return n;
    }
    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers) {
        error_code ec;
        const auto n = read_some(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }

private:
    std::string_view bytes_;
};

}  // namespace

std::vector<Response> serve_bytes(asio::io_context& io, const Handler& handler, std::string_view bytes) {
    std::vector<Response> answers;
    SentBytes stream(bytes);
    beast::flat_buffer buffer;
    for (;;) {
        http::request_parser<http::string_body> parser;
        configure(parser);
        error_code ec;
        http::read(stream, buffer, parser, ec);
        if (ec) {
            if (is_parse_error(ec)) answers.push_back(bad_request());
            break;
        }
        const Request request = parser.release();
        std::optional<Response> response;
        std::exception_ptr failure;
        asio::co_spawn(io, answer(handler, request, true), [&](std::exception_ptr e, Response r) {
            failure = e;
            if (!e) response = std::move(r);
        });
        io.restart();
        io.run();
        if (failure) std::rethrow_exception(failure);
        answers.push_back(std::move(*response));
        if (!answers.back().keep_alive()) break;
    }
    return answers;
}

struct Listener::Connection {
    enum class Phase { waiting, reading, answering };

    explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}

    // Whether bytes have arrived that nobody has read yet.
    bool bytes_waiting() {
        error_code ec;
        const auto n = stream.socket().available(ec);
        return !ec && n > 0;
    }
    // At a stop: a connection whose next request hasn't begun is done.
    // Cancelling, not closing, lets a read that already took bytes go on.
    void end_if_nothing_arrived() {
        if (phase == Phase::waiting && !bytes_waiting()) stream.cancel();
    }
    // Making room: an answer in progress still goes out, then it closes.
    void close_unless_answering() {
        if (phase != Phase::answering) stream.close();
    }

    beast::tcp_stream stream;  // its executor is the connection's strand
    std::atomic<Phase> phase{Phase::waiting};
    // Chosen to make room: no further request after the current one.
    std::atomic<bool> dropped{false};
};

Result<std::shared_ptr<Listener>> Listener::bind(asio::io_context& io, std::uint16_t port, Limits limits) {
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
    return std::make_shared<Listener>(io, std::move(acceptor), limits);
}

Listener::Listener(asio::io_context& io, tcp::acceptor acceptor, Limits limits)
    : io_(io), strand_(asio::make_strand(io)), acceptor_(std::move(acceptor)), limits_(limits) {}

Result<tcp::endpoint> Listener::local_endpoint() const {
    error_code ec;
    auto endpoint = acceptor_.local_endpoint(ec);
    if (ec) return Error{ec.message()};
    return endpoint;
}

void Listener::serve(Handler handler, std::function<void(const std::string&)> on_error) {
    handler_ = std::move(handler);
    on_error_ = std::move(on_error);
    asio::co_spawn(
        strand_, [self = shared_from_this()] { return self->accept_loop(); }, report_failure());
}

void Listener::stop() {
    asio::post(strand_, [self = shared_from_this()] {
        self->stopping_ = true;
        for (auto& weak : self->connections_) {
            auto connection = weak.lock();
            if (!connection) continue;
            asio::post(connection->stream.get_executor(), [connection] { connection->end_if_nothing_arrived(); });
        }
        self->connections_.clear();
        error_code ignored;
        // The accept loop takes in what the system has already accepted, then closes.
        if (self->accepting_)
            self->acceptor_.cancel(ignored);
        else
            self->acceptor_.close(ignored);
    });
}

void Listener::admit(tcp::socket socket) {
    if (!make_room()) {
        // Every open connection is being answered: refuse this one at once.
        error_code ignored;
        socket.close(ignored);
        return;
    }
    auto connection = std::make_shared<Connection>(std::move(socket));
    connections_.push_back(connection);
    asio::co_spawn(
        connection->stream.get_executor(),
        [self = shared_from_this(), connection] { return self->run_connection(connection); }, report_failure());
}

bool Listener::make_room() {
    std::erase_if(connections_, [](const auto& weak) { return weak.expired(); });
    std::size_t open = 0;
    for (const auto& weak : connections_)
        if (auto connection = weak.lock(); connection && !connection->dropped) ++open;
    if (open < limits_.max_connections) return true;
    // The oldest one not being answered goes, whatever it has sent: a new
    // connection has sent nothing until its first read completes, so
    // preferring the silent ones closed newcomers under a flood of one-byte
    // connections. Oldest first also leaves a connection younger than a
    // second for last, as the list is in the order of admission.
    for (const auto& weak : connections_) {
        auto connection = weak.lock();
        if (!connection || connection->dropped || connection->phase == Connection::Phase::answering) continue;
        connection->dropped = true;
        asio::post(connection->stream.get_executor(), [connection] { connection->close_unless_answering(); });
        return true;
    }
    return false;
}

asio::awaitable<void> Listener::accept_loop() {
    auto self = shared_from_this();
    accepting_ = true;
    for (;;) {
        tcp::socket socket(asio::make_strand(io_));
        auto [ec] = co_await acceptor_.async_accept(socket, kAwait);
        if (!ec) admit(std::move(socket));
        if (stopping_) break;
        if (!ec || is_connection_error(ec)) continue;
        if (is_resource_error(ec)) {
            asio::steady_timer pause(strand_, std::chrono::seconds(1));
            co_await pause.async_wait(kAwait);
            continue;
        }
        accepting_ = false;
        if (on_error_) on_error_(ec.message());
        co_return;
    }
    // Connections the system accepted before the stop may already carry a
    // request: take them in too, then let the port go.
    error_code ec;
    acceptor_.non_blocking(true, ec);
    while (!ec) {
        tcp::socket socket(asio::make_strand(io_));
        acceptor_.accept(socket, ec);
        if (!ec) admit(std::move(socket));
    }
    accepting_ = false;
    acceptor_.close(ec);
}

asio::awaitable<void> Listener::run_connection(std::shared_ptr<Connection> connection) {
    using Phase = Connection::Phase;
    using Clock = std::chrono::steady_clock;
    auto self = shared_from_this();
    auto& stream = connection->stream;
    beast::flat_buffer buffer;
    // The first request is due one request limit after the accept, each
    // later one a limit after the answer before it.
    auto due = Clock::now() + limits_.request;
    bool kept_alive = false;
    for (;;) {
        connection->phase = Phase::waiting;
        if (buffer.size() == 0) {
            if ((stopping_ || connection->dropped) && !connection->bytes_waiting()) break;
            stream.expires_at(kept_alive ? std::min(due, Clock::now() + limits_.keep_alive) : due);
            auto [wait_error, arrived] = co_await stream.async_read_some(buffer.prepare(kFirstRead), kAwait);
            if (wait_error) break;  // silent past the limit, cancelled at a stop, or gone
            buffer.commit(arrived);
        }

        connection->phase = Phase::reading;
        stream.expires_at(due);
        http::request_parser<http::string_body> parser;
        configure(parser);
        auto [read_error, read_bytes] = co_await http::async_read(stream, buffer, parser, kAwait);
        if (read_error) {
            if (is_parse_error(read_error)) {
                stream.expires_after(limits_.write);
                auto refusal = bad_request();
                co_await http::async_write(stream, refusal, kAwait);
            }
            break;  // a timeout or a broken request: nothing more on this connection
        }

        connection->phase = Phase::answering;
        stream.expires_never();  // the routes keep their own limits
        const Request request = parser.release();
        Response response = co_await answer(handler_, request, !stopping_ && !connection->dropped);

        stream.expires_after(limits_.write);
        http::response_serializer<http::string_body> serializer(response);
        // A HEAD answer carries the GET answer's headers, Content-Length included.
        auto [write_error, written] = request.method() == http::verb::head
                                          ? co_await http::async_write_header(stream, serializer, kAwait)
                                          : co_await http::async_write(stream, serializer, kAwait);
        if (write_error || !response.keep_alive()) break;
        due = Clock::now() + limits_.request;
        kept_alive = true;
    }
    error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream.close();
}

}  // namespace pendro::local_http
