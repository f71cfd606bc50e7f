#pragma once
// Deep links of the "pendro" scheme: at start from the program's own
// argument, later from a second launch's command line.

#include "platform/single_instance.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pendro {

class App;

// The one argument that is a URL of a configured scheme, if the command line
// is exactly the program and that argument.
std::optional<std::string> deep_link_in(std::span<const std::string> args, std::span<const std::string> schemes);

// A second launch: its link (if any) becomes current and is announced, and
// the main window comes forward.
void on_second_instance(App& app, const platform::Handoff& handoff, std::span<const std::string> schemes);

}  // namespace pendro
