#pragma once
// A blocking HTTP/1.1 client for tests of the loopback servers. Requests are
// written as raw bytes, so a test can send what a well-behaved client would
// not (repeated headers, bytes outside ASCII).

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pendro::testing {

struct HttpReply {
    int status = 0;
    std::string body;
    boost::beast::http::fields headers;
    std::string header(std::string_view name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string("<absent>") : std::string(it->value());
    }
};

using Headers = std::vector<std::pair<std::string, std::string>>;

inline std::string raw_request(std::string_view method, std::string_view target, const Headers& headers = {},
                               std::string_view body = {}) {
    std::string raw = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : headers) raw += name + ": " + value + "\r\n";
    if (!body.empty() || method == "POST") raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    raw += "Connection: close\r\n\r\n";
    raw += body;
    return raw;
}

// Sends `raw` to 127.0.0.1:port and reads one answer (headers only for HEAD).
inline HttpReply send_raw(std::uint16_t port, const std::string& raw, bool head = false) {
    namespace beast = boost::beast;
    boost::asio::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(std::chrono::seconds(30));
    stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), port));
    boost::asio::write(stream, boost::asio::buffer(raw));
    beast::flat_buffer buffer;
    beast::http::response_parser<beast::http::string_body> parser;
    parser.skip(head);
    beast::http::read(stream, buffer, parser);
    auto response = parser.release();
    HttpReply reply;
    reply.status = static_cast<int>(response.result_int());
    reply.body = response.body();
    for (const auto& field : response) reply.headers.insert(field.name_string(), field.value());
    return reply;
}

inline HttpReply request(std::uint16_t port, std::string_view method, std::string_view target,
                         const Headers& headers = {}, std::string_view body = {}) {
    return send_raw(port, raw_request(method, target, headers, body), method == "HEAD");
}

// Whether something accepts connections on 127.0.0.1:port.
inline bool accepting(std::uint16_t port) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), port), ec);
    return !ec;
}

// Waits (up to a generous bound) until nothing accepts on the port.
inline bool closes_eventually(std::uint16_t port) {
    for (int i = 0; i < 500; ++i) {
        if (!accepting(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace pendro::testing
