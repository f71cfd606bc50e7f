#pragma once
#include <string>
#include <string_view>

namespace pendro {

// Escapes the five characters that are markup in text and attribute values.
std::string html_escape(std::string_view text);

// The dark card page the sign-in loopback shows in the browser tab, to be
// sent as "text/html; charset=utf-8". Title and sentence are escaped; the
// colour is one of the callers' fixed "#RRGGBB" values.
std::string render_status_page(std::string_view title, std::string_view colour, std::string_view sentence);

}  // namespace pendro
