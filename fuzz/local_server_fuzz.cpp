// Bytes on a real connection to a listener, through its socket read loop
// (deadlines, keep-alive, pipelining, the 400 for a broken request): the
// connection sends back exactly what the same bytes get through
// serve_bytes, the parser and steps without a socket, then closes.

#include "control_server/local_http.h"
#include "support/check.h"
#include "support/quiet_log.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/write.hpp>

#include <fmt/format.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <cstdint>
#include <sstream>
#include <thread>

namespace {

namespace asio = pendro::local_http::asio;
namespace http = pendro::local_http::http;
using pendro::local_http::tcp;
using namespace std::chrono_literals;

// Says what it was asked, so that a wrong split of the bytes shows in the answers.
asio::awaitable<pendro::local_http::Response> echo(const pendro::local_http::Request& request) {
    co_return pendro::local_http::text_response(
        http::status::ok, fmt::format("{} {} {}", request.method_string(), request.target(), request.body().size()));
}

struct Server {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::shared_ptr<pendro::local_http::Listener> listener;
    tcp::endpoint endpoint;
    std::thread thread;

    Server() {
        pendro::local_http::Limits limits;
        limits.request = 5s;
        limits.keep_alive = 5s;
        limits.write = 5s;
        auto bound = pendro::local_http::Listener::bind(io, 0, limits);
        FUZZ_CHECK(bound);
        listener = bound.value();
        endpoint = listener->local_endpoint().value();
        listener->serve(echo, [](const std::string&) {});
        thread = std::thread([this] { io.run(); });
    }
};

Server& server() {
    static auto* running = new Server;  // lives as long as the process
    return *running;
}

// What the listener should write for these answers: a HEAD answer is its headers only.
std::string expected_wire(const std::vector<pendro::local_http::Response>& answers) {
    std::string wire;
    for (const auto& answer : answers) {
        std::ostringstream out;
        out << answer;
        std::string text = out.str();
        if (answer.body().starts_with("HEAD ")) text.resize(text.find("\r\n\r\n") + 4);
        wire += text;
    }
    return wire;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pendro::fuzzing::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    static asio::io_context local;
    const std::string expected = expected_wire(pendro::local_http::serve_bytes(local, echo, bytes));

    asio::io_context client_io;
    tcp::socket client(client_io);
    client.connect(server().endpoint);
    timeval limit{10, 0};  // a connection left open fails the run instead of hanging it
    setsockopt(client.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    boost::system::error_code ec;
    for (std::size_t sent = 0; sent < bytes.size();) {
        sent += client.write_some(asio::buffer(bytes.data() + sent, bytes.size() - sent), ec);
        if (ec && ec != asio::error::interrupted) break;
    }
    client.shutdown(tcp::socket::shutdown_send, ec);
    std::string received;
    char chunk[4096];
    for (;;) {
        const auto n = client.read_some(asio::buffer(chunk), ec);
        received.append(chunk, n);
        if (ec == asio::error::interrupted) continue;  // libFuzzer's own timer signals
        if (ec) break;
    }
    FUZZ_CHECK(ec != asio::error::would_block && ec != asio::error::try_again);  // it did close
    if (ec == asio::error::eof) {
        FUZZ_CHECK(received == expected);
    } else {
        // A close with bytes still unread resets the connection, which may
        // cut what was in flight; what did arrive is the start of the answers.
        if (ec != asio::error::connection_reset || !expected.starts_with(received))
            std::fprintf(stderr, "connection ended with %s after %zu of %zu bytes\n", ec.message().c_str(),
                         received.size(), expected.size());
        FUZZ_CHECK(ec == asio::error::connection_reset && expected.starts_with(received));
    }
    return 0;
}
