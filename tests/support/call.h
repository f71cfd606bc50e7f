#pragma once
// Runs one native command through the dispatcher and waits for its answer.

#include "root/dispatcher.h"

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>

namespace pendro::testing {

// nullopt when the dispatcher does not know the name.
inline std::optional<platform::CommandReply> call(App& app, std::string name,
                                                  platform::Payload payload = nlohmann::json::object()) {
    auto promise = std::make_shared<std::promise<platform::CommandReply>>();
    auto answer = promise->get_future();
    platform::IncomingCall incoming{std::move(name), std::move(payload), "main",
                                    [promise](platform::CommandReply r) { promise->set_value(std::move(r)); }};
    if (!invoke_handler(app, std::move(incoming))) return std::nullopt;
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        throw std::runtime_error("command did not answer");
    return answer.get();
}

}  // namespace pendro::testing
