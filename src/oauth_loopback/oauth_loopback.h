#pragma once
// The loopback listener that receives an integration's browser sign-in
// redirect: one listener per flow on 127.0.0.1, GET /callback, ended by the
// first callback or after the time limit.

#include "app/services.h"
#include "control_server/http_limits.h"

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pendro {

// The fixed ports of a provider, in the order tried; empty for a provider
// that gets a port chosen by the system. Names match exactly, case included.
std::vector<std::uint16_t> fixed_loopback_ports(std::string_view provider);

class OAuthLoopbackListener final : public OAuthLoopback {
public:
    static constexpr std::chrono::milliseconds kCallbackLimit = std::chrono::seconds(300);

    explicit OAuthLoopbackListener(std::chrono::milliseconds callback_limit = kCallbackLimit,
                                   local_http::Limits http_limits = {})
        : callback_limit_(callback_limit), http_limits_(http_limits) {}

    // Answers as soon as the listener runs; the callback arrives later as the
    // `oauth_callback` event.
    Result<OAuthFlowStart> start_oauth_flow(App& app, const std::string& provider) override;

private:
    std::chrono::milliseconds callback_limit_;
    local_http::Limits http_limits_;
};

}  // namespace pendro
