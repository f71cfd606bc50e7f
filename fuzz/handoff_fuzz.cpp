// The single-instance hand-off: any line the socket delivers is read or
// refused, and any command line a second launch has, bytes and all, makes a
// line that reads back as the same arguments (bad UTF-8 as U+FFFD).

#include "platform/single_instance.h"
#include "support/check.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace {

// The bytes split at every 0, as argv would be: the first piece is the working folder.
pendro::platform::Handoff as_command_line(std::string_view bytes) {
    pendro::platform::Handoff handoff;
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\0') {
            pieces.emplace_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    handoff.cwd = pieces.front();
    handoff.args.assign(pieces.begin() + 1, pieces.end());
    return handoff;
}

// What the reader should see of a text after the writer's replacement.
std::string as_sent(const std::string& text) {
    return nlohmann::json::parse(nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        .get<std::string>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    if (const auto read = pendro::platform::read_handoff(bytes)) {
        for (const auto& arg : read->args) (void)nlohmann::json(arg).dump(-1, ' ', true);
        (void)nlohmann::json(read->cwd).dump(-1, ' ', true);
    }

    const auto sent = as_command_line(bytes);
    const auto line = pendro::platform::handoff_message(sent);
    FUZZ_CHECK(line.find('\n') == line.size() - 1);  // exactly one line
    const auto received = pendro::platform::read_handoff(std::string_view(line).substr(0, line.size() - 1));
    FUZZ_CHECK(received.has_value());
    FUZZ_CHECK(received->args.size() == sent.args.size());
    for (std::size_t i = 0; i < sent.args.size(); ++i) FUZZ_CHECK(received->args[i] == as_sent(sent.args[i]));
    FUZZ_CHECK(received->cwd == as_sent(sent.cwd));
    return 0;
}
