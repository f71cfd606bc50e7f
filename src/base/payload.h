#pragma once
// What a page sends with a command: a JSON argument object, or raw bytes.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <variant>
#include <vector>

namespace pendro {

using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

}  // namespace pendro
