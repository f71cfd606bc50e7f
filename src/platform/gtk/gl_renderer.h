#pragma once
// Which hardware-acceleration policy the main web view gets: under a
// software GL, WebKit's accelerated compositing only costs memory and time.

#include <filesystem>
#include <functional>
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

// The probe costs the start-up a GL context of its own (most of what the
// shell does before the main page starts loading), so its answer is kept
// per display in a file and the next start uses it without probing; once
// the main page has painted, the display is probed again and the file
// brought up to date.
class AccelerationMemo {
public:
    using Probe = std::function<std::optional<std::string>()>;

    // `display`: the display's name (a remembered answer holds for that one
    // only); `forced`: PENDRO_HARDWARE_ACCELERATION, which needs no probe.
    AccelerationMemo(std::filesystem::path file, std::string display, const char* forced, Probe probe);

    // For the main view, before it exists: probes only when nothing is
    // remembered for this display.
    AccelerationChoice at_start();

    // After the first paint: probes if the start did not, and remembers the
    // answer. Answers the new choice when it differs from the start's.
    std::optional<AccelerationChoice> recheck();

private:
    std::filesystem::path file_;
    std::string display_;
    std::string forced_;
    bool is_forced_;
    Probe probe_;
    std::optional<AccelerationChoice> start_;
    std::optional<std::optional<std::string>> remembered_;  // the outer one: anything remembered at all
    bool probed_at_start_ = false;
    std::optional<std::string> probed_;
};

// The remembered renderer for `display` in `file` (the inner none: no GL),
// none when the file holds nothing for it.
std::optional<std::optional<std::string>> read_remembered_renderer(const std::filesystem::path& file,
                                                                   std::string_view display);
// Writes beside the file and renames it over, so a crash leaves the old answer or the new one.
void remember_renderer(const std::filesystem::path& file, std::string_view display,
                       const std::optional<std::string>& renderer);

}  // namespace pendro::platform::gtk
