// The dispatcher's argument reader over whatever a page sends: every read
// gives the value the object holds or one of the three rejection texts.

#include "base/args.h"
#include "support/check.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>

namespace {

using pendro::ArgError;
using pendro::ArgReader;
using json = nlohmann::json;

// The keys the command table reads, and one it never does.
constexpr const char* kKeys[] = {"message",    "meetingId", "deepgramToken", "keywords",   "privacyMode",
                                 "aecEnabled", "title",     "minutesUntil",  "meetingUrl", "variant",
                                 "source",     "action",    "provider",      "unread"};

// Returning normally is a pass, since the checks on the value sit inside read. Only ArgError is
// caught: another exception type escapes and libFuzzer reports it as a crash, and a failed
// FUZZ_CHECK aborts rather than throws, so neither can pass as a refusal.
template <class Read>
void read_or_refuse(const char* command, const char* key, Read read) {
    try {
        read();
    } catch (const ArgError& e) {
        const std::string text = e.what();
        FUZZ_CHECK(text == fmt::format("command {} missing required key {}", command, key) ||
                   text.starts_with(fmt::format("invalid args `{}` for command `{}`: invalid ", key, command)) ||
                   text == fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                       command, key));
    }
}

// Null means a bytes payload, JSON that isn't an object, or an absent key; a key that holds JSON
// null gives a non-null pointer. The pointer leads into payload, which must stay alive and
// unchanged while it is used.
const json* value_at(const pendro::Payload& payload, const char* key) {
    const auto* object = std::get_if<json>(&payload);
    if (!object || !object->is_object()) return nullptr;
    const auto it = object->find(key);
    return it == object->end() ? nullptr : &*it;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A first byte of 0 stands for the raw bytes payload; anything else is JSON text.
    pendro::Payload payload;
    if (size > 0 && data[0] == 0) {
        payload = std::vector<std::uint8_t>(data + 1, data + size);
    } else {
        // With exceptions off, bad JSON comes back as a discarded value. Empty input lands here
        // too.
        auto parsed = json::parse(data, data + size, nullptr, false);
        if (parsed.is_discarded()) return 0;
        payload = std::move(parsed);
    }
    const char* command = "fuzz_command";
    const ArgReader args(command, payload);
    for (const char* key : kKeys) {
        const json* value = value_at(payload, key);
        read_or_refuse(command, key, [&] { FUZZ_CHECK(json(args.required_text(key)) == *value); });
        // JSON null counts as absent: {"title":null} must give no text, while {"title":5} has to
        // throw, because returning nothing for it would fail the first check.
        read_or_refuse(command, key, [&] {
            const auto text = args.optional_text(key);
            FUZZ_CHECK(text.has_value() == (value && !value->is_null()));
            if (text) FUZZ_CHECK(json(*text) == *value);
        });
        // An empty result is accepted as it is, here and for the bool below; only a returned value
        // is compared.
        read_or_refuse(command, key, [&] {
            const auto list = args.optional_text_list(key);
            if (list) FUZZ_CHECK(json(*list) == *value);
        });
        read_or_refuse(command, key, [&] {
            const auto flag = args.optional_bool(key);
            if (flag) FUZZ_CHECK(json(*flag) == *value);
        });
        // The comparison is made in 64 bits to catch a narrowing read: 4294967297 cut to 32 bits
        // would give 1, which isn't equal.
        read_or_refuse(command, key, [&] {
            const auto n = args.required_i32(key);
            FUZZ_CHECK(value && value->is_number_integer());
            FUZZ_CHECK(value->get<std::int64_t>() == n);
        });
    }
    return 0;
}
