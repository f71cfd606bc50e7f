#pragma once
// The one entrance for the program's own native commands.

#include "platform/ipc.h"

#include <span>
#include <string_view>

namespace pendro {

class App;

// True when `call.command` is one of ours; its answer then always goes
// through call.resolve, now or later. False for any other name: the shell
// answers "Command {} not found".
bool invoke_handler(App& app, platform::IncomingCall call);

// The names the dispatcher answers, in table order.
std::span<const std::string_view> command_names();

}  // namespace pendro
