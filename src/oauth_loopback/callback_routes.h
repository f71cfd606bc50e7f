#pragma once
// A sign-in listener's routes as a handler of the local HTTP server, apart
// from the listener, so they can be driven without a socket.

#include "control_server/local_http.h"

#include <functional>
#include <string>

namespace pendro {

class App;

// GET and HEAD /callback for one flow: the first request that reaches the
// handler fires `shutdown_trigger`; a matching state sends `oauth_callback`.
local_http::Handler callback_routes(App& app, std::string provider, std::string expected_state,
                                    std::function<void()> shutdown_trigger);

}  // namespace pendro
