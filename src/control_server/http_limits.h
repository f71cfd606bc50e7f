#pragma once
// What the local HTTP server allows one client, apart from the server so
// the servers' own headers stay free of Beast.

#include <chrono>
#include <cstddef>

namespace pendro::local_http {

// What one listener allows a client. Any local program can connect, so no
// connection may wait for ever or hold descriptors others need.
struct Limits {
    // A request must have arrived whole this long after the accept, or after
    // the previous answer on a kept-alive connection.
    std::chrono::milliseconds request{10'000};
    // A kept-alive connection that sends nothing for this long is closed.
    std::chrono::milliseconds keep_alive{5'000};
    // Writing one answer.
    std::chrono::milliseconds write{10'000};
    // Open connections; at the cap a new one makes room by closing the
    // oldest that is not being answered, or is closed itself when all are.
    std::size_t max_connections = 64;
};

}  // namespace pendro::local_http
