// Bytes on a connection to either local server, through the same parser,
// limits and routes a listener uses (no socket): every answer is one the
// routes can give, fully framed, and a malformed request ends the
// connection with 400.

#include "control_server/control_routes.h"
#include "control_server/local_http.h"
#include "oauth_loopback/callback_routes.h"
#include "support/check.h"
#include "support/quiet_app.h"
#include "support/quiet_log.h"

#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>

namespace {

namespace http = pendro::local_http::http;
using namespace std::chrono_literals;

// Fixed so that inputs can carry them: the fuzzer finds the guarded paths too.
constexpr const char* kToken = "fuzz-token";
constexpr const char* kState = "fuzz-state";

pendro::fuzzing::QuietApp& app() {
    static auto* quiet = new pendro::fuzzing::QuietApp;
    return *quiet;
}

void check_answers(const std::vector<pendro::local_http::Response>& answers, const std::set<unsigned>& allowed) {
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const auto& answer = answers[i];
        FUZZ_CHECK(allowed.count(answer.result_int()) == 1);
        FUZZ_CHECK(answer.has_content_length());
        FUZZ_CHECK(answer[http::field::content_length] == std::to_string(answer.body().size()));
        // Only the last answer may end the connection.
        if (i + 1 < answers.size()) FUZZ_CHECK(answer.keep_alive());
        if (answer.result_int() == 400 && answer.body().empty()) FUZZ_CHECK(i + 1 == answers.size());
        std::ostringstream wire;
        wire << answer;
        FUZZ_CHECK(wire.str().starts_with("HTTP/1."));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pendro::fuzzing::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Lives as long as the runtime: a stop's worker lets go of its timer after the answer.
    static boost::asio::io_context io;

    const auto control = pendro::control_routes(app().app, kToken, 8s);
    check_answers(pendro::local_http::serve_bytes(io, control, bytes), {200, 400, 401, 404, 405, 500, 504});

    int fired = 0;
    const auto callback = pendro::callback_routes(app().app, "google", kState, [&fired] { ++fired; });
    const auto answers = pendro::local_http::serve_bytes(io, callback, bytes);
    check_answers(answers, {200, 400, 404, 405});
    // Only a callback with the flow's state ends it (its answer is the only 200), and only once.
    const bool delivered =
        std::any_of(answers.begin(), answers.end(), [](const auto& a) { return a.result_int() == 200; });
    FUZZ_CHECK(fired == (delivered ? 1 : 0));
    return 0;
}
