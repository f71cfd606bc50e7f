#pragma once
// The program's built-in manifest: everything the shell is told at start-up.

#include "platform/context.h"

#include <string>
#include <string_view>

namespace pendro {

inline constexpr std::string_view kAppVersion = "0.3.36";

// Builds the context from compile-time constants; never reads a file.
platform::ApplicationContext generated_context(platform::AssetRecord assets);

// The body of the context-creation thread.
platform::ApplicationContext generate_context_on_thread(platform::AssetRecord assets);

}  // namespace pendro
