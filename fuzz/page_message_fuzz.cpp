// Whatever a page posts through the channel: every message is handed on
// exactly once or answered exactly once, with one of the channel's own
// refusals, and what reaches a handler is what the message held.

#include "platform/page_channel.h"
#include "support/check.h"
#include "support/quiet_log.h"

#include <fmt/format.h>

#include <cstdint>
#include <string>

namespace {

using json = nlohmann::json;
using pendro::platform::CommandReply;
using pendro::platform::IncomingCall;

}  // namespace

// libFuzzer calls this once before the first input, so the log is already silenced when
// receive_message first runs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pendro::fuzzing::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A first byte of 0 makes the message come from a page that may not call.
    const bool foreign = size > 0 && data[0] == 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + (foreign ? 1 : 0), size - (foreign ? 1 : 0));
    // Bad JSON gives a discarded value instead of throwing; that is no object, so kind stays empty
    // below.
    const auto message = json::parse(text, nullptr, false);

    // contains has to come before the lookup, as operator[] on a const object requires the key to
    // exist. A missing or non-string kind becomes empty, and check_call then fails for whatever is
    // handed on.
    const auto kind = message.is_object() && message.contains("kind") && message["kind"].is_string()
                          ? message["kind"].get<std::string>()
                          : std::string();

    int handed_on = 0;
    int replies = 0;
    std::string error;
    // One message can pass through here twice, from invoke and then from platform. An omitted emit
    // payload must arrive as null, omitted invoke args as an empty object.
    const auto check_call = [&](const IncomingCall& call) {
        FUZZ_CHECK(!foreign && message.is_object());
        FUZZ_CHECK(call.window == "main");
        if (kind == "emit") {
            FUZZ_CHECK(call.command == "plugin:event|emit");
            const auto& payload = std::get<json>(call.payload);
            FUZZ_CHECK(payload.at("event") == message.at("event"));
            FUZZ_CHECK(payload.at("payload") == message.value("payload", json()));
            return;
        }
        FUZZ_CHECK(kind == "invoke" && call.command == message.at("cmd").get<std::string>());
        // The byte vector turns into a JSON array of numbers, so [1,2] matches the bytes 1 and 2,
        // while a 256 squeezed into one byte would not match.
        if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&call.payload))
            FUZZ_CHECK(json(*bytes) == message.at("bytes"));
        else
            FUZZ_CHECK(std::get<json>(call.payload) == message.value("args", json::object()));
    };
    const pendro::platform::PageCommands commands{
        .invoke =
            [&](IncomingCall call) {
                // Returning false leaves the count alone, so a call not taken here still has to
                // reach platform or be refused through a reply.
                check_call(call);
                if (call.command != "known") return false;
                ++handed_on;
                return true;
            },
        .platform =
            [&](IncomingCall call) {
                check_call(call);
                FUZZ_CHECK(call.command.starts_with("plugin:"));
                ++handed_on;
            },
    };
    pendro::platform::receive_message(commands, "main", foreign ? "https://example.com/" : "pendro-app://localhost/",
                                      "", text, [&](CommandReply reply) {
                                          // Neither handler above answers a call, so a reply can
                                          // only be a refusal from the channel itself.
                                          ++replies;
                                          FUZZ_CHECK(!reply.ok && reply.value.is_string());
                                          error = reply.value.get<std::string>();
                                      });

    // Read as soon as receive_message returns, so the outcome must be settled by then. A call to
    // "known" gives 1 + 0 and a refusal 0 + 1; a lost message would give 0.
    FUZZ_CHECK(handed_on + replies == 1);
    if (replies == 1) {
        const bool not_found = message.is_object() && message.contains("cmd") && message["cmd"].is_string() &&
                               error == fmt::format("Command {} not found", message["cmd"].get<std::string>());
        FUZZ_CHECK(error == "malformed message" || not_found ||
                   (foreign && error == "native commands are only available to the app's own pages"));
    }
    // The reply envelope is valid JSON whatever a command answers.
    if (!message.is_discarded()) {
        // The fuzzed message doubles as the answer, so scalars and arrays are tried as well as
        // objects. Broken output would parse as discarded and fail the object check.
        const auto envelope =
            json::parse(pendro::platform::reply_envelope(CommandReply::success(message)), nullptr, false);
        FUZZ_CHECK(envelope.is_object() && envelope.contains("ok"));
    }
    return 0;
}
