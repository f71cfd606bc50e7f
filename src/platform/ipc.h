#pragma once
// One command call from a page, as the shell hands it to the program.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace pendro::platform {

// A JSON argument object, or the raw bytes a page sent instead.
using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

struct CommandReply {
    bool ok;
    nlohmann::json value;  // the result, or the error text as a JSON string

    static CommandReply success(nlohmann::json value) { return {true, std::move(value)}; }
    static CommandReply failure(std::string message) { return {false, std::move(message)}; }
};

// Exactly one reply goes through it; callable from any thread.
using Resolver = std::function<void(CommandReply)>;

struct IncomingCall {
    std::string command;
    Payload payload;
    std::string window;  // label of the calling window
    Resolver resolve;
};

}  // namespace pendro::platform
