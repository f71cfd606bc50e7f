#pragma once
// Fault injection for end-to-end tests: compiled to nothing unless the build
// has test hooks. PENDRO_FAULT names the section that should panic.
#include "base/build_settings.h"
#include "base/panic.h"

#include <cstdlib>
#include <source_location>
#include <string>
#include <string_view>

namespace pendro {

inline void maybe_inject_fault(std::string_view section, std::source_location where = std::source_location::current()) {
    if constexpr (build::kTestHooks) {
        const char* wanted = std::getenv("PENDRO_FAULT");
        if (wanted && section == wanted) panic("injected fault in " + std::string(section), where);
    }
}

}  // namespace pendro
