#pragma once
// A sign-in listener's routes as a handler of the local HTTP server, apart
// from the listener, so they can be driven without a socket.

#include "control_server/local_http.h"

#include <functional>
#include <string>

namespace pendro {

class App;

// GET and HEAD /callback for one flow: a request with the flow's state fires
// `shutdown_trigger` and sends `oauth_callback`; any other is refused.
local_http::Handler callback_routes(App& app, std::string provider, std::string expected_state,
                                    std::function<void()> shutdown_trigger);

}  // namespace pendro
