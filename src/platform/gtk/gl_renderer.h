#pragma once
// Which hardware-acceleration policy the main web view gets: under a
// software GL, WebKit's accelerated compositing only costs memory and time.

#include <optional>
#include <string>
#include <string_view>

namespace pendro::platform::gtk {

enum class Acceleration { never, webkit_default };

struct AccelerationChoice {
    Acceleration policy;
    std::string reason;  // for the start-up log
};

// The choice for a display whose GL renderer is `renderer` (none: no GL),
// unless `forced` ("never" or "default", from PENDRO_HARDWARE_ACCELERATION)
// says otherwise.
AccelerationChoice choose_acceleration(const std::optional<std::string>& renderer, const char* forced);

// The display's GL renderer, as GL names it; none when GTK can't make a GL
// context on it. Needs an initialised GTK.
std::optional<std::string> display_gl_renderer();

std::string_view name_of(Acceleration policy);

}  // namespace pendro::platform::gtk
