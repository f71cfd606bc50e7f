/*
 * Reads typed arguments out of a command's payload and turns mismatches into ArgError texts. The
 * typed readers share lookup() to find the value and invalid() to report a wrong type. Optional
 * readers treat an absent key and a JSON null alike, while required ones report the first as
 * missing and the second as a wrong type.
 */
#include "base/args.h"

#include <fmt/format.h>

#include <limits>

namespace pendro {

std::string describe_json(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        // dump() keeps the JSON spelling, so 2.0 is shown as `2.0` and strings come out quoted and
        // escaped.
        case nlohmann::json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
        case nlohmann::json::value_t::string: return fmt::format("string {}", value.dump());
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        default: return "value";
    }
}

// The returned pointer refers into the payload, which the reader holds by reference, so the
// payload must outlive both.
const nlohmann::json* ArgReader::lookup(std::string_view key) const {
    if (std::holds_alternative<std::vector<std::uint8_t>>(payload_))
        throw ArgError(
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command_, key));
    const auto& object = std::get<nlohmann::json>(payload_);
    // JSON that is not an object counts as having no keys: required readers then report a missing
    // key and optional ones return nullopt.
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

void ArgReader::invalid(std::string_view key, const nlohmann::json& found, std::string_view expected) const {
    throw ArgError(fmt::format("invalid args `{}` for command `{}`: invalid type: {}, expected {}", key, command_,
                               describe_json(found), expected));
}

std::string ArgReader::required_text(std::string_view key) const {
    const auto* value = lookup(key);
    if (!value) throw ArgError(fmt::format("command {} missing required key {}", command_, key));
    if (!value->is_string()) invalid(key, *value, "a string");
    return value->get<std::string>();
}

std::optional<std::string> ArgReader::optional_text(std::string_view key) const {
    const auto* value = lookup(key);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_string()) invalid(key, *value, "a string");
    return value->get<std::string>();
}

std::optional<std::vector<std::string>> ArgReader::optional_text_list(std::string_view key) const {
    const auto* value = lookup(key);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_array()) invalid(key, *value, "a sequence");
    std::vector<std::string> out;
    for (const auto& item : *value) {
        // One bad item rejects the whole list. The error names the list's key but describes the
        // item: ["a", 5] gives "invalid type: integer `5`, expected a string".
        if (!item.is_string()) invalid(key, item, "a string");
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::optional<bool> ArgReader::optional_bool(std::string_view key) const {
    const auto* value = lookup(key);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_boolean()) invalid(key, *value, "a boolean");
    return value->get<bool>();
}

std::int32_t ArgReader::required_i32(std::string_view key) const {
    const auto* value = lookup(key);
    if (!value) throw ArgError(fmt::format("command {} missing required key {}", command_, key));
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    // is_number_integer() is also true for unsigned values, so they are excluded here and handled
    // below. Parsed JSON stores non-negative integers as unsigned and negative ones as signed.
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        const auto n = value->get<std::int64_t>();
        if (n >= lo && n <= hi) return static_cast<std::int32_t>(n);
    } else if (value->is_number_unsigned()) {
        const auto n = value->get<std::uint64_t>();
        // The comparison is made in 64 bits before narrowing: 3000000000 exceeds 2147483647 and
        // falls through to the final throw.
        if (n <= static_cast<std::uint64_t>(hi)) return static_cast<std::int32_t>(n);
    } else {
        // Floats land here too, so 2.0 is refused as a wrong type even though it is whole.
        invalid(key, *value, "i32");
    }
    // Reached by integers outside the 32-bit range, hence "invalid value" rather than "invalid
    // type".
    throw ArgError(fmt::format("invalid args `{}` for command `{}`: invalid value: {}, expected i32", key, command_,
                               describe_json(*value)));
}

}  // namespace pendro
