#pragma once
// One command call from a page, as the shell hands it to the program.

#include "base/payload.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace pendro::platform {

using pendro::Payload;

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
