#include "aec/aec_processor.h"

#include "support/echo_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>

namespace pendro::aec {
namespace {

using testing::EchoFixture;
using testing::energy;

// Feeds the fixture in 50 ms pieces, as the pump does; output sample i is
// the cleaned microphone sample i.
std::vector<std::int16_t> run(const EchoFixture& f, std::optional<EchoRate> echo_rate) {
    auto aec = echo_rate ? AecProcessor::create(f.rate, *echo_rate) : AecProcessor::create(f.rate);
    std::vector<std::int16_t> out;
    const std::size_t piece = f.rate / 20;
    for (std::size_t at = 0; at < f.mic.size(); at += piece) {
        const std::size_t n = std::min(piece, f.mic.size() - at);
        const auto p = aec->process(std::span(f.mic).subspan(at, n), std::span(f.system).subspan(at, n));
        out.insert(out.end(), p.cleaned.begin(), p.cleaned.end());
    }
    return out;
}

double db(double ratio) { return 10.0 * std::log10(ratio); }

struct Quality {
    double erle_db;       // on the far-end-only stretch, after convergence
    double near_gain_db;  // near-end speech energy out against in
};

Quality measure(const EchoFixture& f, std::optional<EchoRate> echo_rate) {
    const auto out = run(f, echo_rate);
    const std::size_t converged = 4 * f.rate;  // the first four seconds are the canceller's to learn
    const double mic_echo = energy(f.mic, converged, f.far_only_end);
    const double residual = energy(out, converged, f.far_only_end);
    const double near_in = energy(f.mic, f.near_only_begin, f.mic.size());
    const double near_out = energy(out, f.near_only_begin, f.mic.size());
    return {db(mic_echo / std::max(residual, 1.0)), db(std::max(near_out, 1.0) / near_in)};
}

class EchoQuality : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(EchoQuality, CancelsTheEchoAndKeepsTheNearEnd) {
    const auto f = testing::make_echo_fixture(GetParam());
    ASSERT_GT(f.far_only_end, 6u * f.rate) << "the far-end stretch must outlast convergence";

    const auto shipped = measure(f, std::nullopt);
    const auto library_default = measure(f, EchoRate::library_default);
    std::printf(
        "ERLE at %u Hz: library default %.1f dB, rate set (shipped) %.1f dB; "
        "near-end energy %+.2f dB / %+.2f dB\n",
        GetParam(), library_default.erle_db, shipped.erle_db, library_default.near_gain_db, shipped.near_gain_db);
    RecordProperty("erle_library_default_db", std::to_string(library_default.erle_db));
    RecordProperty("erle_shipped_db", std::to_string(shipped.erle_db));

    EXPECT_GE(shipped.erle_db, 10.0);
    EXPECT_LE(std::abs(shipped.near_gain_db), 3.0);
    // The rate is set because that measured clearly better; should the
    // library default ever come out 3 dB ahead, the choice must be revisited.
    EXPECT_LT(library_default.erle_db - shipped.erle_db, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, EchoQuality, ::testing::Values(16000u, 44100u, 48000u));

}  // namespace
}  // namespace pendro::aec
