#pragma once
// The loopback listener that receives an integration's browser sign-in
// redirect: one listener per flow on 127.0.0.1, GET /callback, ended by the
// first callback carrying the flow's state or after the time limit.

#include "app/services.h"
#include "control_server/http_limits.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace pendro {

// The fixed ports of a provider, in the order tried; empty for a provider
// that gets a port chosen by the system. Names match exactly, case included.
std::vector<std::uint16_t> fixed_loopback_ports(std::string_view provider);

// Which ports a provider's flow tries; the product always uses
// `fixed_loopback_ports`. Tests move the rows out of the kernel's ephemeral
// range, where another program's client sockets may sit on them.
using LoopbackPorts = std::function<std::vector<std::uint16_t>(std::string_view provider)>;

class OAuthLoopbackListener final : public OAuthLoopback {
public:
    static constexpr std::chrono::milliseconds kCallbackLimit = std::chrono::seconds(300);

    explicit OAuthLoopbackListener(std::chrono::milliseconds callback_limit = kCallbackLimit,
                                   local_http::Limits http_limits = {}, LoopbackPorts ports = fixed_loopback_ports)
        : callback_limit_(callback_limit), http_limits_(http_limits), ports_(std::move(ports)) {}

    // Answers as soon as the listener runs; the callback arrives later as the
    // `oauth_callback` event.
    Result<OAuthFlowStart> start_oauth_flow(App& app, const std::string& provider) override;

private:
    std::chrono::milliseconds callback_limit_;
    local_http::Limits http_limits_;
    LoopbackPorts ports_;
};

}  // namespace pendro
