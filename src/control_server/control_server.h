#pragma once
// The token-guarded local HTTP route through which the front end stops a
// recording: POST /stop_recording on 127.0.0.1 at a port the system chooses.

#include "app/services.h"
#include "control_server/http_limits.h"

#include <chrono>

namespace pendro {

class LoopbackControlServer final : public ControlServer {
public:
    static constexpr std::chrono::milliseconds kStopLimit = std::chrono::seconds(8);

    // `stop_limit` is how long a request waits for the stop before it answers
    // 504; the stop itself runs on regardless.
    explicit LoopbackControlServer(std::chrono::milliseconds stop_limit = kStopLimit,
                                   local_http::Limits http_limits = {})
        : stop_limit_(stop_limit), http_limits_(http_limits) {}

    // Binds, starts serving on the runtime and returns the port and the
    // run's token. The token is kept only in memory and never logged.
    Result<ControlServerInfo> start(App& app) override;

private:
    std::chrono::milliseconds stop_limit_;
    local_http::Limits http_limits_;
};

}  // namespace pendro
