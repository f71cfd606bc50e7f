#pragma once
// The control server's routes as a handler of the local HTTP server, apart
// from the listener, so they can be driven without a socket.

#include "control_server/local_http.h"

#include <chrono>
#include <string>

namespace pendro {

class App;

// POST /stop_recording guarded by `token`, with the cross-origin answers.
local_http::Handler control_routes(App& app, std::string token, std::chrono::milliseconds stop_limit);

}  // namespace pendro
