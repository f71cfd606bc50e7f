#pragma once
// Reading a command's arguments out of the page's JSON object, with the
// rejection texts the front end expects.

#include "base/payload.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pendro {

class ArgError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ArgReader {
public:
    ArgReader(std::string_view command, const Payload& payload) : command_(command), payload_(payload) {}

    std::string required_text(std::string_view key) const;
    std::optional<std::string> optional_text(std::string_view key) const;
    std::optional<std::vector<std::string>> optional_text_list(std::string_view key) const;
    std::optional<bool> optional_bool(std::string_view key) const;
    std::int32_t required_i32(std::string_view key) const;

private:
    // The value under `key`; nullptr when absent. Throws for a bytes payload.
    const nlohmann::json* lookup(std::string_view key) const;
    [[noreturn]] void invalid(std::string_view key, const nlohmann::json& found, std::string_view expected) const;

    std::string_view command_;
    const Payload& payload_;
};

// The reader's description of a value, e.g. "integer `5`", "string \"yes\"".
std::string describe_json(const nlohmann::json& value);

}  // namespace pendro
